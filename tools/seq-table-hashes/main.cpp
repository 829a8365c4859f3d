// seq-table-hashes <settings directory>
//
// Creates every imaging mode's sequencer on a simulated third-generation
// board, updates it from the board tests' host parameters and prints, per
// mode, an FNV-1a hash and the written word count of each table memory, the
// first block's frame size and the frame rate; then one hash over all. The
// sequencers write focus cache files into the settings directory: give it a
// scratch copy of examples/settings so that every run starts alike.
#include <vrk_board/BoardInstall.h>
#include <vrk_board/TableMemories.h>
#include <vrk_driver/QelDriverFactory.h>
#include <vrk_seq/CineMemory.h>
#include <vrk_seq/Sequencer.h>
#include <vrk_utils/DataBlock.h>
#include <vrk_utils/QelProbe.h>
#include <vrk_utils/SleepClock.h>
#include <vrk_utils/VrkTypes.h>

#include <cstdint>
#include <cstdio>
#include <memory>

#include "support/BModeHostParameters.h"
#include "support/EveryModeHostParameters.h"

namespace {

using vrk::board::TableMemories;

constexpr uint64_t kFnvOffset = 1469598103934665603ull;
constexpr uint64_t kFnvPrime = 1099511628211ull;
constexpr int kLastMode = 18;
constexpr const char* kMemoryNames[] = {"coef", "shoot", "focus", "rayline", "l2l"};

uint64_t hashWord(uint64_t hash, uint32_t word) {
    for (int i = 0; i < 4; ++i) {
        hash ^= (word >> (8 * i)) & 0xFF;
        hash *= kFnvPrime;
    }
    return hash;
}

void noSleep(int) {}

QelProbe linearProbe() {
    QelProbe probe{};
    std::snprintf(probe.name, sizeof probe.name, "%s", "L128");
    probe.id = 7;
    probe.type = PROBE_LINEAR;
    probe.elements = 128;
    probe.pitch = 300;
    probe.centerFrequency = 5000000;
    probe.maxFocusDistance = 60000;
    probe.motorTbp = 500;
    return probe;
}

// Prints one mode's line and folds its table hashes into the overall one.
void hashMode(int mode, const char* settings, uint64_t& overall) {
    vrk::board::BoardConfig config;
    config.generation = 3;
    config.stepFrames = true;
    vrk::board::InstalledBoards installed = vrk::board::installSimulatedBoard(config);
    std::unique_ptr<QelDriver> driver(QelDriverFactory::newDriver(3));
    driver->setConfiguration(3, 4, 64, 1);
    std::unique_ptr<Sequencer> sequencer(Sequencer::CreateSequencer(mode));
    if (driver->init(true) && sequencer != nullptr) {
        driver->disableDriver(false);
        QelProbe probe = linearProbe();
        CineMemory collection;
        CineMemory cine;
        collection.create(8 << 20, driver->getWinDriverHandle());
        cine.create(8 << 20);
        const bool created = sequencer->Create(driver.get(), &collection, &cine, &probe);
        sequencer->SetFwPath(settings);
        sequencer->SetLutPath(settings);
        modestest::BModeHostParameters host;
        modestest::setEveryMode(host, mode);
        host.install(*sequencer);
        const bool updated = sequencer->UpdateSequencing(true);
        const TableMemories& memories = installed.first().area<TableMemories>();
        std::printf("mode %2d create %d update %d", mode, created, updated);
        for (int m = 0; m < TableMemories::MemoryCount; ++m) {
            const auto memory = static_cast<TableMemories::Memory>(m);
            uint64_t hash = kFnvOffset;
            for (uint32_t i = 0; i < memories.size(memory); ++i) {
                hash = hashWord(hash, memories.word(memory, i));
            }
            overall = hashWord(hashWord(overall, static_cast<uint32_t>(hash)),
                               static_cast<uint32_t>(hash >> 32));
            std::printf(" %s=%016llx/%llu", kMemoryNames[m], static_cast<unsigned long long>(hash),
                        static_cast<unsigned long long>(memories.wordsWritten(memory)));
        }
        const DataBlock* block = sequencer->GetCineBlock(0);
        std::printf(" frame=%d fr=%.9g\n", block != nullptr ? block->GetFrameSize(true) : -1,
                    sequencer->GetFR(false));
    }
    sequencer.reset();
    driver.reset();
    vrk::board::uninstallSimulatedBoard();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: seq-table-hashes <scratch copy of the settings directory>/\n", stderr);
        return 2;
    }
    vrk::setSleepFunction(&noSleep);
    uint64_t overall = kFnvOffset;
    for (int mode = 0; mode <= kLastMode; ++mode) {
        hashMode(mode, argv[1], overall);
    }
    std::printf("all %016llx\n", static_cast<unsigned long long>(overall));
    return 0;
}
