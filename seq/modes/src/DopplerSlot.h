#pragma once

namespace vrk::seq {

// A Doppler line that shares its period with B lines runs this many ticks
// past its slot before the next line may start; a period or a split line
// shorter than the slot plus these holds no Doppler line.
constexpr int kDopplerSlotTailTicks = 650;

}  // namespace vrk::seq
