#include "RaylineRecord.h"

#include <vrk_seq/FilterCompoundTable.h>
#include <vrk_seq/Focus.h>
#include <vrk_seq/GainTable.h>
#include <vrk_seq/HardwareFIRFilter.h>
#include <vrk_utils/FrameNumber.h>

#include "LineKindsAndBoardLimits.h"

namespace vrk::seq {

namespace {

// The part of a record that holds a named field: the line's duration and
// control in part 0, the next line's transmit in part 2, the rest in part 1.
int partOf(int field) {
    switch (field) {
        case lineControl:
        case lineDuration:
            return 0;
        case tempoBeforeShoot:
        case nextShootAddress:
            return 2;
        default:
            return 1;
    }
}

// Output limits of a line that keeps the full 12-bit signed range.
constexpr int kFullRangeMin = -2048;
constexpr int kFullRangeMax = 2047;
// The fields the board wants at a fixed value on every line.
constexpr int kFixed18Value = 16;
constexpr int kFixed43Value = 2;
constexpr int kFixed56Value = 1;
// MLA beam masks: every beam on one line, or beams split over two lines.
constexpr int kSingleLineBeams = 15;
constexpr int kFirstLineBeams = 12;
constexpr int kSecondLineBeams = 3;

}  // namespace

void writeMux64(RaylineParameterSet& table, int line, const MuxSelection& mux, int channelCount) {
    table.setRaylineSelMux64(line, mux.channels, mux.selections, mux.maskLow, mux.maskHigh,
                             kMux64SelectionBit, kMux64MaskBit, channelCount);
}

void writeMux32(RaylineParameterSet& table, int line, const MuxSelection& mux, int channelCount) {
    table.setRaylineSelMux(line, mux.channels, mux.selections, mux.maskLow, kMux32SelectionBit,
                           kMux32MaskBit, channelCount);
}

void writeMux(RaylineParameterSet& table, int line, const MuxSelection& mux, int channelCount,
              bool sixtyFourChannels) {
    if (sixtyFourChannels) {
        writeMux64(table, line, mux, channelCount);
    } else {
        writeMux32(table, line, mux, channelCount);
    }
}

void writeCwMux64(RaylineParameterSet& table, int line, const MuxSelection& mux, int channelCount) {
    table.setRaylineSelCwMux64(line, mux.channels, mux.selections, kMux64SelectionBit,
                               channelCount);
}

RaylineRecord::RaylineRecord() {
    for (raylineParam zero : {lineControl,   fixed4,
                              fixed15,       identicalLinesCode,
                              repeatLine,    fixed20,
                              dopplerLine,   compoundBeforeCompression,
                              hilbertPhase,  sampleClockDivider,
                              fixed41,       dataFormat,
                              fixed44,       cwLine,
                              tempoDelay,    postAcquisitionTime,
                              lineStartCode, fixed54,
                              frameTag,      processingPath,
                              rfDecimation,  interleaveGap}) {
        set(zero, 0);
    }
    for (int field = firAddressA; field <= firDecimationD; ++field) {
        set(static_cast<raylineParam>(field), 0);
    }
    set(fixed18, kFixed18Value);
    set(fixed43, kFixed43Value);
    set(fixed56, kFixed56Value);
    set(outputMin, kFullRangeMin);
    set(outputMax, kFullRangeMax);
    set(frameNumberWrap, kFrameNumberCount - 1);
}

void RaylineRecord::set(raylineParam field, int value) {
    // Like the table, a record has no field past the named ones.
    if (field >= 0 && static_cast<size_t>(field) < m_values.size()) {
        m_values[static_cast<size_t>(field)] = value;
    }
}

void RaylineRecord::setDuration(int ticks) {
    set(lineDuration, ticks);
    set(nextLineSetupTime, ticks - kLineSetupTicks);
}

void RaylineRecord::setFocus(const Focus& focus, int address) {
    set(focusAddress, address);
    set(focusRows, focus.getFocusSize() - 1);
    set(fifoLoadTime, focus.getLoadFifoValue() + kFifoLoadMarginTicks);
}

void RaylineRecord::setGain(const GainTable& gains, int entry) {
    set(tgcAddress, gains.getTGCBaseAddr(entry));
    set(tgcSize, gains.getTGCSize(entry));
}

void RaylineRecord::setCompound(const FilterCompoundTable& compounds, int entry) {
    set(compoundAddress, compounds.getFilterBaseAddr(entry) + kCompoundMemoryBase);
    set(compoundSize, compounds.getFilterSize(entry));
}

void RaylineRecord::setFirFilters(const std::unique_ptr<HardwareFIRFilter> (&banks)[3],
                                  int filter) {
    constexpr raylineParam kAddresses[] = {firAddressA, firAddressB, firAddressC};
    constexpr raylineParam kLengths[] = {firLengthA, firLengthB, firLengthC};
    constexpr raylineParam kShifts[] = {firShiftA, firShiftB, firShiftC};
    constexpr raylineParam kDecimations[] = {firDecimationA, firDecimationB, firDecimationC};
    for (int bank = 0; bank < 3; ++bank) {
        const HardwareFIRFilter* fir = banks[bank].get();
        // A filter the bank does not hold gives zeros: the bank's first
        // filter, the pass-through, not the all-ones fields of "none".
        const bool held = fir != nullptr && filter >= 0 && filter < fir->GetFilterCount();
        set(kAddresses[bank], held ? fir->GetBaseAddress(filter) : 0);
        set(kLengths[bank], held ? fir->GetLengthCode(filter) : 0);
        set(kShifts[bank], held ? fir->GetShift(filter) : 0);
        set(kDecimations[bank], held ? fir->GetDecimationCode(filter) : 0);
    }
}

void RaylineRecord::setMlaMasks(int mlaCount) {
    set(mlaMaskA, mlaCount <= 1 ? kSingleLineBeams : kFirstLineBeams);
    set(mlaMaskB, mlaCount <= 1 ? 0 : kSecondLineBeams);
}

void RaylineRecord::write(RaylineParameterSet& table, int line) const {
    // The order matters where fields share bits: on the wide record the MLA
    // masks run into the first bits of part 2, the next-shoot address. The
    // address goes in after them, so that the board fires the transmit the
    // record names; writers that leave it unset write it later, with the
    // line that follows.
    for (size_t field = 0; field < m_values.size(); ++field) {
        if (m_values[field] && field != nextShootAddress) {
            const auto name = static_cast<raylineParam>(field);
            table.setRaylineParameter(line, partOf(name), name, *m_values[field]);
        }
    }
    if (m_values[nextShootAddress]) {
        table.setRaylineParameter(line, partOf(nextShootAddress), nextShootAddress,
                                  *m_values[nextShootAddress]);
    }
}

}  // namespace vrk::seq
