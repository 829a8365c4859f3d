/*
 * Runs a triplex of B, colour flow and Doppler chosen by Triplex Mode: in mode 0 the table comes
 * from the colour sequencer, in mode 1 from the Doppler sequencer with its line forced live, and
 * in mode 2 a live frame is built here in which Doppler bursts break up two B slices and several
 * colour slices. The mode also selects the PRF name, the PRP, the transmit voltages, the frame
 * counts and the DMA blocks. SetupDatablocks and buildLiveTable both fix bSlicesMinusOne at 1 and
 * slice the colour groups the same way, so the Doppler frame size counts the same number of bursts
 * the table fires.
 */
#include <vrk_driver/QelDriver.h>
#include <vrk_seq/DmaController.h>
#include <vrk_seq/RaylineParameterSet.h>
#include <vrk_seq/SequencerTriplex.h>
#include <vrk_utils/DataBlock.h>
#include <vrk_utils/UtilityFunctions.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "LineKindsAndBoardLimits.h"
#include "NamedVariable.h"
#include "Saturate.h"
#include "WholeAreas.h"

namespace {

using vrk::seq::kBKind;
using vrk::seq::kDopplerKind;
using vrk::seq::kMaxLineTicks;
using vrk::seq::kSampleClock;

// The room a triplex period needs past the Doppler slot: the triplex mode's
// own figure, shorter than the Doppler mode's slot tail (DopplerSlot.h).
constexpr int kTriplexSlotTailTicks = 250;
// Upper bound on colour slices; SliceColorGroups lowers it when there are few groups.
constexpr int kMaxColorSlices = 3;
// Cine shares for blocks 0, 1 and 2: B, Doppler and colour, in the order AddImageSpaces appends
// them.
constexpr float kCineShares[] = {0.2f, 0.1f, 0.7f};

using vrk::seq::restoreWholeAreas;
using vrk::seq::saturate;

int framesOf(const DataBlock& block, bool area, int64_t frameBytes) {
    const int64_t room = block.GetEnd(area) - block.GetBegin(area);
    return frameBytes > 0 && room > 0 ? saturate(room / frameBytes) : 0;
}

int64_t roundHalfUp(double value) {
    // Rounds halves up for non-negative values: 2.5 gives 3, 2.33 gives 2.
    return static_cast<int64_t>(std::trunc(value + 0.5));
}

}  // namespace

struct SequencerTriplex::Variables {
    using Row = vrk::seq::NamedVariable<SequencerTriplex>;

    // A change into the live frame erases what the colour and Doppler
    // tables left.
    static void readTriplexMode(SequencerTriplex& s, const Row& variable,
                                const vrk::seq::PullContext& context) {
        const int32_t previous = s.triplexMode;
        vrk::seq::pullVariable(variable, s, context);
        if (s.triplexMode == 2 && previous != 2) {
            s.eraseOnLive = true;
        }
    }

    // In the CW triplex the VCAs hold the CW line's receive phases while the
    // table has that line, the pulsed amplification otherwise.
    static constexpr auto table = vrk::seq::variableTable<SequencerTriplex>({
        {4500, "Triplex Mode", vrk::seq::kIntegerVariable,
         UPDATE_SEQUENCING | UPDATE_POWER | UPDATE_VCA | UPDATE_CW, 0, vrk::seq::Figure::Fixed,
         [](SequencerTriplex& s) -> void* { return &s.triplexMode; }, 0, readTriplexMode},
    });
};

SequencerTriplex::SequencerTriplex(bool cw) : SequencerColor(cw) {}

SequencerTriplex::~SequencerTriplex() = default;

void SequencerTriplex::GetVariablesToAssign(std::vector<varAssignments>& list) {
    SequencerColor::GetVariablesToAssign(list);
    vrk::seq::publishVariables(Variables::table, list);
}

bool SequencerTriplex::GetVariables() {
    const vrk::seq::HeldPull pull = holdPull();
    if (!SequencerColor::GetVariables()) {
        return false;
    }
    const vrk::seq::PullContext context = pullContext();
    vrk::seq::pullVariables(Variables::table, *this, context);
    // The Doppler pull saw the mode of the previous update.
    FollowCwLine(context.updateWord);
    // Only colour (0), Doppler (1) and the live frame (2) have a table.
    if (triplexMode < 0 || triplexMode > 2) {
        std::fputs("SequencerTriplex::GetVariables() Triplex Mode outside 0 to 2\n", stderr);
        return refusePulledValues();
    }
    return true;
}

// The Doppler line, alone or in bursts, is the CW line; colour flow has
// none, whatever "PW Live" says.
bool SequencerTriplex::CwLineSequenced() const {
    return cwMode && (triplexMode == 1 || triplexMode == 2);
}

bool SequencerTriplex::GetPrfName(char* name, int size) {
    static constexpr char kLive[] = "PRP (Triplex Live)";
    // The live name is 18 characters plus its terminator, so 20 bytes hold it; the same bound
    // applies when the colour or Doppler name is asked for.
    if (name == nullptr || size < 20) {
        return false;
    }
    switch (triplexMode) {
        case 0:
            return SequencerColor::GetPrfName(name, size);
        case 1:
            return SequencerDoppler::GetPrfName(name, size);
        case 2:
            std::memcpy(name, kLive, sizeof kLive);
            return true;
        default:
            return false;
    }
}

int SequencerTriplex::GetPrp() {
    if (triplexMode == 1 || triplexMode == 2) {
        return SequencerDoppler::GetPrp();
    }
    return triplexMode == 0 ? colorPrp : 0;
}

bool SequencerTriplex::LoadPower() {
    if (m_driver == nullptr || !m_driver->isOpen()) {
        return false;
    }
    if (cwMode && triplexMode != 0) {
        for (int attempt = 0; attempt < kCwPowerTries; ++attempt) {
            if (m_driver->setPower(cwMaxPlusVoltage, cwMaxMinusVoltage, false, false)) {
                return true;
            }
        }
        std::fputs("SequencerTriplex::LoadPower() CW Power failure\n", stderr);
        return false;
    }
    // Colour uses its own negative limit; the Doppler modes pick one by PRP: 100 or less, below
    // 200, or 200 and more.
    const int negative = triplexMode == 0 ? m_maxMinusVoltage
                         : prp <= 100     ? maxVoltage1
                         : prp < 200      ? maxVoltage2
                                          : maxVoltage3;
    // A power of 15 leaves the limits as they are, plus equal to m_maxPlusVoltage and minus equal
    // to the chosen negative; each step of power shifts both by one, saturated to int.
    const int plus = saturate(int64_t{m_maxPlusVoltage} + m_power - 15);
    const int minus = saturate(int64_t{m_power} + negative - 15);
    if (!m_driver->setPower(plus, minus, false, false)) {
        std::fprintf(stderr,
                     "SequencerTriplex::LoadPower() Power failure vNeg %d, m_txPower %d "
                     "voltageplus %d voltageminus %d\n",
                     negative, m_power, plus, minus);
        return false;
    }
    return true;
}

void SequencerTriplex::AddImageSpaces() {
    SequencerB::AddImageSpaces();
    m_dataBlocks.push_back(new DataBlock());
    m_dataBlocks.push_back(new DataBlock());
}

void SequencerTriplex::SetCinePercentages() {
    Sequencer::SetCinePercentages();
    if (m_dataBlocks.size() >= 3) {
        for (size_t b = 0; b < 3; ++b) {
            m_dataBlocks[b]->SetCinePercentage(kCineShares[b]);
        }
    }
}

void SequencerTriplex::SliceColorGroups(int groups, int* slices, int* perSlice, int* lastSlice) {
    // Starts at three slices and lowers s while s + 1 slices would hold no group or leave nothing
    // for the last slice. With 10 groups, s = 3 gives per = round(2.5) = 3 and 10 - 9 = 1 left;
    // with 2 groups, s = 1 gives 1 and 1; with 1 group, s ends at 0 and the last slice holds it.
    int s = kMaxColorSlices;
    while (s > 0 && (groups / (s + 1) == 0 ||
                     groups - roundHalfUp(static_cast<double>(groups) / (s + 1)) * s <= 0)) {
        --s;
    }
    const int64_t per = roundHalfUp(static_cast<double>(groups) / (s + 1));
    *slices = s;
    *perSlice = saturate(per);
    *lastSlice = saturate(groups - s * per);
}

int64_t SequencerTriplex::DopplerLinesPerBurst() const {
    // Whole periods in the LRP times the interrupt ratio, plus one; e.g. lrp 1000, prp 250 and
    // ratio 2 give 9 lines, and a PRP of 0 gives 1.
    return prp > 0 ? int64_t{lrp} / prp * interruptRatio + 1 : 1;
}

void SequencerTriplex::CalcDopplerTiming() {
    if (triplexMode == 0) {
        return;
    }
    if (cwMode) {
        SequencerDoppler::CalcDopplerTiming();
        return;
    }
    MeasureDopplerLine();
    PlaceDopplerSlot();
    const int colorTicksPerSample = colorSamplingFreq > 0 ? kSampleClock / colorSamplingFreq : 0;
    colorStartTicks = saturate(int64_t{colorTicksPerSample} * colorRect.top);
    FitPeriodTo(int64_t{dopplerSlot} + kTriplexSlotTailTicks);
    dopplerLineDuration = prpTicks;
    bLinesPerPeriod = 0;
}

bool SequencerTriplex::SetupDatablocks() {
    if (!SequencerB::SetupDatablocks() || m_dataBlocks.size() < 3) {
        return false;
    }
    DataBlock& b = *m_dataBlocks[0];
    DataBlock& d = *m_dataBlocks[1];
    DataBlock& c = *m_dataBlocks[2];
    // The Doppler block holds one line sized twice svSamples; the colour block holds one line per
    // colour box line and ensemble pass.
    d.SetNumLines(1);
    d.SetLineSize(saturate(int64_t{svSamples} * 2));
    d.SetMLA(1);
    c.SetNumLines(saturate(int64_t{ColorBoxLines()} * ensemble));
    c.SetLineSize(saturate(int64_t{samplesPerLine} * 2));
    c.SetMLA(1);
    int64_t dopplerLines = 1;
    if (triplexMode == 2) {
        bSlicesMinusOne = 1;
        int per = 0;
        int last = 0;
        SliceColorGroups(ColorGroups(), &colorSlices, &per, &last);
        // One term per burst of the live table: one before the B slices, one after each of the
        // bSlicesMinusOne + 1 B slices and one after each colour slice. E.g. lrp 1000, prp 250,
        // ratio 1 and three colour slices give 4 × 6 × 1 = 24 lines.
        dopplerLines = (prp > 0 ? int64_t{lrp} / prp : 0) *
                       (int64_t{bSlicesMinusOne} + colorSlices + 2) * interruptRatio;
        if (dopplerLines <= 0) {
            std::fputs("SequencerTriplex::SetupDatablocks() No Doppler line in the live frame\n",
                       stderr);
            return false;
        }
    }
    const int64_t fB = b.GetFrameSize(true);
    const int64_t fD = d.GetFrameSize(true);
    const int64_t fC = c.GetFrameSize(true);
    const int64_t dopplerFrame = dopplerLines * fD;
    // All three blocks share frame counts, each the fewest whole frames any block's area holds,
    // the Doppler frame being the whole live frame's Doppler lines; collection is also capped at
    // kMaxColorFrames.
    const int cine = std::min(
        {framesOf(b, false, fB), framesOf(d, false, dopplerFrame), framesOf(c, false, fC)});
    const int collection = std::min({framesOf(b, true, fB), framesOf(d, true, dopplerFrame),
                                     framesOf(c, true, fC), kMaxColorFrames});
    b.SetEOB(cine, collection, saturate(fB), saturate(fB));
    c.SetEOB(cine, collection, saturate(fC), saturate(fC));
    if (triplexMode == 1) {
        d.SetEOB();
    } else if (triplexMode == 2) {
        d.SetEOB(cine, collection, saturate(dopplerFrame), saturate(dopplerFrame));
    } else {
        restoreWholeAreas(d);
    }
    if (eraseOnLive) {
        // No frame of the previous layout may be read as a live frame.
        d.Erase();
        b.Erase();
        c.Erase();
        eraseOnLive = false;
    }
    if (m_dmaController != nullptr) {
        m_dmaController->deleteAll();
        m_dmaController->addBlock(kBKind, saturate(fB), b.GetOffset(true));
        m_dmaController->addBlock(kColorKind, saturate(fC), c.GetOffset(true));
        if (triplexMode == 0) {
            m_dmaController->addBlock(kDopplerKind, 1, d.GetOffset(true));
            m_dmaController->setFrameCount(collection);
        } else if (triplexMode == 1) {
            m_dmaController->addBlock(kDopplerKind, saturate(fD), d.GetOffset(true));
            // In Doppler-only mode the frame count follows the Doppler block's own collection area
            // at one line per frame, not the shared count.
            m_dmaController->setFrameCount(framesOf(d, true, fD));
        } else if (triplexMode == 2) {
            m_dmaController->addBlock(kDopplerKind, saturate(dopplerFrame), d.GetOffset(true));
            m_dmaController->setFrameCount(collection);
        }
    }
    return true;
}

void SequencerTriplex::CalcSequencingTable() {
    gapCount = 0;
    if (triplexMode == 0) {
        SequencerColor::CalcSequencingTable();
        return;
    }
    if (triplexMode == 1) {
        // The Doppler-only table is the Doppler sequencer's with the line live.
        const int32_t live = pwLive;
        pwLive = 1;
        SequencerDoppler::CalcSequencingTable();
        pwLive = live;
        return;
    }
    Sequencer::CalcSequencingTable();
    m_sequencedRaylines = 0;
    if (!m_raylineTable || m_probe == nullptr || zoneLineDurations.empty()) {
        return;
    }
    int counter = 0;
    if (!buildLiveTable(&counter) || counter < 1) {
        return;
    }
    MarkSequenceEnd(counter - 1);
    m_timerFrameRate = lrp > 0 ? 1e6 / lrp : 0.0;
    // Treats the sequence's ticks as 25 ns: a 4,000,000-tick sequence gives 1e9 / 1e8 = 10 frames
    // per second.
    m_frameRate[0] =
        m_sequenceDuration > 0 ? 1e9 / (static_cast<double>(m_sequenceDuration) * 25.0) : 0.0;
    m_sequencedRaylines = counter;
}

void SequencerTriplex::addBurst(int* counter, int64_t interruption, int exitLine, int exitKind) {
    const int32_t period = dopplerLineDuration;
    const int64_t lines = DopplerLinesPerBurst();
    const int dLine = mLine();
    for (int64_t j = 0; j < lines; ++j) {
        // The first line stretches so the interruption ends on the period grid; e.g. period 1000
        // and interruption 3500 give 2000 - 500 = 1500, and 3500 + 1500 = 5000 is the five periods
        // gapCount then carries on the second line.
        gapCount = j == 1 ? saturate(interruption / period + 2) : 0;
        // The first line ends the interruption on the period grid.
        dopplerLineDuration =
            j == 0 ? saturate(2 * int64_t{period} - interruption % period) : period;
        const bool last = j == lines - 1;
        AddLine(counter, dLine, kDopplerKind, last ? exitLine : dLine,
                last ? exitKind : kDopplerKind, j == 0 ? 1 : 0, 0);
    }
    dopplerLineDuration = period;
    gapCount = 0;
}

bool SequencerTriplex::buildLiveTable(int* counter) {
    // Must match SetupDatablocks, whose Doppler frame size counts the bursts that follow from
    // these slice numbers.
    bSlicesMinusOne = 1;
    const int64_t k = ColorLinesInTurn();
    const int groups = ColorGroups();
    int per = 0;
    int last = 0;
    SliceColorGroups(groups, &colorSlices, &per, &last);
    const int64_t period = dopplerLineDuration;
    const int64_t minimum = minColorLineDuration;
    // The gap line pads a pass of k minimum-length colour lines to at least colorPrp × 40 ticks
    // and is never shorter than the minimum line plus 400; e.g. colorPrp 100, minimum 300 and k 8
    // give 4000 - 2400 = 1600 unless the floor is higher.
    const int64_t gap =
        std::max<int64_t>(int64_t{colorPrp} * 40 - minimum * k, GetMinLineDuration() + 400);
    const char* problem = nullptr;
    if (groups < 1 || per < 1) {
        problem = "No colour group";
    } else if (period < 1 || 2 * period > kMaxLineTicks) {
        problem = "PW PRP outside what a Doppler line holds";
    } else if (gap > kMaxLineTicks || minimum > kMaxLineTicks) {
        problem = "Color PRP outside the longest colour line";
    } else if (dopplerLineTime <= 0) {
        problem = "No Doppler line entries";
    }
    if (problem != nullptr) {
        std::fprintf(stderr, "SequencerTriplex::CalcSequencingTable() %s\n", problem);
        return false;
    }
    const int dLine = mLine();
    const int64_t left = colorLineRect.left;
    // Each colour group opens with a line at its last position (f + k - 1) passed with last
    // argument 1; firstDummy and nextDummy name that opening line for the first and for the next
    // group.
    const int firstDummy = saturate(left + k - 1);
    const int64_t pass = minimum * k + gap;
    colorLineDuration = static_cast<int32_t>(minimum);

    // The table's first burst follows the final colour slice, which wraps to it: last groups, each
    // an opening line of minimum length and ensemble passes of pass ticks.
    addBurst(counter, (pass * ensemble + minimum) * last, lineRect.left, kBKind);

    // The B slices cover the line rectangle from left to right, its last
    // line included.
    const int64_t width = vrk_utils::RectWidth(lineRect);
    const int slices = bSlicesMinusOne + 1;
    int64_t start = lineRect.left;
    for (int s = 0; s < slices; ++s) {
        // E.g. width 101 and two slices end at left + 50 and left + 101, so the slices hold 50 and
        // 51 lines.
        const int64_t end = lineRect.left + (s + 1) * width / slices;
        for (int64_t b = start; b < end; ++b) {
            const bool lastLine = b == end - 1;
            AddLine(counter, saturate(b), kBKind, lastLine ? dLine : saturate(b + 1),
                    lastLine ? kDopplerKind : kBKind, 0, 0);
        }
        const bool lastSlice = s == slices - 1;
        // The interruption is the slice's B lines at the first zone's duration; after the last
        // slice the burst leads into the first colour group, otherwise into the next B line.
        addBurst(counter, (end - start) * zoneLineDurations.front(),
                 lastSlice ? firstDummy : saturate(end), lastSlice ? kColorKind : kBKind);
        start = end;
    }

    int sliceCount = 0;
    for (int64_t g = 0; g < groups; ++g) {
        const int64_t f = left + g * k;
        const int nextDummy = saturate(f + 2 * k - 1);
        AddLine(counter, saturate(f + k - 1), kColorKind, saturate(f), kColorKind, 0, 1);
        for (int64_t e = 0; e < ensemble; ++e) {
            for (int64_t j = 0; j < k; ++j) {
                const int64_t c = f + j;
                // Colour data is line-major with each position's ensemble passes adjacent; e.g.
                // samplesPerLine 256, ensemble 8, position 2 and pass 3 give (16 + 3) × 512 =
                // 9728.
                lineDataOffset = saturate(((c - left) * ensemble + e) * samplesPerLine * 2);
                const bool first = g == 0 && e == 0 && j == 0;
                AddLine(counter, saturate(c), kColorKind, j < k - 1 ? saturate(c + 1) : 0,
                        kColorKind, first ? 1 : 0, 0);
            }
            const bool lastPass = e == ensemble - 1;
            // The pass is filled up to the colour period by a line without
            // samples.
            colorLineDuration = static_cast<int32_t>(gap);
            // After the last pass, the final group leads to the Doppler line that opens the table;
            // a group closing a colour slice, until colorSlices bursts are placed, leads to a
            // burst; any other group leads to the next group's opening line, and an earlier pass
            // returns to the group's first position.
            if (lastPass && g == groups - 1) {
                AddLine(counter, 0, kColorKind, dLine, kDopplerKind, 0, 1);
                colorLineDuration = static_cast<int32_t>(minimum);
            } else if (lastPass && g % per == per - 1 && sliceCount != colorSlices) {
                AddLine(counter, 0, kColorKind, dLine, kDopplerKind, 0, 1);
                colorLineDuration = static_cast<int32_t>(minimum);
                addBurst(counter, (pass * ensemble + minimum) * per, nextDummy, kColorKind);
                ++sliceCount;
            } else {
                AddLine(counter, 0, kColorKind, lastPass ? nextDummy : saturate(f), kColorKind, 0,
                        1);
                colorLineDuration = static_cast<int32_t>(minimum);
            }
        }
    }
    return true;
}
