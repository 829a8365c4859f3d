#pragma once

// What the host's fetch callback may call while an update pulls the
// settings: every call it can make on the sequencer, its driver or its
// memories, during a forced or an ordinary update, at an early fetch or at
// the last; and a pull of the sequencer, made from its own callback or
// from the callback of another sequencer that its callback updated, at
// every fetch of an image rectangle. The update changes the gain, so that
// a change the update loses shows on the board. Each row: the update
// either loads what a fresh sequencer's forced update of the same settings
// loads, or refuses with a message; a call the sequencer refuses says so
// in one line; a good forced update afterwards succeeds. Under a
// sanitizer, where an update is a hundred times slower, the board
// comparison is left to the other builds: the sanitizer looks for a use of
// what the call destroyed.
#include <gtest/gtest.h>
#include <vrk_driver/QelDriver.h>
#include <vrk_seq/CineMemory.h>
#include <vrk_seq/Sequencer.h>
#include <vrk_seq/SequencerB.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "BModeHostParameters.h"
#include "ModeBoardRig.h"
#include "NoSleep.h"
#include "ProbeFixtures.h"
#include "SweepConfigurations.h"
#include "TableRecordingDriver.h"
#include "UpdateSnapshot.h"

namespace modestest {

inline constexpr int kEarlyFetch = 4;

// Another sequencer, on a driver of its own, whose fetch callback pulls a
// target sequencer at its first fetch: updated from the target's callback,
// it makes a pull that meets the target's own pull further up the stack.
// Its driver reports the board's transmit firmware, which every shoot
// table of the process lays its entries out for.
class Relay {
  public:
    explicit Relay(int txFirmware) : driver(txFirmware) {
        collection.create(1 << 20);
        cine.create(1 << 20);
        sequencer.Create(&driver, &collection, &cine, &probe);
        sequencer.SetVariableFetchCallback(&Relay::fetch);
    }

    // The target's answer to the pull, made from this sequencer's update.
    bool pullThrough(Sequencer& target) {
        m_target = &target;
        m_answer = true;
        current = this;
        sequencer.UpdateSequencing(false);
        current = nullptr;
        return m_answer;
    }

  private:
    static bool fetch(int id, void* destination, int byteSize, int* updateWord, int updateBits,
                      int figure) {
        const bool answered =
            BModeHostParameters::fetch(id, destination, byteSize, updateWord, updateBits, figure);
        if (Relay* relay = current) {
            current = nullptr;
            relay->m_answer = relay->m_target->GetVariables();
        }
        return answered;
    }

    struct Driver : TableRecordingDriver {
        explicit Driver(int txFirmware) { m_txMasterFirmwareId = txFirmware; }
    };

    static inline Relay* current = nullptr;
    Driver driver;
    QelProbe probe = linearProbe();
    CineMemory collection;
    CineMemory cine;
    SequencerB sequencer;
    Sequencer* m_target = nullptr;
    bool m_answer = true;
};

// The sequencer a row works on, as the callback finds it.
struct Scene {
    ModeBoardRig* rig;
    ModeOnBoard* mode;
    int modeNumber;
    QelProbe smallProbe;
    bool innerResult = true;
    std::unique_ptr<Relay> relay = nullptr;
};

// One call the callback makes: what it does, the message that says the
// sequencer refused it (none for a call it takes), and what the host does
// afterwards to bring the board and the sequencer back. A driver call that
// writes registers of its own (run control, the relay port) leaves them as
// it wrote them, where a forced update writes them again: the tables and
// the settings the sequencer loads are compared then. A call that takes
// effect from the next update on names what that update says. A pull is
// made at every fetch of an image rectangle, where the displays' pulls
// fill in what the update is built from.
struct Call {
    const char* what;
    std::function<bool(Scene&)> make;
    const char* refusal;
    std::function<void(Scene&)> restore;
    bool writesRegistersOfItsOwn = false;
    const char* nextUpdateRefusal = nullptr;
    bool atRectangleFetches = false;
};

inline QelDriver& driverOf(Scene& scene) {
    return *scene.rig->driver;
}

inline Sequencer& sequencerOf(Scene& scene) {
    return *scene.mode->sequencer;
}

inline void recreate(Scene& scene) {
    ModeOnBoard& mode = *scene.mode;
    ASSERT_TRUE(
        mode.collection.create(ModeBoardRig::kMemoryBytes, driverOf(scene).getWinDriverHandle()));
    ASSERT_TRUE(mode.cine.create(ModeBoardRig::kMemoryBytes));
    ASSERT_TRUE(
        mode.sequencer->Create(&driverOf(scene), &mode.collection, &mode.cine, &mode.probe));
}

inline void nothing(Scene&) {}

// A call that returns nothing, as one the sequencer takes.
inline std::function<bool(Scene&)> done(void (*call)(Scene&)) {
    return [call](Scene& scene) {
        call(scene);
        return true;
    };
}

inline const char* const kRefused = "refused from the fetch callback";

inline void withoutRegisters(UpdateSnapshot& snapshot) {
    std::erase_if(snapshot.parts,
                  [](const auto& part) { return part.first.rfind("register ", 0) == 0; });
}

inline const std::vector<Call>& calls() {
    static const std::vector<Call> table = {
        {"nested ordinary update", [](Scene& s) { return sequencerOf(s).UpdateSequencing(false); },
         "Sequencer::UpdateSequencing() refused", nothing},
        {"nested forced update", [](Scene& s) { return sequencerOf(s).UpdateSequencing(true); },
         "Sequencer::UpdateSequencing() refused", nothing},
        {"AssignProbe of a smaller probe",
         [](Scene& s) {
             sequencerOf(s).AssignProbe(&s.smallProbe);
             return false;
         },
         "Sequencer::AssignProbe() refused", nothing},
        {"SetupForTransfer", done([](Scene& s) { sequencerOf(s).SetupForTransfer(true); }), nullptr,
         nothing},
        {"ReleaseTransfer", done([](Scene& s) { sequencerOf(s).ReleaseTransfer(); }), nullptr,
         nothing},
        {"SetVariableFetchCallback(null)",
         done([](Scene& s) { sequencerOf(s).SetVariableFetchCallback(nullptr); }), nullptr, nothing,
         false, "No fetch callback"},
        {"delete", done([](Scene& s) { delete s.mode->sequencer.release(); }), nullptr,
         [](Scene& s) { ASSERT_TRUE(s.mode->renew(driverOf(s), s.modeNumber)); }},
        {"Create",
         [](Scene& s) {
             ModeOnBoard& m = *s.mode;
             return m.sequencer->Create(&driverOf(s), &m.collection, &m.cine, &m.probe);
         },
         "Sequencer::Create() refused", nothing},
        {"EraseMemory", done([](Scene& s) { sequencerOf(s).EraseMemory(); }), nullptr, nothing},
        {"SetCinePercentages", done([](Scene& s) { sequencerOf(s).SetCinePercentages(); }), nullptr,
         nothing},
        {"Load(false)", [](Scene& s) { return sequencerOf(s).Load(false); },
         "Sequencer::Load() refused", nothing},
        {"Load(true)", [](Scene& s) { return sequencerOf(s).Load(true); },
         "Sequencer::Load() refused", nothing},
        {"Calculate", [](Scene& s) { return sequencerOf(s).Calculate(); }, kRefused, nothing},
        {"driver stop", [](Scene& s) { return driverOf(s).stop(); }, nullptr, nothing, true},
        {"driver shutdown(true)", [](Scene& s) { return driverOf(s).shutdown(true); }, nullptr,
         [](Scene& s) { ASSERT_TRUE(driverOf(s).init(true)); }},
        {"driver shutdown(false)", [](Scene& s) { return driverOf(s).shutdown(false); }, nullptr,
         [](Scene& s) { ASSERT_TRUE(driverOf(s).init(true)); }},
        {"driver run",
         [](Scene& s) {
             sequencerOf(s).SetupForTransfer(true);
             return driverOf(s).run(sequencerOf(s).GetFirstDMAAddr(), false, false);
         },
         nullptr,
         [](Scene& s) {
             driverOf(s).stop();
             sequencerOf(s).ReleaseTransfer();
         }},
        {"driver disableDriver(true)", done([](Scene& s) { driverOf(s).disableDriver(true); }),
         nullptr, nothing},
        {"driver init", [](Scene& s) { return driverOf(s).init(true); }, nullptr, nothing},
        {"driver selectProbeConnector",
         [](Scene& s) {
             QelDriver& driver = driverOf(s);
             return driver.selectProbeConnector(driver.getActiveProbeConnector());
         },
         nullptr, nothing, true},
        // Levels the sequencer does not load, marked as the header asks.
        {"driver setPower",
         [](Scene& s) {
             const bool set = driverOf(s).setPower(2, 3, false, false);
             driverOf(s).disableDriver(true);
             return set;
         },
         nullptr, nothing},
        {"collection CineMemory::destroy", done([](Scene& s) { s.mode->collection.destroy(); }),
         nullptr, recreate},
        {"cine CineMemory::destroy", done([](Scene& s) { s.mode->cine.destroy(); }), nullptr,
         recreate},
        {"nested GetVariables", [](Scene& s) { return sequencerOf(s).GetVariables(); },
         "GetVariables() refused", nothing, false, nullptr, true},
        {"GetVariables through another sequencer's update",
         [](Scene& s) {
             if (s.relay == nullptr) {
                 s.relay = std::make_unique<Relay>(driverOf(s).getTxMasterFirmwareID());
             }
             return s.relay->pullThrough(sequencerOf(s));
         },
         "GetVariables() refused", nothing, false, nullptr, true},
    };
    return table;
}

// The host's callback that makes one call at one fetch of the update.
struct Interruption {
    int at = INT_MAX;
    int fetches = 0;
    const Call* call = nullptr;
    Scene* scene = nullptr;
    std::vector<int> ids;  // of every fetch, in order

    static inline Interruption* current = nullptr;

    static bool fetch(int id, void* destination, int byteSize, int* updateWord, int updateBits,
                      int figure) {
        const bool answered =
            BModeHostParameters::fetch(id, destination, byteSize, updateWord, updateBits, figure);
        Interruption* interruption = current;
        if (interruption != nullptr) {
            interruption->ids.push_back(id);
        }
        if (interruption != nullptr && ++interruption->fetches == interruption->at) {
            current = nullptr;
            interruption->scene->innerResult = interruption->call->make(*interruption->scene);
        }
        return answered;
    }
};

// When a row's call is made: at an early fetch, at the last one, or at
// each fetch of an image rectangle in turn.
enum class Moment { Early, Last, RectangleFetches };

struct Row {
    const Call* call;
    bool forced;
    Moment moment;
};

inline const char* momentName(Moment moment) {
    switch (moment) {
        case Moment::Early:
            return "at an early fetch";
        case Moment::Last:
            return "at the last fetch";
        case Moment::RectangleFetches:
            break;
    }
    return "at the image rectangle's fetch";
}

class FetchCallbackCallsTest : public ::testing::TestWithParam<int> {
  protected:
    FetchCallbackCallsTest() { setHost(host, kConfigurations[0], mode()); }

    int mode() const { return GetParam(); }

    // The ids of the fetches of one update of the mode with the host's
    // settings, in order.
    std::vector<int> fetchedIds(Sequencer& sequencer) {
        Interruption counting;
        Interruption::current = &counting;
        sequencer.SetVariableFetchCallback(&Interruption::fetch);
        EXPECT_TRUE(sequencer.UpdateSequencing(false));
        Interruption::current = nullptr;
        return counting.ids;
    }

    // The fetches, counted from 1, of the image rectangles the sequencer
    // lists.
    static std::vector<int> rectangleFetches(Sequencer& sequencer, const std::vector<int>& ids) {
        std::vector<varAssignments> list;
        sequencer.GetVariablesToAssign(list);
        std::set<int> rectangles;
        for (const varAssignments& variable : list) {
            if (variable.type == kRectangleType) {
                rectangles.insert(variable.id);
            }
        }
        std::vector<int> fetches;
        for (size_t k = 0; k < ids.size(); ++k) {
            if (rectangles.count(ids[k]) != 0) {
                fetches.push_back(static_cast<int>(k) + 1);
            }
        }
        return fetches;
    }
    static constexpr int kRectangleType = 2;

    void run(const std::vector<Row>& rows) {
        ModeBoardRig rig(rigSetup(kConfigurations[0]), mode(), host);
        ASSERT_TRUE(rig.created);
        Scene scene{&rig, &rig.first(), mode(), linearProbe()};
        scene.smallProbe.elements = 64;
        ASSERT_TRUE(sequencerOf(scene).UpdateSequencing(true));
        const std::vector<int> ids = fetchedIds(sequencerOf(scene));
        const int lastFetch = static_cast<int>(ids.size());
        ASSERT_GT(lastFetch, kEarlyFetch);
        const std::vector<int> rectangles = rectangleFetches(sequencerOf(scene), ids);
        ASSERT_FALSE(rectangles.empty());
        for (const Row& row : rows) {
            const std::vector<int> fetches = row.moment == Moment::Early  ? std::vector{kEarlyFetch}
                                             : row.moment == Moment::Last ? std::vector{lastFetch}
                                                                          : rectangles;
            for (int at : fetches) {
                SCOPED_TRACE(std::string(row.call->what) +
                             (row.forced ? ", forced, " : ", ordinary, ") + momentName(row.moment) +
                             " " + std::to_string(at) + " (id " + std::to_string(ids[at - 1]) +
                             ")");
                ASSERT_NO_FATAL_FAILURE(runAt(scene, row, at));
            }
        }
    }

    // One row with its call made at the fetch numbered `at`.
    void runAt(Scene& scene, const Row& row, int at) {
        gain = gain == 50 ? 70 : 50;
        host.set(522, gain);  // "B General gain"
        Interruption interruption;
        interruption.at = at;
        interruption.call = row.call;
        interruption.scene = &scene;
        Interruption::current = &interruption;
        sequencerOf(scene).SetVariableFetchCallback(&Interruption::fetch);
        testing::internal::CaptureStderr();
        const bool updated = sequencerOf(scene).UpdateSequencing(row.forced);
        const std::string messages = testing::internal::GetCapturedStderr();
        Interruption::current = nullptr;
        ASSERT_GE(interruption.fetches, interruption.at) << "the call was never made";
        check(scene, row, updated, messages);
        if (row.call->nextUpdateRefusal != nullptr) {
            testing::internal::CaptureStderr();
            EXPECT_FALSE(sequencerOf(scene).UpdateSequencing(false));
            EXPECT_NE(testing::internal::GetCapturedStderr().find(row.call->nextUpdateRefusal),
                      std::string::npos);
        }
        row.call->restore(scene);
        ASSERT_NE(scene.mode->sequencer, nullptr);
        host.install(sequencerOf(scene));
        testing::internal::CaptureStderr();
        const bool good = sequencerOf(scene).UpdateSequencing(true);
        const std::string after = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(good) << "a good forced update afterwards is refused: " << after;
    }

    void check(Scene& scene, const Row& row, bool updated, const std::string& messages) {
        const Call& call = *row.call;
        if (call.refusal != nullptr) {
            EXPECT_FALSE(scene.innerResult);
            EXPECT_EQ(lineCount(messages, call.refusal), 1) << messages;
        }
        if (scene.mode->sequencer == nullptr) {
            EXPECT_FALSE(updated);
            EXPECT_NE(messages.find("destroyed during its own update"), std::string::npos)
                << messages;
            return;
        }
        if (!updated) {
            EXPECT_NE(messages, "") << "the update is refused without a message";
            return;
        }
        if (kUnderSanitizer) {
            return;
        }
        UpdateSnapshot result = scene.rig->snapshot(*scene.mode);
        ModeOnBoard* fresh = scene.rig->fresh(linearProbe(), mode(), host);
        ASSERT_NE(fresh, nullptr);
        ASSERT_TRUE(fresh->sequencer->UpdateSequencing(true));
        UpdateSnapshot reference = scene.rig->snapshot(*fresh);
        if (call.writesRegistersOfItsOwn) {
            withoutRegisters(result);
            withoutRegisters(reference);
        }
        const std::string differences = result.differences(reference);
        EXPECT_EQ(differences, "") << "the update's board differs from a fresh forced update's";
    }

    // The lines of the messages that hold the text.
    static int lineCount(const std::string& messages, const char* text) {
        int count = 0;
        size_t begin = 0;
        while (begin < messages.size()) {
            const size_t end = std::min(messages.find('\n', begin), messages.size());
            if (messages.substr(begin, end - begin).find(text) != std::string::npos) {
                ++count;
            }
            begin = end + 1;
        }
        return count;
    }

    NoSleep noSleep;
    BModeHostParameters host;
    int gain = 50;
};

// The rows of a mode: every call, forced and ordinary, early and last (a
// pull at every rectangle's fetch), as far as the filter takes them.
inline std::vector<Row> rowsOf(const std::function<bool(const std::string&, bool, Moment)>& taken) {
    std::vector<Row> rows;
    for (const Call& call : calls()) {
        for (bool forced : {false, true}) {
            for (Moment moment : {Moment::Early, Moment::Last, Moment::RectangleFetches}) {
                if ((moment == Moment::RectangleFetches) == call.atRectangleFetches &&
                    taken(call.what, forced, moment)) {
                    rows.push_back({&call, forced, moment});
                }
            }
        }
    }
    return rows;
}

inline std::string modeName(const ::testing::TestParamInfo<int>& info) {
    return "Mode" + std::to_string(info.param);
}

}  // namespace modestest
