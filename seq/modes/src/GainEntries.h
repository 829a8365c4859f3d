#pragma once

namespace vrk::seq {

// Depth between two points of a TGC curve, in microns: the B, Doppler and
// colour curves alike.
constexpr int kTgcPointMicrons = 335;

// The gain table's entries as the modes build on each other: the B mode's
// zone curves first, then the Doppler mode's four (the last zone's B curve,
// the Doppler curve, and each of them ending at the other's starting level);
// colour's follow those.
constexpr int kBZoneGainEntries = 10;
constexpr int kBGainEntry = kBZoneGainEntries;
constexpr int kDopplerGainEntry = kBGainEntry + 1;
constexpr int kBToDopplerGainEntry = kBGainEntry + 2;
constexpr int kDopplerToBGainEntry = kBGainEntry + 3;
constexpr int kDopplerGainEntries = kBGainEntry + 4;
// The most points the Doppler gain curve holds.
constexpr int kMaxDopplerGainPoints = 510;

}  // namespace vrk::seq
