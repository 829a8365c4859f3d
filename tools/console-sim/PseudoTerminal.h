#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vrk::consolesim {

// The console's end of a pseudo-terminal: the master side, opened with
// posix_openpt. The program that talks to the console opens the slave by
// its path. The slave is also held open here, so that the master reads
// nothing but silence (rather than an error) while no program has it open.
class PseudoTerminal {
  public:
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    // False when no pseudo-terminal could be had.
    bool ready() const { return m_master >= 0; }
    // The slave's path, such as /dev/pts/3.
    const std::string& path() const { return m_path; }
    // Waits up to `timeoutMs` for bytes and reads what there is, up to
    // `maximum`; the count read (0 on time-out).
    size_t read(uint8_t* buffer, size_t maximum, int timeoutMs);
    void write(const uint8_t* bytes, size_t count);

  private:
    int m_master = -1;
    int m_slave = -1;
    std::string m_path;
};

}  // namespace vrk::consolesim
