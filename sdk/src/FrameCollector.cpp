#include "FrameCollector.h"

#include <vrk_seq/Sequencer.h>
#include <vrk_utils/DataBlock.h>

#include <algorithm>

FrameCollector::FrameCollector()
    : m_pollThread(&FrameCollector::pollLoop, this),
      m_callbackThread(&FrameCollector::callbackLoop, this) {}

FrameCollector::~FrameCollector() {
    stop();
    {
        std::lock_guard gate(m_gate);
        m_quit = true;
    }
    m_gateOpened.notify_all();
    signalAnnouncement();
    // Both threads are joined, so nothing of the collector is touched once
    // the destructor has returned.
    m_pollThread.join();
    m_callbackThread.join();
}

bool FrameCollector::attachBlocks(const std::vector<DataBlock*>* blocks) {
    stop();
    if (blocks == nullptr || std::find(blocks->begin(), blocks->end(), nullptr) != blocks->end()) {
        return false;
    }
    // In the order a callback that stops the collector takes them.
    std::lock_guard callbacks(m_callbackMutex);
    std::lock_guard gate(m_gate);
    m_movers.clear();
    for (DataBlock* block : *blocks) {
        block->Clear();
        m_movers.emplace_back(block);
    }
    return true;
}

bool FrameCollector::attach(Sequencer* sequencer) {
    return attachBlocks(sequencer ? sequencer->GetDatablocks() : nullptr);
}

bool FrameCollector::start() {
    std::lock_guard gate(m_gate);
    if (m_running) {
        return false;
    }
    // Each run searches for frame numbers 0 and 1 afresh.
    for (vrk::sdk::FrameMover& mover : m_movers) {
        mover.block()->Clear();
        mover.reset();
    }
    {
        // Frames of an earlier run are not this run's.
        std::lock_guard lock(m_announceMutex);
        m_waiting.clear();
    }
    m_running = true;
    m_gateOpened.notify_all();
    return true;
}

bool FrameCollector::stop() {
    {
        // Taking the gate waits for the turn in progress; the next turn sees
        // that the collector has stopped.
        std::lock_guard gate(m_gate);
        if (!m_running) {
            return false;
        }
        m_running = false;
    }
    // Likewise for a callback in progress: later wake-ups find the collector
    // stopped and call nothing.
    std::lock_guard callbacks(m_callbackMutex);
    return true;
}

void FrameCollector::setCallback(Callback callback, void* user) {
    std::lock_guard callbacks(m_callbackMutex);
    m_callback = callback;
    m_user = user;
}

void FrameCollector::signalAnnouncement() {
    {
        std::lock_guard lock(m_announceMutex);
        m_announcePending = true;
    }
    m_announced.notify_one();
}

void FrameCollector::queueAnnouncement(const vrk::sdk::FrameMover::Announcement& announced,
                                       size_t cineFrames) {
    // A quarter of the ring keeps the waiting frames well clear of the
    // slots the poll thread goes on to fill.
    const size_t limit = std::max<size_t>(1, cineFrames / 4);
    {
        std::lock_guard lock(m_announceMutex);
        m_waiting.push_back(announced);
        while (m_waiting.size() > limit) {
            m_waiting.pop_front();
        }
        m_announcePending = true;
    }
    m_announced.notify_one();
}

void FrameCollector::pollLoop() {
    for (;;) {
        // The board gives no interrupt per frame, so the poll thread polls
        // memory and only yields the processor between turns. (A plain
        // yield: OsUtilities::sleep may be replaced by a test's clock.)
        std::this_thread::yield();
        std::unique_lock gate(m_gate);
        m_gateOpened.wait(gate, [this] { return m_quit || (m_running && !m_movers.empty()); });
        if (m_quit) {
            return;
        }
        for (vrk::sdk::FrameMover& mover : m_movers) {
            mover.moveFrames();
        }
        vrk::sdk::FrameMover& first = m_movers.front();
        vrk::sdk::FrameMover::Announcement announced;
        if (first.announce(&m_announcements, &announced)) {
            queueAnnouncement(announced, first.cineFrameCount());
        }
    }
}

void FrameCollector::callbackLoop() {
    std::deque<vrk::sdk::FrameMover::Announcement> taken;
    for (;;) {
        {
            std::unique_lock lock(m_announceMutex);
            m_announced.wait(lock, [this] { return m_announcePending; });
            m_announcePending = false;
            taken.swap(m_waiting);
        }
        if (m_quit) {
            return;
        }
        for (const vrk::sdk::FrameMover::Announcement& announced : taken) {
            // Checked for every frame: the callback may stop the collector,
            // and no frame is handed over once stop() has returned.
            std::lock_guard callbacks(m_callbackMutex);
            if (!m_running || m_callback == nullptr || m_movers.empty()) {
                break;
            }
            m_callback(m_user, announced.frame, announced.number);
        }
        taken.clear();
    }
}
