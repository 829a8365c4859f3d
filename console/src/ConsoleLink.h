#pragma once

#include <dolvik/dolvikTypes.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "ConnectFailure.h"
#include "ConsolePort.h"
#include "ConsoleProtocol.h"

// The link to the scanner console behind the dolvik class: the port, the
// reader thread that polls the console and raises events, and the commands
// clients send between polls.
//
// The link mutex serialises every command exchange on the port, whichever
// thread makes it: the reader's polls, connect's own exchanges, LED and
// backlight commands, and close. Long sequences (the console start, the
// light sequence) take it per exchange, so the reader keeps its pace.
// Callbacks run on the reader thread outside the mutex.
class ConsoleLink {
  public:
    ConsoleLink() = default;
    // Stops the reader; if the port is open, puts the LEDs in state 0 and the
    // backlight off; closes the port. Not on the reader thread: release().
    virtual ~ConsoleLink();
    ConsoleLink(const ConsoleLink&) = delete;
    ConsoleLink& operator=(const ConsoleLink&) = delete;

    // Ends a link made with new, from whichever thread. Elsewhere than on its
    // reader thread this is the destructor. From a callback the reader cannot
    // wait for itself: the console is switched off and the port closed at
    // once, the reader raises no further event, and it releases the link
    // once the callback returns.
    static void release(ConsoleLink* link);

    // Opens the port, starts the console when needed, recentres the
    // encoders, plays the light sequence and starts the reader. True when
    // the reader runs. A failure closes the port again. While the port is
    // open, a console that runs refuses a second connect; one that does not
    // (switched off, restarted, gone) is connected afresh.
    bool connect(int portNumber);
    // Closes the port under the link mutex; the reader keeps running.
    bool close();
    bool isOpen() const;

    // Opens the port and checks that a console answers with a status it
    // knows; otherwise closes the port again unless `keepOpen`.
    bool openPort(int portNumber, bool keepOpen);
    // The console status, or kStatusNoAnswer.
    uint8_t queryStatus();
    // Sends the start command and polls the status until the console has
    // started (or stopped for good), for at most the start time limit.
    bool startConsole();
    // Starts the console unless it runs; fails when it ends up stopped.
    bool ensureRunning();
    // Walks all LEDs through their states with the backlight on.
    void lightSequence();
    // Starts the reader once the console is running and ready; succeeds at
    // once when a reader already runs.
    bool startReader();
    void stopReader();

    void setCallback(dolvikCallback callback, void* user);
    // Sends one set-output command between two polls of the reader.
    bool setOutput(uint8_t code);
    void setAllLEDs(int state);
    void setBacklight(bool on);
    void getTgc(char* tgc) const;

    // How many poll rounds the reader has begun, successful or not, and how
    // many of them the console answered.
    uint64_t pollRounds() const { return m_pollRounds.load(); }
    uint64_t answeredPolls() const { return m_answeredPolls.load(); }

  private:
    // A failed connect says, in one line on stderr, which device it tried
    // and why.
    static void report(int portNumber, const std::string& device, vrk::console::ConnectStep step,
                       int openError);
    std::string devicePath() const;
    // Puts the LEDs in state 0 and the backlight off if the port is open,
    // then closes it.
    void switchOff();
    // The reader thread: polls until asked to stop, then releases the link
    // when a callback asked it to.
    void readerMain();
    void readerLoop();
    bool stopRequested();
    // Waits until `deadline` or until the reader is asked to stop; true when
    // asked to stop.
    bool waitForStop(std::chrono::steady_clock::time_point deadline);

    mutable std::mutex m_linkMutex;
    vrk::console::ConsolePort m_port;
    // How often the port has been opened; the reader starts decoding afresh
    // for each opening.
    uint64_t m_portOpenings = 0;
    dolvikCallback m_callback = nullptr;
    void* m_user = nullptr;
    std::array<uint8_t, vrk::console::kSliderCount> m_tgc{};

    // Reader control: the thread, its stop request, and the guard that keeps
    // two callers from starting or stopping it at once.
    std::mutex m_readerControl;
    std::thread m_reader;
    std::mutex m_stopMutex;
    std::condition_variable m_stopSignal;
    bool m_stop = false;
    // Set on the reader thread alone: a callback released the link.
    bool m_releasedByCallback = false;
    std::atomic<uint64_t> m_pollRounds{0};
    std::atomic<uint64_t> m_answeredPolls{0};
};
