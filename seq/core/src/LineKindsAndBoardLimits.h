#pragma once

namespace vrk::seq {

// The kind of a rayline, as the sequencers pass it between the lines they
// chain: it picks the line's receive settings and its data block. The
// colour kind, 1, is SequencerColor::kColorKind, where the colour family
// and its tests see it.
constexpr int kBKind = 0;
constexpr int kMKind = 2;
constexpr int kDopplerKind = 3;
constexpr int kRfKind = 4;
// A line that transmits and receives nothing: it only spends time.
constexpr int kBlankKind = 7;

// Data formats of an imaging-mode line: 8-bit or 16-bit samples.
constexpr int kEightBitData = 2;
constexpr int kSixteenBitData = 3;

// The board's sample clock in Hz: every line time is counted in its 25 ns
// ticks, and a sampling frequency is a divider of it.
constexpr int kSampleClock = 40000000;
// The longest line a rayline's duration field can hold, in ticks.
constexpr int kMaxLineTicks = 65535;
// The rayline memory's records: a sequence of more lines cannot be loaded.
constexpr int kMaxRaylines = 8192;
// Ticks the board needs before a line starts to set up the next one: the
// rayline's next-line set-up time is the line's duration less these.
constexpr int kLineSetupTicks = 250;

// Where the MUX selection and channel masks start in a rayline record, in
// bits: the 64-channel board's form (two bits a channel, two 32-bit masks)
// and the 32-channel form (four 16-bit groups, one 32-bit mask).
constexpr int kMux64SelectionBit = 302;
constexpr int kMux64MaskBit = 462;
constexpr int kMux32SelectionBit = 299;
constexpr int kMux32MaskBit = 390;

}  // namespace vrk::seq
