/*
 * Binds a sequencer to a board driver and two frame memories (collection and cine), builds the
 * shoot, focus, rayline, gain, compound, envelope and FIR tables, and lays the data blocks out in
 * those memories. Create checks its inputs before Init builds anything, and Init records each
 * memory's generation so that later DMA and frame-count calls refuse to work once a memory was
 * freed or remade. AssignProbe and SetFwPath mark every entry for rebuilding through
 * m_unpulledChanges. The lookups (shoot, focus, channel masks, aperture, element) read the tables
 * and the probe and give zeros or nulls when these are missing.
 */
#include <vrk_driver/QelDriver.h>
#include <vrk_seq/CineMemory.h>
#include <vrk_seq/DmaController.h>
#include <vrk_seq/DynamicReceptionFunction.h>
#include <vrk_seq/EnvelopeTable.h>
#include <vrk_seq/FilterCompoundTable.h>
#include <vrk_seq/Focus.h>
#include <vrk_seq/FocusTable.h>
#include <vrk_seq/GainTable.h>
#include <vrk_seq/HardwareFIRFilter.h>
#include <vrk_seq/RaylineParameterSet.h>
#include <vrk_seq/Sequencer.h>
#include <vrk_seq/Shoot.h>
#include <vrk_seq/ShootTable.h>
#include <vrk_utils/DataBlock.h>
#include <vrk_utils/FrameNumber.h>
#include <vrk_utils/QelProbe.h>
#include <vrk_utils/UtilityFunctions.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "LineKindsAndBoardLimits.h"
#include "NamedVariable.h"

namespace {

using vrk::seq::kBKind;
using vrk::seq::kRfKind;

// Bits in part 1 of a rayline record on a module version 3 board and on any other board; Init adds
// kRecordFixedBits, so a record is 976 + 56 = 1032 bits on the first and 520 + 56 = 576 on the
// second.
constexpr int kWideRecordPart1Bits = 976;
constexpr int kNarrowRecordPart1Bits = 520;
// Parts 0 and 2 of a rayline record.
constexpr int kRecordFixedBits = 56;
// Init passes this scale to the GainTable on a module version 3 board only; every other board gets
// 1.0.
constexpr float kThirdGenerationGainScale = 1.7647f;

// A null driver counts as not third generation, so callers need not check it first.
bool isThirdGeneration(const QelDriver* driver) {
    return driver != nullptr && driver->getUSModuleVersion() == 3;
}

// For non-negative values this drops the remainder modulo 8, e.g. 1037 becomes 1032; callers keep
// the value within int range before calling.
int roundDownTo8(int64_t value) {
    return static_cast<int>(value - value % 8);
}

// truncate(share x size) rounded down to 8 bytes, computed in single
// precision as the memory split always was.
int shareOf(float share, float size) {
    // A product that is zero, negative or NaN fails the test below and gives 0 bytes.
    const float bytes = share * size;
    if (!(bytes > 0.0f)) {
        return 0;
    }
    // Past the int range the share is capped at 2147483640, the largest multiple of 8 an int
    // holds, so the narrowing in roundDownTo8 cannot overflow.
    if (bytes >= static_cast<float>(std::numeric_limits<int>::max())) {
        return roundDownTo8(std::numeric_limits<int>::max());
    }
    // E.g. share 0.25 of 1000 bytes is 250, which rounds down to 248.
    return roundDownTo8(static_cast<int64_t>(bytes));
}

}  // namespace

Sequencer::Sequencer()
    : m_rxApertureCurve(std::make_unique<DynamicReceptionFunction>()),
      m_txApertureCurve(std::make_unique<DynamicReceptionFunction>()) {}

Sequencer::~Sequencer() {
    // Destroyed from its own fetch callback: the pull unwinds without
    // touching the sequencer again.
    if (m_pullScope != nullptr) {
        m_pullScope->destroyed = true;
    }
    // The sequencer owns its data blocks and frees them with itself.
    deleteDataBlocks();
}

// Each block is deleted through its raw pointer, then the list is cleared so no freed pointer
// stays behind for splitMemories or GetCineBlock.
void Sequencer::deleteDataBlocks() {
    for (DataBlock* block : m_dataBlocks) {
        delete block;
    }
    m_dataBlocks.clear();
}

void Sequencer::SetCinePercentages() {
    // With no blocks there is nothing to share, and the division below is never reached.
    if (m_dataBlocks.empty()) {
        return;
    }
    // Each block gets an equal share of the memories, e.g. 1/3 with three blocks.
    const float share = 1.0f / static_cast<float>(m_dataBlocks.size());
    for (DataBlock* block : m_dataBlocks) {
        block->SetCinePercentage(share);
    }
}

bool Sequencer::Calculate() {
    // Succeeds exactly when refusedToBuildOrLoad does not refuse.
    return !refusedToBuildOrLoad("Sequencer::Calculate()");
}

void Sequencer::UpdateDataBlocks() {}

void Sequencer::EraseMemory() {}

void Sequencer::AssignProbe(QelProbe* probe) {
    // The pull in progress checks its values against the probe it began with.
    if (refusedFromFetchCallback("Sequencer::AssignProbe()")) {
        return;
    }
    m_probe = probe;
    // Every entry goes, and no pull reports the probe.
    m_unpulledChanges = UPDATE_ALL;
    // Without a driver the tables keep their old contents: they need its firmware ID, channel
    // count and receive speed.
    if (m_driver == nullptr) {
        return;
    }
    m_shootTable = std::make_unique<ShootTable>(probe, m_driver->getTxMasterFirmwareID());
    m_focusTable = std::make_unique<FocusTable>(probe, m_driver->getChannelCount(),
                                                m_driver->getRxSpeedType());
}

bool Sequencer::GetPrfName(char*, int) {
    return false;
}

int Sequencer::GetPrp() {
    return 0;
}

bool Sequencer::SetupDatablocks() {
    return true;
}

// Here this only drops the blocks held, leaving none to split.
void Sequencer::AddImageSpaces() {
    deleteDataBlocks();
}

void Sequencer::AddLine(int*, int, int, int, int, int, int) {}

// Empties the rayline table and zeroes the first shoot address, both channel masks and the first
// MUX lists before a new sequence is built.
void Sequencer::CalcSequencingTable() {
    if (m_raylineTable) {
        m_raylineTable->clearTable();
    }
    m_firstShootAddress = 0;
    m_channelMasks[0] = 0;
    m_channelMasks[1] = 0;
    std::memset(m_firstMuxChannels, 0, sizeof m_firstMuxChannels);
    std::memset(m_firstMuxSelection, 0, sizeof m_firstMuxSelection);
    // The rates and the motor steps belong to the sequence built now: one
    // that sets none of them must not report or load the previous one's.
    m_frameRate[0] = 0.0;
    m_frameRate[1] = 0.0;
    m_timerFrameRate = 0.0;
    m_motorDataCount = 0;
}

void Sequencer::CalcExcitations() {}
void Sequencer::CalcEnvelopeTable() {}
void Sequencer::CalcReceiveFIRsTable() {}
void Sequencer::CalcTGCTable() {}
void Sequencer::CalcFilterCompoundTable() {}
void Sequencer::CalcFocusTable() {}
void Sequencer::CalcShootTable() {}

void Sequencer::SetupSequencing() {
    // A new sequence starts with zero duration and an empty DMA chain.
    m_sequenceDuration = 0;
    if (m_dmaController != nullptr) {
        m_dmaController->deleteAll();
    }
}

bool Sequencer::LoadCW() {
    return true;
}

bool Sequencer::Create(QelDriver* driver, CineMemory* collection, CineMemory* cine,
                       QelProbe* probe) {
    // The checks short-circuit, so the collection and driver are dereferenced only once known to
    // be non-null; the cine memory may be null.
    if (refusedFromFetchCallback("Sequencer::Create()") || collection == nullptr ||
        driver == nullptr ||
        refusedCollectionWithoutTransfer("Sequencer::Create()", *driver, *collection)) {
        return false;
    }
    return Init(driver, collection, cine, probe);
}

bool Sequencer::Init(QelDriver* driver, CineMemory* collection, CineMemory* cine, QelProbe* probe) {
    m_probe = probe;
    m_driver = driver;
    m_dmaController = collection->getDmaController();

    const int moduleVersion = driver->getUSModuleVersion();
    // Module version 3 takes the wide record, every other version the narrow one.
    const int part1Bits = moduleVersion == 3 ? kWideRecordPart1Bits : kNarrowRecordPart1Bits;

    m_shootTable = std::make_unique<ShootTable>(probe, driver->getTxMasterFirmwareID());
    m_focusTable =
        std::make_unique<FocusTable>(probe, driver->getChannelCount(), driver->getRxSpeedType());
    m_raylineTable = std::make_unique<RaylineParameterSet>(moduleVersion);

    const double gainScale =
        moduleVersion == 3 ? static_cast<double>(kThirdGenerationGainScale) : 1.0;
    m_gainTable = std::make_unique<GainTable>(gainScale);
    m_gainTable->setTGCSensitivity(driver->getTGCSensitivity());

    m_filterCompoundTable = std::make_unique<FilterCompoundTable>();
    m_envelopeTable = std::make_unique<EnvelopeTable>();
    for (auto& filter : m_firFilters) {
        filter = std::make_unique<HardwareFIRFilter>(2, 8, 127, 255);
    }

    // Part 0 starts at bit 0 and part 1 at bit 24, and part 2 follows part 1: at bit 544 on the
    // narrow record, whose 576 bits end 32 bits later.
    m_raylineTable->setPartOffsets(0, 24, 24 + part1Bits);
    m_raylineRecordBits = part1Bits + kRecordFixedBits;

    // SetCinePercentages and splitMemories work on the blocks AddImageSpaces leaves, and
    // splitMemories reads the shares set just before it, so the three calls must keep this order.
    AddImageSpaces();
    SetCinePercentages();
    splitMemories(collection, cine);
    m_collection = collection;
    m_cine = cine;
    // memoriesAsBound compares these generations against the memories' current ones; an absent
    // cine memory is recorded as 0 and never checked.
    m_collectionGeneration = collection->getGeneration();
    m_cineGeneration = cine != nullptr ? cine->getGeneration() : 0;
    // Tables, blocks and chain are new and empty: the next update builds
    // and loads everything, whatever its pull reports.
    m_unpulledChanges = UPDATE_ALL;
    // The driver counts its marks from its first load: one kept from
    // another driver could equal a load of this one that is not ours. Nor
    // has this sequencer given the driver a CW state yet.
    m_tableLoad = 0;
    m_cwStateGiven = false;
    return true;
}

// A memory that was never bound counts as still bound.
bool Sequencer::memoriesAsBound() const {
    return (m_collection == nullptr || m_collection->getGeneration() == m_collectionGeneration) &&
           (m_cine == nullptr || m_cine->getGeneration() == m_cineGeneration);
}

bool Sequencer::refusedOverStaleMemories(const char* call) const {
    if (memoriesAsBound()) {
        return false;
    }
    std::fprintf(stderr, "%s A frame memory was freed or made anew since Create\n", call);
    return true;
}

bool Sequencer::refusedCollectionWithoutTransfer(const char* call, const QelDriver& driver,
                                                 const CineMemory& collection) {
    // A collection memory with no base has nowhere to receive frames.
    if (collection.getBase() == nullptr) {
        std::fprintf(stderr, "%s The collection memory holds no memory\n", call);
        return true;
    }
    // A memory made while the card was closed got no handle to be locked
    // through: the board could send it no frame.
    if (collection.getDmaController() == nullptr && driver.getWinDriverHandle() != nullptr) {
        std::fprintf(stderr, "%s The collection memory is not locked for DMA on the open board\n",
                     call);
        return true;
    }
    return false;
}

// Blocks are laid end to end: each block's cine and collection areas start where the previous
// block's ended, and a fresh area's actual end equals its end.
void Sequencer::splitMemories(CineMemory* collection, CineMemory* cine) {
    // Both sizes are rounded down to 8 bytes before sharing, e.g. 1000 bytes split in halves gives
    // each block 496 bytes, at offsets 0 and 496, leaving 8 bytes unused.
    const float collectionBytes = static_cast<float>(roundDownTo8(collection->getSize()));
    const float cineBytes =
        cine != nullptr ? static_cast<float>(roundDownTo8(cine->getSize())) : 0.0f;
    int collectionOffset = 0;
    int cineOffset = 0;
    for (DataBlock* block : m_dataBlocks) {
        const float share = block->GetCinePercentage();
        const int cineSize = shareOf(share, cineBytes);
        const int collectionSize = shareOf(share, collectionBytes);
        if (cine != nullptr && cine->getBase() != nullptr) {
            unsigned char* begin = cine->getBase() + cineOffset;
            block->Init(false, cineSize, cineOffset, begin, begin + cineSize, begin + cineSize);
        }
        if (collection->getBase() != nullptr) {
            unsigned char* begin = collection->getBase() + collectionOffset;
            block->Init(true, collectionSize, collectionOffset, begin, begin + collectionSize,
                        begin + collectionSize);
        }
        // Offsets advance even when a memory has no base, so the block sizes stay the same
        // whichever memory is present.
        collectionOffset += collectionSize;
        cineOffset += cineSize;
    }
}

double Sequencer::GetFR(bool second) const {
    // The second rate is read when second is true, the first otherwise.
    return m_frameRate[second ? 1 : 0];
}

double Sequencer::GetTimerFR() const {
    return m_timerFrameRate;
}

std::vector<DataBlock*>* Sequencer::GetDatablocks() {
    return &m_dataBlocks;
}

DataBlock* Sequencer::GetCineBlock(int i) const {
    // An index outside the block list gives null, not an error.
    if (i < 0 || i >= static_cast<int>(m_dataBlocks.size())) {
        return nullptr;
    }
    return m_dataBlocks[static_cast<size_t>(i)];
}

// The chain lives in the collection memory's controller: one made anew
// freed it, and one freed left it describing a memory that is gone.
int Sequencer::GetFirstDMAAddr() const {
    if (refusedOverStaleMemories("Sequencer::GetFirstDMAAddr()")) {
        return 0;
    }
    return m_dmaController != nullptr ? m_dmaController->getFirstDMAAddr() : 0;
}

void Sequencer::SetupForTransfer(bool loop) {
    if (!refusedOverStaleMemories("Sequencer::SetupForTransfer()") && m_dmaController != nullptr) {
        m_dmaController->setupforTransfer(loop);
    }
}

void Sequencer::ReleaseTransfer() {
    if (!refusedOverStaleMemories("Sequencer::ReleaseTransfer()") && m_dmaController != nullptr) {
        m_dmaController->release();
    }
}

namespace {

// A null path empties the target; a longer one is cut to 99 characters plus the terminator.
void copyPath(char (&target)[100], const char* path) {
    if (path == nullptr) {
        target[0] = '\0';
        return;
    }
    std::snprintf(target, sizeof target, "%s", path);
}

}  // namespace

void Sequencer::SetLutPath(const char* path) {
    copyPath(m_lutPath, path);
}

void Sequencer::SetFwPath(const char* path) {
    // Pulse codes and receive filters are read from there, and no pull
    // reports the directory.
    char previous[sizeof m_fwPath];
    // The old path is kept so an unchanged directory leaves the pending changes as they are.
    std::memcpy(previous, m_fwPath, sizeof previous);
    copyPath(m_fwPath, path);
    if (std::strcmp(previous, m_fwPath) != 0) {
        m_unpulledChanges = UPDATE_ALL;
    }
}

int Sequencer::getChannelCount() const {
    return m_driver != nullptr ? m_driver->getChannelCount() : 0;
}

int Sequencer::getCollectedFrameCount(int block) const {
    // The blocks' cine areas lie in the cine memory as Create split it.
    if (refusedOverStaleMemories("Sequencer::getCollectedFrameCount()")) {
        return 0;
    }
    if (m_dataBlocks.empty()) {
        std::fputs("getCollectedFrameCount(): no valid data blocks\n", stderr);
        return 0;
    }
    if (block < 0 || block >= static_cast<int>(m_dataBlocks.size())) {
        std::fputs("getCollectedFrameCount(): invalid block id\n", stderr);
        return 0;
    }
    const DataBlock& data = *m_dataBlocks[static_cast<size_t>(block)];
    const int frameSize = data.GetFrameSize(false);
    const unsigned char* begin = data.GetBegin(false);
    // A frame shorter than its tag cannot be read, nor can an area that has no base.
    if (frameSize < vrk::kFrameTagBytes || begin == nullptr) {
        return 0;
    }
    // Only whole frames between the area's start and its actual end count.
    const int64_t frames = (data.GetActualEnd(false) - begin) / frameSize;
    if (frames < 1) {
        return 0;
    }
    // A first tag other than 0 means the ring has been written round, so every frame but one is
    // reported.
    int32_t previous = vrk::loadFrameNumber(begin);
    if (previous != 0) {
        return static_cast<int>(frames - 1);  // the ring has wrapped
    }
    int count = 0;
    for (int64_t k = 1; k < frames; ++k) {
        const int32_t tag = vrk::loadFrameNumber(begin + k * frameSize);
        // A tag must be one more than the previous one, except right after the last frame number,
        // when any tag is taken; e.g. tags 0, 1, 2, 7 give a count of 2.
        if (tag != previous + 1 && previous != vrk::kFrameNumberCount - 1) {
            break;
        }
        ++count;
        previous = tag;
    }
    return count;
}

bool Sequencer::getPulseCode(int index, std::string& code) const {
    char line[96] = "0";
    bool found = false;
    // The directory and file name are joined without a separator, so the firmware path must end in
    // one.
    const std::string path = std::string(m_fwPath) + "pulses.txt";
    if (FILE* file = std::fopen(path.c_str(), "r")) {
        for (int i = 0; i <= index; ++i) {
            if (!vrk_utils::readLineOfTextFromFile(file, line, sizeof line)) {
                break;
            }
            found = i == index;
        }
        std::fclose(file);
    }
    code = line;
    return found;
}

bool Sequencer::getEnvelopeTable(unsigned char* destination) const {
    if (destination == nullptr || !m_envelopeTable || m_envelopeTable->getSize() == 0) {
        return false;
    }
    // The destination must hold at least getSize() bytes.
    std::memcpy(destination, m_envelopeTable->getData(),
                static_cast<size_t>(m_envelopeTable->getSize()));
    return true;
}

int Sequencer::GetUSDistance(int first, int second, int samplingFrequency, int soundSpeed) {
    // The sample difference times the sample size; a negative difference gives a negative
    // distance.
    const double microns = static_cast<double>(second - first) *
                           vrk_utils::GetSampleSize(samplingFrequency, soundSpeed);
    // A result that is not finite or does not fit an int gives 0; any other is truncated toward
    // zero.
    if (!std::isfinite(microns) || std::fabs(microns) >= 2147483647.0) {
        return 0;
    }
    return static_cast<int>(microns);
}

bool Sequencer::MotorSettingsFit(int framesPerVolume, int stepsPerFrame) {
    // Zero frames per volume is allowed, but each frame needs at least one step.
    return framesPerVolume >= 0 && framesPerVolume <= kMaxMotorFramesPerVolume &&
           stepsPerFrame >= 1 && stepsPerFrame <= kMaxMotorStepsPerFrame;
}

int Sequencer::GetChannelsEnableBits(const Focus* focus, int group) const {
    // Invalid input gives 0; groups 0 to 3 cover 128 channels.
    if (focus == nullptr || m_probe == nullptr || group < 0 || group > 3) {
        return 0;
    }
    // A group is 32 hardware channels; the aperture slot that feeds a channel
    // need not lie in the same group (an aperture at the array's edge wraps
    // its slots round the channels), so every slot of the board is looked at.
    const int slots = std::clamp(getChannelCount(), 0, Focus::kChannels);
    uint32_t mask = 0;
    for (int k = 0; k < slots; ++k) {
        const int element = focus->getElementId()[k];
        const int channel = focus->getMuxId()[k];
        if (element >= 0 && element < m_probe->elements && channel >= 0 && channel / 32 == group) {
            mask |= 1u << (channel % 32);
        }
    }
    // The mask is inverted, so fed channels are 0 bits: a focus feeding channels 33 and 35 in
    // group 1 sets 0xA and returns 0xFFFFFFF5, that is -11.
    return static_cast<int>(~mask);
}

unsigned Sequencer::GetAperture(bool transmit, unsigned depth, unsigned limit) const {
    const DynamicReceptionFunction* curve =
        transmit ? m_txApertureCurve.get() : m_rxApertureCurve.get();
    if (curve == nullptr || curve->GetSize() == 0) {
        return 0;
    }
    // One curve entry per 100 depth units, clamped to the last entry: depth 1250 with a 10-entry
    // curve reads entry 9.
    const unsigned index = depth / 100;
    const unsigned last = static_cast<unsigned>(curve->GetSize() - 1);
    unsigned value =
        static_cast<unsigned>(curve->GetValue(static_cast<int>(index > last ? last : index)));
    // A limit of 0 means no limit.
    if (limit != 0 && value > limit) {
        value = limit;
    }
    return value;
}

int Sequencer::ComputeElement(int line, int lineCount, int subLines) const {
    if (m_probe == nullptr) {
        return 0;
    }
    const int64_t elements = m_probe->elements;
    // With a non-zero apex offset every line uses the array's centre, scaled by 10: 128 elements
    // give (1280 - 10) / 2 = 635.
    if (m_probe->apexOffset != 0) {
        return static_cast<int>((elements * 10 - 10) / 2);
    }
    if (lineCount < 1 || subLines < 1) {
        return 0;
    }
    int64_t sum = 0;
    for (int i = 0; i < subLines; ++i) {
        sum += (10 * elements * line + 10 * elements * i) / lineCount;
    }
    return static_cast<int>(sum / subLines);
}

void Sequencer::FindShoot(int a, int kind, int c, int d, const Shoot** shoot, int* address,
                          int e) const {
    // Either output pointer may be null; a lookup that fails writes a null shoot and address 0.
    const Shoot* found = nullptr;
    int foundAddress = 0;
    if (m_shootTable) {
        // An RF line transmits with the B line entry of its position.
        const int position = m_shootTable->find(a, kind == kRfKind ? kBKind : kind, c, d, e);
        if (position >= 0 && position < static_cast<int>(m_shootTable->getShootCount())) {
            found = m_shootTable->getShoot(static_cast<unsigned>(position));
            foundAddress = m_shootTable->getAddress(static_cast<unsigned>(position));
        }
    }
    if (shoot != nullptr) {
        *shoot = found;
    }
    if (address != nullptr) {
        *address = foundAddress;
    }
}

void Sequencer::FindFocus(int a, int kind, const Focus** focus, int* address, int e) const {
    // Same contract as FindShoot: a failed lookup gives a null focus and address 0, and null
    // output pointers are skipped.
    const Focus* found = nullptr;
    int foundAddress = 0;
    if (m_focusTable) {
        const int position = m_focusTable->find(a, kind, e, 0, 0);
        if (position >= 0 && position < static_cast<int>(m_focusTable->getFocusCount())) {
            found = m_focusTable->getFocus(static_cast<unsigned>(position));
            foundAddress = m_focusTable->getAddress(static_cast<unsigned>(position));
        }
    }
    if (focus != nullptr) {
        *focus = found;
    }
    if (address != nullptr) {
        *address = foundAddress;
    }
}

void Sequencer::DirectTransfer(int kind, int size, bool tagged, int extra) {
    // Without a DMA controller the transfer is dropped silently.
    if (m_dmaController != nullptr) {
        m_dmaController->addPreTransfer(size, kind, tagged, extra);
    }
}

int Sequencer::GetMinLineDuration() const {
    // The minimum differs between the third-generation board and every other board, a null driver
    // included.
    return isThirdGeneration(m_driver) ? 978 : 378;
}
