#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace modestest {

// Items of work that may hang or allocate without end run in child
// processes that are ended once an item runs past its time or the child
// grows past its memory: the item fails, and the items after it still run.
struct RunBounds {
    std::chrono::milliseconds time;
    long long growthBytes;
};

// What an item reports: empty when it passed. messages() gives what the
// item wrote to the standard error stream; an item that leaves its process
// in a state the next must not start from clears goOn.
using BoundedItem = std::function<std::string(
    int item, const std::function<std::string()>& messages, bool& goOn)>;

namespace bounded {

inline long long residentBytes(pid_t pid) {
    std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
    long long size = 0;
    long long resident = 0;
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

inline std::string readAll(int fd) {
    std::string text;
    char buffer[4096];
    for (off_t at = 0;;) {
        const ssize_t n = pread(fd, buffer, sizeof buffer, at);
        if (n <= 0) {
            return text;
        }
        text.append(buffer, static_cast<size_t>(n));
        at += n;
    }
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The child's log: an item's start is "\1<item>\n", its end "\2<report>\3".
constexpr char kBegin = '\1';
constexpr char kEnd = '\2';
constexpr char kClose = '\3';

// Runs items from first on in a child until one fails, one stops it, or all
// ran.
[[noreturn]] inline void runItems(int first, int count, const BoundedItem& work, std::FILE* log) {
    for (int item = first; item < count; ++item) {
        std::fflush(stderr);
        if (ftruncate(STDERR_FILENO, 0) != 0 || lseek(STDERR_FILENO, 0, SEEK_SET) != 0) {
            _exit(2);
        }
        std::fprintf(log, "%c%d\n", kBegin, item);
        std::fflush(log);
        bool goOn = true;
        const std::string report = work(
            item,
            [] {
                std::fflush(stderr);
                return readAll(STDERR_FILENO);
            },
            goOn);
        std::fprintf(log, "%c%s%c", kEnd, report.c_str(), kClose);
        std::fflush(log);
        if (!report.empty() || !goOn) {
            break;
        }
    }
    _exit(0);
}

}  // namespace bounded

// Runs work(0) to work(count - 1) in order, each in a child process within
// its bounds: a child goes on with the next item after one that passed,
// and a new child, forked from this process's state, after one that failed
// (which may have left its process in a state the next item must not start
// from). Returns each item's report; empty when it passed.
inline std::vector<std::string> runBounded(int count, const BoundedItem& work,
                                           const RunBounds& bounds) {
    std::vector<std::string> reports(static_cast<size_t>(count));
    int next = 0;
    while (next < count) {
        const bounded::File messages(std::tmpfile());
        const bounded::File log(std::tmpfile());
        if (!messages || !log) {
            reports[static_cast<size_t>(next)] = "no file for the child's messages";
            return reports;
        }
        std::fflush(nullptr);
        const long long before = bounded::residentBytes(getpid());
        const pid_t child = fork();
        if (child < 0) {
            reports[static_cast<size_t>(next)] = "no child process";
            return reports;
        }
        if (child == 0) {
            dup2(fileno(messages.get()), STDERR_FILENO);
            bounded::runItems(next, count, work, log.get());
        }
        // The time runs from each item's start, which the log shows.
        std::string ended;
        int exitStatus = 0;
        long logBytes = -1;
        auto start = std::chrono::steady_clock::now();
        for (useconds_t pause = 50; waitpid(child, &exitStatus, WNOHANG) != child;
             pause = std::min<useconds_t>(pause * 2, 2000)) {
            // The child writes at the offset it shares with this process:
            // the size is read without moving it.
            struct stat status {};
            fstat(fileno(log.get()), &status);
            const long bytes = static_cast<long>(status.st_size);
            if (bytes != logBytes) {
                logBytes = bytes;
                start = std::chrono::steady_clock::now();
                pause = 50;
            }
            if (std::chrono::steady_clock::now() - start > bounds.time) {
                ended = "still ran after " + std::to_string(bounds.time.count()) + " ms";
            } else if (bounded::residentBytes(child) - before > bounds.growthBytes) {
                ended = "took more than " + std::to_string(bounds.growthBytes >> 20) + " MB";
            }
            if (!ended.empty()) {
                kill(child, SIGKILL);
                waitpid(child, &exitStatus, 0);
                break;
            }
            usleep(pause);
        }
        if (ended.empty() && (!WIFEXITED(exitStatus) || WEXITSTATUS(exitStatus) != 0)) {
            const std::string text = bounded::readAll(fileno(messages.get()));
            ended = "died (status " + std::to_string(exitStatus) + "); its last messages:\n" +
                    text.substr(text.size() > 4000 ? text.size() - 4000 : 0);
        }
        // Every item the log shows ended has its report; one begun and not
        // ended failed as the child did.
        const std::string text = bounded::readAll(fileno(log.get()));
        int current = -1;
        for (size_t at = 0; at < text.size();) {
            if (text[at] == bounded::kBegin) {
                const size_t line = text.find('\n', at);
                current = std::stoi(text.substr(at + 1, line - at - 1));
                at = line + 1;
            } else {
                const size_t close = text.find(bounded::kClose, at);
                if (current < 0 || close == std::string::npos) {
                    break;
                }
                reports[static_cast<size_t>(current)] = text.substr(at + 1, close - at - 1);
                next = current + 1;
                current = -1;
                at = close + 1;
            }
        }
        if (current >= 0) {
            reports[static_cast<size_t>(current)] =
                ended.empty() ? "ended without a report" : ended;
            next = current + 1;
        } else if (!ended.empty()) {
            reports[static_cast<size_t>(std::min(next, count - 1))] = ended;
            next += 1;
        }
    }
    return reports;
}

}  // namespace modestest
