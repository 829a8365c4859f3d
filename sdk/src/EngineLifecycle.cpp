/*
 * Hands out one turn at a time for the engine's state changes and keeps its going-down mark and
 * generation. A Turn is a move-only token that gives the turn back when it is destroyed or
 * assigned over, waking every waiter. take either waits for the turn or refuses it with a line on
 * stderr. awaitDown waits on the caller's lock until the mark is cleared. sameSystem compares a
 * generation recorded before a step with the current one to tell whether a takedown came in
 * between.
 */
#include "EngineLifecycle.h"

#include <cstdio>

namespace vrk::sdk {

EngineLifecycle::Turn& EngineLifecycle::Turn::operator=(Turn&& other) noexcept {
    if (this != &other) {
        if (m_lifecycle != nullptr) {
            m_lifecycle->giveBack();
        }
        m_lifecycle = other.m_lifecycle;
        other.m_lifecycle = nullptr;
    }
    return *this;
}

EngineLifecycle::Turn::~Turn() {
    if (m_lifecycle != nullptr) {
        m_lifecycle->giveBack();
    }
}

EngineLifecycle::Turn EngineLifecycle::take(const char* operation, bool mayWait) {
    std::unique_lock lock(m_turnMutex);
    // A holder on the calling thread would wait for itself forever, so it is refused like a caller
    // that may not wait.
    if (m_holder != nullptr && (!mayWait || m_holderThread == std::this_thread::get_id())) {
        std::fprintf(stderr, "%s(): %s() is under way\n", operation, m_holder);
        return Turn();
    }
    ++m_waiting;
    // m_waiting counts the callers blocked here for waiting(). All are woken, but only one finds
    // m_holder null under the mutex.
    m_turnFree.wait(lock, [this] { return m_holder == nullptr; });
    --m_waiting;
    m_holder = operation;
    m_holderThread = std::this_thread::get_id();
    return Turn(this);
}

void EngineLifecycle::giveBack() {
    {
        std::lock_guard lock(m_turnMutex);
        m_holder = nullptr;
        m_holderThread = {};
    }
    m_turnFree.notify_all();
}

int EngineLifecycle::waiting() {
    std::lock_guard lock(m_turnMutex);
    return m_waiting;
}

void EngineLifecycle::markGoingDown() {
    m_goingDown = true;
    // Each mark moves the generation on, e.g. from 3 to 4, so sameSystem(operation, 3) fails from
    // then on.
    ++m_generation;
}

void EngineLifecycle::awaitDown(std::unique_lock<std::mutex>& access) {
    // The wait releases access, so that whatever clears the mark can take that lock meanwhile.
    m_down.wait(access, [this] { return !m_goingDown; });
}

bool EngineLifecycle::sameSystem(const char* operation, uint64_t generation) const {
    if (generation != m_generation) {
        std::fprintf(stderr, "%s(): the system was taken down meanwhile\n", operation);
        return false;
    }
    return true;
}

bool EngineLifecycle::notGoingDown(const char* operation) const {
    if (m_goingDown) {
        std::fprintf(stderr, "%s(): the system is going down\n", operation);
        return false;
    }
    return true;
}

}  // namespace vrk::sdk
