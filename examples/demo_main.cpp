// Main example: exercises the utilities that frame delivery rests on.
#include <vrk_utils/vrk_utils.h>

#include <cstdio>

namespace {

// Shared with the producer thread through the void pointer that thread_create passes on; frames is
// how many times producer sets ready.
struct Handoff {
    void* ready;
    int frames;
};

void producer(void* arg) {
    auto* handoff = static_cast<Handoff*>(arg);
    for (int i = 0; i < handoff->frames; ++i) OsUtilities::evt_set(handoff->ready);
}

}  // namespace

int main() {
    Handoff handoff{OsUtilities::evt_create(false, false), 1};
    HiResTimer timer;
    timer.start();
    OsUtilities::thread_create(&handoff, producer);
    // The program's exit code follows this wait: 0 only when the wait reports ready as set.
    bool announced = OsUtilities::evt_wait(handoff.ready, 5000);
    std::printf("frame announced: %s after %.3f ms\n", announced ? "yes" : "no", timer.end());
    OsUtilities::evt_close(handoff.ready);
    return announced ? 0 : 1;
}
