/*
 * Runs one console connection from two sides: client calls and a reader thread. connect() opens
 * the port through openPort, starts the console when needed, sends the recentre and connect
 * commands, plays the light sequence and then spawns readerMain. The reader polls in a loop,
 * passes each reply through an EventDecoder and raises the resulting events on the client
 * callback. Every port exchange holds m_linkMutex, while starting and stopping the reader hold
 * m_readerControl and signal through m_stop under m_stopMutex. From inside a callback, release()
 * detaches the reader, which deletes the link itself when its loop ends.
 */
#include "ConsoleLink.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <system_error>

#include "EventDecoder.h"
#include "PauseClock.h"

using namespace vrk::console;

namespace {

using Milliseconds = std::chrono::milliseconds;

bool isKnownStatus(uint8_t status) {
    return status == kStatusRunning || status == kStatusStarting || status == kStatusStopped;
}

// TGC events pass a pointer to a local copy of the round's sliders, with their count and value 0.
// Other events pass a pointer to the index as an int, sizeof(int) and the value. Either pointer is
// valid only during the call.
void raiseEvent(const ConsoleEvent& event, const DecodedRound& round, dolvikCallback callback,
                void* user) {
    if (callback == nullptr) {
        return;
    }
    if (event.type == dolvikEventTgc) {
        std::array<uint8_t, kSliderCount> sliders = round.sliders;
        callback(event.type, sliders.data(), int(sliders.size()), 0, user);
        return;
    }
    int data = event.index;
    callback(event.type, &data, int(sizeof data), event.value, user);
}

// The link whose reader runs on this thread, if any.
thread_local const ConsoleLink* t_readerOf = nullptr;

}  // namespace

ConsoleLink::~ConsoleLink() {
    stopReader();
    switchOff();
}

void ConsoleLink::release(ConsoleLink* link) {
    if (link == nullptr) {
        return;
    }
    // t_readerOf is set only by readerMain, so it equals the link only when this runs inside a
    // callback of that link's own reader.
    if (t_readerOf != link) {
        delete link;
        return;
    }
    {
        // Holding m_readerControl keeps stopReader from joining while the thread is detached.
        // m_stop makes the loop skip the rest of the round and exit, and readerMain then sees
        // m_releasedByCallback and deletes the link.
        std::lock_guard control(link->m_readerControl);
        {
            std::lock_guard stop(link->m_stopMutex);
            link->m_stop = true;
        }
        link->m_releasedByCallback = true;
        link->m_reader.detach();
    }
    link->switchOff();
}

void ConsoleLink::switchOff() {
    std::lock_guard lock(m_linkMutex);
    if (m_port.isOpen()) {
        m_port.setOutput(*ledOutputCode(dolvikLEDState0));
        m_port.setOutput(kOutputBacklightOff);
    }
    m_port.close();
}

bool ConsoleLink::connect(int portNumber) {
    // A console that no longer runs (switched off, restarted, gone) leaves
    // the port open but the link dead: start afresh. One that runs keeps its
    // connection, and this connect is refused as a second one.
    if (isOpen() && queryStatus() != kStatusRunning) {
        close();
    }
    if (!openPort(portNumber, false)) {
        std::string device;
        int openError;
        {
            std::lock_guard lock(m_linkMutex);
            device = m_port.devicePath();
            openError = m_port.openError();
        }
        // An openError of 0 means the device opened but no known status came back, and openPort
        // then closed it. Any other value is the errno of the failed open.
        report(portNumber, device, openError == 0 ? ConnectStep::NoAnswer : ConnectStep::Open,
               openError);
        return false;
    }
    // From here on a failure closes the port it opened, so that the client
    // can simply try again.
    if (!ensureRunning()) {
        close();
        report(portNumber, devicePath(), ConnectStep::NotStarted, 0);
        return false;
    }
    {
        // Recentring before the first poll makes the console's counts match the decoder, which
        // starts every encoder at kEncoderCentre.
        std::lock_guard lock(m_linkMutex);
        m_port.recentreEncoders();
    }
    {
        std::lock_guard lock(m_linkMutex);
        m_port.connectCommand();
    }
    lightSequence();
    if (!startReader()) {
        close();
        report(portNumber, devicePath(), ConnectStep::NotReady, 0);
        return false;
    }
    return true;
}

std::string ConsoleLink::devicePath() const {
    std::lock_guard lock(m_linkMutex);
    return m_port.devicePath();
}

void ConsoleLink::report(int portNumber, const std::string& device, ConnectStep step,
                         int openError) {
    std::fputs(connectFailureText(portNumber, device, step, openError).c_str(), stderr);
}

bool ConsoleLink::close() {
    std::lock_guard lock(m_linkMutex);
    return m_port.close();
}

bool ConsoleLink::isOpen() const {
    std::lock_guard lock(m_linkMutex);
    return m_port.isOpen();
}

bool ConsoleLink::openPort(int portNumber, bool keepOpen) {
    {
        std::lock_guard lock(m_linkMutex);
        if (!m_port.open(portNumber)) {
            return false;
        }
        // Counted only for a successful open. The reader compares this count with its own to know
        // when to start a fresh EventDecoder.
        ++m_portOpenings;
    }
    if (isKnownStatus(queryStatus())) {
        return true;
    }
    if (!keepOpen) {
        close();
    }
    return false;
}

uint8_t ConsoleLink::queryStatus() {
    std::lock_guard lock(m_linkMutex);
    return m_port.queryStatus();
}

bool ConsoleLink::startConsole() {
    {
        std::lock_guard lock(m_linkMutex);
        if (!m_port.sendStart()) {
            return false;
        }
    }
    // With instant replies, the status is checked 2, 4, ... 16 s after the start command. The
    // check at 18 s exceeds the 17 s limit and fails, so at most eight queries are made while the
    // console reports starting or no answer.
    PauseClock& clock = pauseClock();
    const auto sent = clock.now();
    for (;;) {
        clock.pause(Milliseconds(kStartPollIntervalMs));
        if (clock.now() - sent >= Milliseconds(kStartTimeLimitMs)) {
            return false;
        }
        const uint8_t status = queryStatus();
        if (status == kStatusRunning || status == kStatusStopped) {
            return true;
        }
    }
}

bool ConsoleLink::ensureRunning() {
    if (!isOpen()) {
        return false;
    }
    // A console already running skips the start. The final query decides in both cases, so a
    // console that started and then stopped fails.
    if (queryStatus() != kStatusRunning && !startConsole()) {
        return false;
    }
    return queryStatus() != kStatusStopped;
}

void ConsoleLink::lightSequence() {
    PauseClock& clock = pauseClock();
    setOutput(kOutputBacklightOn);
    // Each of LED states 1 to 3 is shown for 100 ms and cleared to state 0 for 50 ms, about 450 ms
    // plus the exchanges.
    for (int state : {dolvikLEDState1, dolvikLEDState2, dolvikLEDState3}) {
        setOutput(*ledOutputCode(state));
        clock.pause(Milliseconds(100));
        setOutput(*ledOutputCode(dolvikLEDState0));
        clock.pause(Milliseconds(50));
    }
}

bool ConsoleLink::startReader() {
    if (!isOpen() || queryStatus() != kStatusRunning) {
        return false;
    }
    {
        std::lock_guard lock(m_linkMutex);
        if (!m_port.readinessQuery()) {
            return false;
        }
    }
    std::lock_guard control(m_readerControl);
    if (m_reader.joinable()) {
        return true;
    }
    {
        // A previous stopReader left m_stop true, and a new loop would exit at once without this
        // reset.
        std::lock_guard stop(m_stopMutex);
        m_stop = false;
    }
    try {
        m_reader = std::thread(&ConsoleLink::readerMain, this);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void ConsoleLink::stopReader() {
    std::lock_guard control(m_readerControl);
    if (!m_reader.joinable()) {
        return;
    }
    {
        // m_stop is set under m_stopMutex before the notify, so a reader inside waitForStop cannot
        // miss the wake-up. join then waits for the current round, including any callback in
        // progress.
        std::lock_guard stop(m_stopMutex);
        m_stop = true;
    }
    m_stopSignal.notify_all();
    m_reader.join();
}

void ConsoleLink::setCallback(dolvikCallback callback, void* user) {
    std::lock_guard lock(m_linkMutex);
    m_callback = callback;
    m_user = user;
}

bool ConsoleLink::setOutput(uint8_t code) {
    // Holding the link mutex keeps the reader between two polls; the drains
    // on both sides leave no stray reply to either side.
    std::lock_guard lock(m_linkMutex);
    m_port.drainInput();
    const bool done = m_port.setOutput(code);
    m_port.drainInput();
    return done;
}

void ConsoleLink::setAllLEDs(int state) {
    if (const auto code = ledOutputCode(state)) {
        setOutput(*code);
    }
}

void ConsoleLink::setBacklight(bool on) {
    setOutput(on ? kOutputBacklightOn : kOutputBacklightOff);
}

// Copies kSliderCount bytes, so the caller's buffer must hold that many. It gives the sliders of
// the last round that changed them, or zeros before the first.
void ConsoleLink::getTgc(char* tgc) const {
    if (tgc == nullptr) {
        return;
    }
    std::lock_guard lock(m_linkMutex);
    std::copy(m_tgc.begin(), m_tgc.end(), reinterpret_cast<uint8_t*>(tgc));
}

bool ConsoleLink::waitForStop(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(m_stopMutex);
    return m_stopSignal.wait_until(lock, deadline, [this] { return m_stop; });
}

bool ConsoleLink::stopRequested() {
    std::lock_guard lock(m_stopMutex);
    return m_stop;
}

void ConsoleLink::readerMain() {
    t_readerOf = this;
    readerLoop();
    t_readerOf = nullptr;
    // Only when release() detached this thread; t_readerOf is already cleared and nothing joins
    // the thread.
    if (m_releasedByCallback) {
        delete this;
    }
}

// Each round takes the link mutex once to read the callback, reset the decoder for a new opening,
// poll and decode. Events are raised with the mutex released, so a callback can send commands such
// as setOutput.
void ConsoleLink::readerLoop() {
    EventDecoder decoder;
    uint64_t openingsDecoded = 0;
    std::array<uint8_t, kPollReplyLength> reply{};
    while (!stopRequested()) {
        const auto roundStart = std::chrono::steady_clock::now();
        ++m_pollRounds;

        dolvikCallback callback = nullptr;
        void* user = nullptr;
        const DecodedRound* round = nullptr;
        {
            std::lock_guard lock(m_linkMutex);
            callback = m_callback;
            user = m_user;
            // The console of a new connection, even on the same port, may
            // have started its counts afresh: its first poll raises nothing.
            if (openingsDecoded != m_portOpenings) {
                openingsDecoded = m_portOpenings;
                decoder = EventDecoder();
            }
            if (m_port.poll(reply.data())) {
                round = &decoder.decode(decodePollReply(reply.data()), EventDecoder::Clock::now());
                if (round->slidersChanged) {
                    m_tgc = round->sliders;
                }
                ++m_answeredPolls;
            }
        }
        if (round == nullptr) {
            // A failed exchange takes its full time-out even when it failed at
            // once (port closed, console gone), so that the reader never spins.
            waitForStop(roundStart + Milliseconds(kCommandTimeoutMs));
            continue;
        }
        std::this_thread::sleep_for(Milliseconds(1));
        std::this_thread::sleep_for(Milliseconds(1));

        // A callback may end the link (release()): nothing more of the round
        // is raised or sent then.
        const auto encoderEventsEnd = round->events.begin() + long(round->encoderEventCount);
        auto event = round->events.begin();
        for (; event != encoderEventsEnd && !stopRequested(); ++event) {
            raiseEvent(*event, *round, callback, user);
        }
        // The recentre goes out after the encoder events and before the others, matching the
        // decoder, which has already reset its counts. For example, a count of 201 raises its
        // move, then all ten encoders return to kEncoderCentre.
        if (round->recentre && !stopRequested()) {
            std::lock_guard lock(m_linkMutex);
            m_port.recentreEncoders();
        }
        for (; event != round->events.end() && !stopRequested(); ++event) {
            raiseEvent(*event, *round, callback, user);
        }
    }
}
