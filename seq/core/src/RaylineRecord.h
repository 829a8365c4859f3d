#pragma once

#include <vrk_seq/RaylineParameterSet.h>

#include <array>
#include <memory>
#include <optional>

class FilterCompoundTable;
class Focus;
class GainTable;
class HardwareFIRFilter;

namespace vrk::seq {

// Every line time (B, colour, Doppler) is the line's longest receive plus
// its longest transmit time plus this margin, in ticks; the receive start
// delay is the line time without it.
constexpr int kLineTimeMarginTicks = 10;
// Ticks the receiver's focus FIFO gets beyond the load time its delays need
// (the focus's load FIFO value): the same on every kind of line.
constexpr int kFifoLoadMarginTicks = 10;
// A B line's acquisition is followed by these ticks; its tempo delay gives
// them back, so the line keeps its zone's timing.
constexpr int kBPostAcquisitionTicks = 20;
// The tail an acquisition window ends with, in ticks: the post-acquisition
// time of the custom line (after its extra depth), of the colour line, and of
// the M and Doppler lines (after the sample volume's start and the line
// time; for the Doppler line this is its slot).
constexpr int kAcquisitionTailTicks = 128;
// Line start codes: the first rayline of a B sequence (any other B line
// has 0), and a Doppler or CW line, first in its sequence or not.
constexpr int kBFirstLineStart = 1;
constexpr int kDopplerFirstLineStart = 3;
constexpr int kDopplerLineStart = 2;
// Processing paths of the board's receiver: B lines (the default), the RF
// path that RF, M, Doppler and CW lines take, and the colour path.
constexpr int kRfProcessingPath = 1;
constexpr int kColorProcessingPath = 2;
// Output limits, symmetric about 0, of colour lines and of Doppler and CW
// lines; every other line keeps the full 12-bit range.
constexpr int kColorOutputLimit = 50;
constexpr int kDopplerOutputLimit = 1000;
// Filter-compound entries sit at this address of the board's compound
// memory: a rayline names an entry by its table address plus this base.
constexpr int kCompoundMemoryBase = 0x10000;

// The MUX selection a rayline carries for the line after it: a focus's MUX
// channel and selection lists and the enable masks of channels 0-31 and
// 32-63.
struct MuxSelection {
    const int* channels = nullptr;
    const int* selections = nullptr;
    int maskLow = 0;
    int maskHigh = 0;
};

// The selection in the record form of the board: the 64-channel form (two
// bits a channel, both masks) or the 32-channel form (four 16-bit groups,
// the low mask).
void writeMux64(RaylineParameterSet& table, int line, const MuxSelection& mux, int channelCount);
void writeMux32(RaylineParameterSet& table, int line, const MuxSelection& mux, int channelCount);
void writeMux(RaylineParameterSet& table, int line, const MuxSelection& mux, int channelCount,
              bool sixtyFourChannels);
// The CW line's own selection on a 64-channel board: each selection twice.
void writeCwMux64(RaylineParameterSet& table, int line, const MuxSelection& mux, int channelCount);

// The named fields of one rayline record before they are written. It starts
// with the values every line of every sequencer writes unless its writer
// says otherwise (the board's fixed fields, no filters, full output range,
// the frame-number wrap), so a writer states only what its kind of line
// changes. A field never set is not written at all.
class RaylineRecord {
  public:
    RaylineRecord();

    void set(raylineParam field, int value);
    // The line's duration and the set-up time of the next line that goes
    // with it.
    void setDuration(int ticks);
    // The receive focus entry at its table address.
    void setFocus(const Focus& focus, int address);
    void setGain(const GainTable& gains, int entry);
    void setCompound(const FilterCompoundTable& compounds, int entry);
    // Address, length code, shift and decimation code of one filter of FIR
    // banks A to C; a bank without that filter, and bank D, give zeros.
    void setFirFilters(const std::unique_ptr<HardwareFIRFilter> (&banks)[3], int filter);
    // The MLA beam masks: all four beams for one line, else two lines of
    // two beams.
    void setMlaMasks(int mlaCount);

    // Writes every field set, in the order of the field names, the next-shoot
    // address last.
    void write(RaylineParameterSet& table, int line) const;

  private:
    std::array<std::optional<int>, mlaMaskB + 1> m_values;
};

}  // namespace vrk::seq
