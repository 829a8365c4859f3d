#pragma once

#include <cstdint>

#include "LineKindsAndBoardLimits.h"

// The ranges a host's named variables must keep so that one value cannot
// make an update build tables the board could never run, or run away in
// time and memory while trying.
namespace vrk::seq {

// Line centres are placed in tenths of an element: more lines than ten per
// element repeat the same centres and only multiply the tables.
inline constexpr int64_t kLinesPerElement = 10;

// The deepest echo a line can receive, in microns: the round trip of the
// longest line at the sound speed in m/s (a tick is 25 ns, half of it each way).
inline constexpr int64_t maxDepthMicrons(int64_t soundVelocity) {
    return int64_t{kMaxLineTicks} * soundVelocity / 80;
}

// Sound velocities of the media a transducer can meet, in m/s: from air
// (about 340) to the fastest solids (about 12000). Tables are built over the
// depth a line reaches, which grows with the velocity, so a velocity beyond
// any medium only makes them run away.
inline constexpr int32_t kMinSoundVelocity = 300;
inline constexpr int32_t kMaxSoundVelocity = 12000;

// The gain table holds at most this many TGC points for one line; an
// offset of the gain curve beyond them only adds copies nobody plays.
inline constexpr int32_t kMaxGainCurveOffsetPoints = 2040;

}  // namespace vrk::seq
