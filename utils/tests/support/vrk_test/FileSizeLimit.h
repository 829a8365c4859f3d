#pragma once

#include <sys/resource.h>

#include <csignal>

namespace vrk::test {

// While it lives, no file of the process may grow past the given number of
// bytes: a write beyond fails (EFBIG) instead of ending the process, as a
// full disk would make it fail. For a forked child: the limit is the whole
// process's.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_before);
        rlimit limit = m_before;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &m_before); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit m_before{};
};

}  // namespace vrk::test
