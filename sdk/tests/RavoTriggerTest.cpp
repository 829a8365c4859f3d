// Trigger notification on the simulated board: a raised input reaches the
// client's callback as a frame-less call from the trigger thread.
#include <vrk_board/TriggerInputs.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "RavoTestSupport.h"

namespace vrk::sdk::test {
namespace {

using namespace std::chrono_literals;

// Generous: CI may run this on two cores under ThreadSanitizer.
constexpr auto kDeadline = 30s;

class Notifications {
  public:
    static bool record(void* user, unsigned char* frame, int number) {
        auto* self = static_cast<Notifications*>(user);
        std::lock_guard lock(self->m_mutex);
        self->m_calls.push_back({frame, number});
        self->m_changed.notify_all();
        return true;
    }

    bool waitFor(size_t count) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, kDeadline, [&] { return m_calls.size() >= count; });
    }
    size_t count() {
        std::lock_guard lock(m_mutex);
        return m_calls.size();
    }
    bool allWithoutFrameNumberedZero() {
        std::lock_guard lock(m_mutex);
        for (const Call& call : m_calls) {
            if (call.frame != nullptr || call.number != 0) {
                return false;
            }
        }
        return true;
    }

  private:
    struct Call {
        unsigned char* frame;
        int number;
    };
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Call> m_calls;
};

using RavoTriggerTest = RavoTest;

TEST_F(RavoTriggerTest, ARaisedTriggerGivesOneCallbackWithoutAFrame) {
    ASSERT_TRUE(init());
    Notifications notifications;
    scanner->setCallback(&Notifications::record, &notifications);
    auto& triggers = board().area<vrk::board::TriggerInputs>();
    // Enabling twice still runs one trigger thread.
    ASSERT_TRUE(scanner->enableSyncNotify(true));
    ASSERT_TRUE(scanner->enableSyncNotify(true));
    triggers.raiseBncInput();
    ASSERT_TRUE(notifications.waitFor(1));
    // A few more periods bring no second notification.
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(notifications.count(), 1u);
    EXPECT_TRUE(notifications.allWithoutFrameNumberedZero());
    EXPECT_FALSE(triggers.pending());
    EXPECT_EQ(triggers.acknowledgements(), 1);

    // Disabling ends the thread: a later trigger stays unheard.
    ASSERT_TRUE(scanner->enableSyncNotify(false));
    triggers.raiseBncInput();
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(notifications.count(), 1u);
    EXPECT_TRUE(triggers.pending());

    // Notification outlives nothing: shutdown ends it with the board.
    ASSERT_TRUE(scanner->enableSyncNotify(true));
    ASSERT_TRUE(notifications.waitFor(2));
    EXPECT_TRUE(scanner->shutdown());
    triggers.raiseBncInput();
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(notifications.count(), 2u);
    EXPECT_EQ(stderrOf([&] { EXPECT_FALSE(scanner->enableSyncNotify(true)); }),
              "enableSyncNotify(): electronics not initialized\n");
}

}  // namespace
}  // namespace vrk::sdk::test
