#include <vrk_seq/DmaController.h>
#include <vrk_seq/DynamicReceptionFunction.h>
#include <vrk_seq/FocusTable.h>
#include <vrk_seq/SequencerBX.h>
#include <vrk_seq/ShootTable.h>
#include <vrk_utils/QelProbe.h>
#include <vrk_utils/UtilityFunctions.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "NamedVariable.h"
#include "Saturate.h"

namespace {

constexpr const char* kNearFocusPulseCode = "+-";

using vrk::seq::saturate;

// Sets a member for the lifetime of the object and restores it after.
class ScopedValue {
  public:
    ScopedValue(int32_t& member, int32_t value) : m_member(member), m_saved(member) {
        m_member = value;
    }
    ScopedValue(const ScopedValue&) = delete;
    ScopedValue& operator=(const ScopedValue&) = delete;
    ~ScopedValue() { m_member = m_saved; }

  private:
    int32_t& m_member;
    int32_t m_saved;
};

}  // namespace

// A member of the sequencer as the address a fetch writes to.
#define VRK_MEMBER(expression) [](SequencerBX& s) -> void* { return &s.expression; }

struct SequencerBX::Variables {
    static constexpr int32_t kInt = vrk::seq::kIntegerVariable;
    static constexpr vrk::seq::Figure kFixed = vrk::seq::Figure::Fixed;

    static constexpr auto table = vrk::seq::variableTable<SequencerBX>({
        {3000, "BX Sweep Count", kInt, UPDATE_SEQUENCING | UPDATE_SHOOT | UPDATE_FOCUS, 1, kFixed,
         VRK_MEMBER(sweepCount), 1},
        {3001, "BX Sweep Angle", kInt, UPDATE_SEQUENCING | UPDATE_SHOOT | UPDATE_FOCUS, 2000,
         kFixed, VRK_MEMBER(sweepAngle), 0},
        {3002, "BX Extension Angle", kInt, UPDATE_SEQUENCING | UPDATE_SHOOT | UPDATE_FOCUS, 1,
         kFixed, VRK_MEMBER(sweepExtensionAngle), 2},
    });
};

#undef VRK_MEMBER

SequencerBX::SequencerBX() = default;

SequencerBX::~SequencerBX() = default;

void SequencerBX::GetVariablesToAssign(std::vector<varAssignments>& list) {
    SequencerB::GetVariablesToAssign(list);
    vrk::seq::publishVariables(Variables::table, list);
}

bool SequencerBX::GetVariables() {
    // Its own pulls come before the base's refusal could stop them.
    if (refusedFromFetchCallback("SequencerBX::GetVariables()")) {
        return false;
    }
    const vrk::seq::HeldPull pull = holdPull();
    // The sweep values come first: the B pull computes the total angle from
    // the sweep extension.
    vrk::seq::pullVariables(Variables::table, *this, pullContext());
    if (!SequencerB::GetVariables()) {
        return false;
    }
    // Without a sweep there is no line to sequence; beyond sixteen the
    // sweep digit of the table keys would repeat.
    if (sweepCount < 1 || sweepCount > kMaxSweeps) {
        std::fputs("SequencerBX::GetVariables() sweep count outside 1 to 16\n", stderr);
        return refusePulledValues();
    }
    return true;
}

int SequencerBX::SweepOffset(int sweep, int count, int angle) {
    const int64_t half = count / 2;
    int64_t steps = sweep - half;
    if (count % 2 == 0 && sweep >= half) {
        ++steps;
    }
    return saturate(steps * angle);
}

int SequencerBX::sweptAngle(int line, int sweep) const {
    if (m_probe == nullptr) {
        return 0;
    }
    const int64_t limit = std::llabs(static_cast<int64_t>(m_probe->maxSteerAngle));
    const int64_t angle = int64_t{ComputeAngle(line, lineDensity, deviation)} +
                          SweepOffset(sweep, sweepCount, sweepAngle);
    return static_cast<int>(std::clamp<int64_t>(angle, -limit, limit));
}

void SequencerBX::CalcShootTable() {
    if (!m_shootTable) {
        return;
    }
    m_shootTable->deleteAll();
    m_shootTable->addBlankLine();
    shootInfo info;
    ShootTable::initInfo(&info);
    info.soundSpeed = m_soundVelocity;
    const int zones = static_cast<int>(zoneSamples.size());
    for (int s = 0; s < sweepCount; ++s) {
        for (int z = 0; z < zones; ++z) {
            const int depth = focusDepths[static_cast<size_t>(z)];
            info.focusDistance = depth;
            info.aperture =
                static_cast<int32_t>(GetAperture(true, static_cast<unsigned>(depth), 0));
            for (int t = 0; t < identicalLines && t < 5; ++t) {
                for (int64_t i = lineRect.left; i <= lineRect.right; ++i) {
                    const int line = static_cast<int>(i);
                    const bool near = nearFocusEnable != 0 && z == 0;
                    info.frequency = near ? nearFocusFreq : excitationFrequencies[t];
                    std::snprintf(info.pulseCode, sizeof info.pulseCode, "%s",
                                  near ? kNearFocusPulseCode : excitationPulseCodes[t]);
                    info.centerElement = ComputeElement(line, lineDensity, 1);
                    info.angle = sweptAngle(line, s);
                    info.adjustedDelay = GetAdjustedDelay(info.angle);
                    info.zeroDelayPairs = 0;
                    info.key = static_cast<int32_t>(ShootTable::createIndex(line, 0, z, t, s));
                    m_shootTable->add(&info, false);
                }
            }
        }
    }
}

vrk::FocusCacheFile::Header SequencerBX::cacheKey() const {
    return vrk::FocusCacheFile::makeBXHeader(lineDensity, deviation, totalAngle, m_probe->id,
                                             maxRxAperture, m_soundVelocity, sweepCount,
                                             sweepAngle);
}

vrk::FocusCacheFile::File SequencerBX::FindFocusTable() {
    if (m_probe == nullptr || sweepCount < 1) {
        return nullptr;
    }
    const vrk::FocusCacheFile cache(
        m_lutPath, vrk::FocusCacheFile::fileName(vrk::FocusCacheFile::Kind::BX, getChannelCount()));
    if (!cache.enabled()) {
        return nullptr;
    }
    const int64_t records = int64_t{sweepCount} * (int64_t{lineDensity} + 1);
    if (records > std::numeric_limits<int>::max()) {
        return nullptr;
    }
    return cache.find(cacheKey(), m_rxApertureCurve->GetValues(), static_cast<int>(records));
}

void SequencerBX::CalcFocusTable() {
    if (m_probe == nullptr || !m_focusTable) {
        return;
    }
    auto addAll = [this](FILE* file) {
        m_focusTable->deleteAll();
        focusInfo info;
        m_focusTable->initInfo(&info);
        info.apertureCurve = m_rxApertureCurve.get();
        info.focusDistance = m_probe->maxFocusDistance;
        info.soundSpeed = m_soundVelocity;
        // Lines 0 to the line density inclusive, as the BX cache entries
        // hold them.
        for (int s = 0; s < sweepCount; ++s) {
            for (int i = 0; i <= lineDensity; ++i) {
                info.centerElement = ComputeElement(i, lineDensity, 1);
                info.angle = sweptAngle(i, s);
                info.key = static_cast<int32_t>(FocusTable::createIndex(i, 0, s, 0, 0));
                if (m_focusTable->add(file, &info, FOCUS_FOCUSED) == nullptr && file != nullptr) {
                    return false;
                }
            }
        }
        return true;
    };
    ForgetFociToCache();
    vrk::FocusCacheFile::File file = FindFocusTable();
    // A cache entry that cannot be read to its end is not used: the foci are computed.
    if (!file || !addAll(file.get())) {
        file.reset();
        addAll(nullptr);
        CacheFociOnceLoaded(vrk::FocusCacheFile::Kind::BX, cacheKey());
    }
    file.reset();
    m_focusTable->buildDataTableToLoad(1);
}

void SequencerBX::CalcSequencingTable() {
    Sequencer::CalcSequencingTable();
    m_sequencedRaylines = 0;
    if (!m_raylineTable || m_probe == nullptr) {
        return;
    }
    int counter = 0;
    {
        // A sweep fires every line on its own, its transmits aimed at one
        // line each: one line is received per transmission, whatever the
        // MLA setting, so a sweep's data is exactly one frame of the block.
        const ScopedValue singleLines(mlaCount, 1);
        for (int s = 0; s < sweepCount; ++s) {
            for (int64_t i = lineRect.left; i <= lineRect.right; ++i) {
                const int next = i == lineRect.right ? lineRect.left : static_cast<int>(i + 1);
                AddLine(&counter, static_cast<int>(i), 0, next, 0, s, 0);
            }
            // Every sweep fills the next frame of the same chain: only the
            // first sweep's lines describe the frame's transfers.
            if (m_dmaController != nullptr) {
                m_dmaController->cancelRemainingTransfers();
            }
        }
    }
    // Without a rayline there is no last line to close: Calculate refuses
    // the sequence.
    if (counter == 0) {
        return;
    }
    MarkSequenceEnd(counter - 1);
    // Every sweep is a frame.
    m_frameRate[0] = m_sequenceDuration > 0
                         ? 1e9 / (static_cast<double>(m_sequenceDuration) * 25.0) * sweepCount
                         : 0.0;
    m_timerFrameRate = m_frameRate[0];
    m_sequencedRaylines = counter;
}
