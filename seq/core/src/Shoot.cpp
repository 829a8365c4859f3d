/*
 * Builds one shoot's transmit record inside a caller's int table, in the word layout of the static
 * firmware id shared by every Shoot. create and createCW check the request with recordProblem,
 * compute focusing delays through TimeDelays and map delay entries onto the 128 channels. They
 * then write pulse masks at the record's start and store per-channel values as bit planes after
 * them; createCW on firmware 1 and 3 stops at an idle record. A record is 2 × maskWords mask words
 * followed by groups × planes plane words.
 */
#include <vrk_seq/Shoot.h>
#include <vrk_seq/TimeDelays.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "LineKindsAndBoardLimits.h"

// 0 matches no layout, so until setTxFirmwareId picks 1 to 4, getSize returns 0 and every record
// is refused.
int32_t Shoot::m_txFirmwareID = 0;

namespace {

using vrk::seq::kSampleClock;

constexpr int kChannels = 128;
constexpr int kGroupChannels = 32;
// Bits of a pulse mask on the firmware that keeps three words per mask.
constexpr int kPulseMaskBits = 96;
constexpr int kNoElement = -1;

// Entry layout of one transmit master firmware.
struct Layout {
    // Always 2 × maskWords + groups × planes; e.g. firmware 3: 2 × 3 + 4 × 12 = 54.
    int words;
    int maskWords;  // per mask: 1 (firmware 2) or 3
    int groups;     // groups of 32 channel values
    int planes;     // bit planes per group
    int osr;        // delay oversampling
    // create cuts larger half apertures to this and writes the cut value back.
    int apertureCap;
};

// Unknown ids return false and leave layout unset.
bool layoutOf(int firmware, Layout& layout) {
    switch (firmware) {
        case 1:
            layout = {30, 3, 2, 12, 1, 32};
            return true;
        case 2:
            layout = {36, 1, 2, 17, 1, 32};
            return true;
        case 3:
            layout = {54, 3, 4, 12, 2, 64};
            return true;
        case 4:
            layout = {78, 3, 4, 18, 2, 64};
            return true;
        default:
            return false;
    }
}

// Channel of value c (0 .. 31) of group g on the four-group firmware:
// neighbouring values alternate between the lower and the upper 64 channels.
int groupChannel(int group, int c) {
    // Group 0 covers channels 16–31 and 80–95, group 1 48–63 and 112–127, group 2 0–15 and 64–79,
    // group 3 32–47 and 96–111; e.g. group 0, c = 3 gives 64 + 16 + 1 = 81.
    static constexpr int kBase[4] = {16, 48, 0, 32};
    return (c % 2 == 0 ? 0 : 64) + kBase[group] + c / 2;
}

// Half period of the transmit frequency in ticks of osr x 40 MHz, rounded;
// 0 for frequency 0. -1 when the frequency gives no period (below 10 Hz, or negative).
int halfPeriod(int frequency, int osr) {
    if (frequency == 0) {
        return 0;
    }
    if (frequency < 10) {
        return -1;
    }
    // q is the half period in tenths of a tick; with the 40 MHz clock, 3 MHz at osr 1 gives q =
    // 40,000,000 / 600,000 = 66, rounded to 7.
    const int q = (osr * kSampleClock) / (2 * (frequency / 10));
    return q / 10 + (q % 10 >= 5 ? 1 : 0);
}

size_t pulseLength(const shootInfo& info) {
    return strnlen(info.pulseCode, sizeof(info.pulseCode));
}

// Writes channel values as bit planes: word j of a group holds, in bit c,
// bit j of value c.
void storePlanes(int* entry, int firstWord, const std::array<uint32_t, kChannels>& values,
                 int groups, int planes) {
    for (int g = 0; g < groups; ++g) {
        for (int j = 0; j < planes; ++j) {
            uint32_t word = 0;
            for (int c = 0; c < kGroupChannels; ++c) {
                // Bits at or above planes are dropped; e.g. value 5 at c = 3 sets bit 3 of planes
                // 0 and 2.
                word |= ((values[g * kGroupChannels + c] >> j) & 1u) << c;
            }
            entry[firstWord + g * planes + j] = static_cast<int>(word);
        }
    }
}

// Sets the pulse bits: '+' sets the position's bit in the positive mask,
// '-' clears it in the negative mask; every character takes `repeat`
// positions. A one-word mask wraps within its word.
void writePulseMasks(int* entry, const Layout& layout, const char* code, size_t length,
                     int repeat) {
    // Characters other than '+' and '-' still take their positions but leave both masks at these
    // defaults.
    std::fill(entry, entry + layout.maskWords, 0);
    std::fill(entry + layout.maskWords, entry + 2 * layout.maskWords,
              static_cast<int>(0xFFFFFFFFu));
    int position = 0;
    for (size_t i = 0; i < length; ++i) {
        for (int r = 0; r < repeat; ++r) {
            // Three-word masks rely on recordProblem's 96-position cap to keep word within 0 to 2;
            // e.g. "+-" with repeat 2 sets positive bits 0 and 1 and clears negative bits 2 and 3.
            const int word = layout.maskWords == 1 ? 0 : position / 32;
            const uint32_t bit = 1u << (position % 32);
            if (code[i] == '+') {
                entry[word] = static_cast<int>(static_cast<uint32_t>(entry[word]) | bit);
            } else if (code[i] == '-') {
                int& negative = entry[layout.maskWords + word];
                negative = static_cast<int>(static_cast<uint32_t>(negative) & ~bit);
            }
            ++position;
        }
    }
}

// Element entry of the delay table per channel, from the aperture around
// centre element E of half aperture a.
std::array<int, kChannels> mapAperture(int centre, int aperture) {
    std::array<int, kChannels> map;
    map.fill(kNoElement);
    if (aperture == 0) {
        if (centre >= 0 && centre < kChannels) {
            map[centre] = 0;
        }
        return map;
    }
    const int first = centre - aperture + 1;
    // Clipped channels keep entries counted from first; e.g. centre 2, aperture 4: first = −1, so
    // channels 0 to 6 take entries 1 to 7.
    for (int ch = std::max(first, 0); ch <= centre + aperture && ch < kChannels; ++ch) {
        map[ch] = ch - first;
    }
    return map;
}

// Elements wrap over the probe's W transmit channels; elements outside the
// array drive nothing.
std::array<int, kChannels> mapOverChannels(int centre, int aperture, int elements, int width) {
    std::array<int, kChannels> map;
    map.fill(kNoElement);
    // A later entry on the same channel overwrites an earlier one; e.g. width 64, 100 elements,
    // centre 70, aperture 4: elements 67 to 74 take channels 3 to 10, entries 0 to 7.
    for (int i = 0; i < 2 * aperture; ++i) {
        const int e = centre - aperture + 1 + i;
        if (e >= 0 && e < elements && e % width < kChannels) {
            map[e % width] = i;
        }
    }
    return map;
}

}  // namespace

Shoot::Shoot(const QelProbe* probe, int type) : m_probe(probe), m_type(type) {}

int Shoot::getSize() {
    Layout layout;
    return layoutOf(m_txFirmwareID, layout) ? layout.words : 0;
}

void Shoot::setTxFirmwareId(int id) {
    m_txFirmwareID = id;
}

const char* Shoot::recordProblem(const shootInfo& info, bool cw) {
    Layout layout;
    if (!layoutOf(m_txFirmwareID, layout)) {
        return "unknown transmit firmware";
    }
    if (info.aperture < 0) {
        return "aperture below 0";
    }
    if (cw) {
        if (info.aperture > kMaxCwAperture) {
            return "aperture beyond the widest continuous wave";
        }
        if (info.frequency <= 0 || kSampleClock / info.frequency < 1) {
            return "frequency outside 1 Hz to 40 MHz";
        }
        return nullptr;
    }
    const int h = halfPeriod(info.frequency, layout.osr);
    // The period code of firmware 2 and 4 needs a period of at least one tick.
    const bool periodCoded = m_txFirmwareID == 2 || m_txFirmwareID == 4;
    if (h < 0 || (periodCoded && h < 1)) {
        return "frequency gives no pulse period the firmware can form";
    }
    // Without a period code each pulse character spans h positions, with one it spans 1 or 2 as in
    // create; frequency 0 on firmware 1 or 3 gives h = 0 and a pulse of no positions.
    const int repeat = !periodCoded ? h : (h <= 16 ? 1 : 2);
    // Firmware 2's one-word mask wraps instead of being checked; e.g. firmware 1 at h = 4 allows
    // 24 characters and refuses 25.
    if (layout.maskWords > 1 &&
        pulseLength(info) * static_cast<size_t>(repeat) > static_cast<size_t>(kPulseMaskBits)) {
        return "pulse code at this frequency longer than the pulse masks";
    }
    return nullptr;
}

bool Shoot::create(int* table, int offset, shootInfo* info) {
    Layout layout;
    if (m_probe == nullptr || table == nullptr || info == nullptr || offset < 0 ||
        recordProblem(*info, false) != nullptr || !layoutOf(m_txFirmwareID, layout)) {
        return false;
    }
    const int firmware = m_txFirmwareID;
    const bool periodCoded = firmware == 2 || firmware == 4;
    const int h = halfPeriod(info->frequency, layout.osr);
    int periodCode = 0;
    int repeat = h;
    if (periodCoded) {
        // The code stays within 0 to 15: h ≤ 16 gives h − 1, while longer half periods are halved
        // with repeat 2 and capped; e.g. h = 20 gives 9, h = 40 gives 15.
        if (h <= 16) {
            periodCode = h - 1;
            repeat = 1;
        } else {
            periodCode = h / 2 > 16 ? 15 : h / 2 - 1;
            repeat = 2;
        }
    }
    const size_t length = pulseLength(*info);

    // centerElement counts tenths: centre is the whole element plus pinOffset, and TimeDelays gets
    // the same position in tenths.
    const int centre = m_probe->pinOffset + info->centerElement / 10;
    if (TimeDelays::m_tdFileStorage != nullptr) {
        std::fputs("****TRANSMIT****\n", TimeDelays::m_tdFileStorage);
    }
    m_adjustedDelay = info->adjustedDelay;
    const int aperture = std::min(info->aperture, layout.apertureCap);

    TimeDelays delays(m_probe);
    delays.create(info->centerElement + 10 * m_probe->pinOffset, info->focusDistance, info->angle,
                  aperture, info->soundSpeed, layout.osr, info->customDelays, info->zeroDelayPairs);
    delays.offsetDelays(delays.getMinDelay());
    const int* delay = delays.getDelays();
    // Dividing by osr gives sample-clock ticks; the duration is the pulse, length × h, plus the
    // spread of the delays.
    m_timeTillCenterAperture = aperture == 0 ? 0 : delays.getTimeTillCenterAperture() / layout.osr;
    m_shootDuration = static_cast<int>(length) * h / layout.osr +
                      (delays.getMaxDelay() - delays.getMinDelay()) / layout.osr;

    std::array<int, kChannels> map;
    // Probes with a transmit channel count wrap elements over those channels; otherwise channels
    // map one to one and a zero in elementEnables, indexed by channel, drops one.
    if (aperture > 0 && m_probe->txChannelCount > 0) {
        map = mapOverChannels(centre, aperture, m_probe->elements, m_probe->txChannelCount);
    } else {
        map = mapAperture(centre, aperture);
        if (aperture > 0 && info->elementEnables != nullptr) {
            for (int ch = 0; ch < std::min(m_probe->elements, kChannels); ++ch) {
                if (info->elementEnables[ch] == 0) {
                    map[ch] = kNoElement;
                }
            }
        }
    }
    // A delay wider than its field would spill into the enable bits, and cut
    // to the field it would fire its element at another time: such a record
    // is refused before anything of it is written.
    const uint32_t delayMask = firmware == 3 || firmware == 4 ? 0x7FFu : 0x3FFu;
    // Without a delay table, as for aperture 0, mapped channels fire at delay 0.
    auto delayOf = [&](int ch) {
        return delay != nullptr ? static_cast<uint32_t>(delay[map[ch]]) : 0u;
    };
    for (int ch = 0; ch < kChannels; ++ch) {
        if (map[ch] != kNoElement && (delayOf(ch) & ~delayMask) != 0) {
            return false;
        }
    }

    info->aperture = aperture;
    int* entry = table + offset;
    std::fill(entry, entry + layout.words, 0);
    writePulseMasks(entry, layout, info->pulseCode, length, repeat);

    std::array<uint32_t, kChannels> values{};
    // Slot c drives channel c, or channel c + 64 with the upper bit when c is unmapped; if both
    // are mapped, c wins.
    if (firmware == 1 || firmware == 2) {
        const uint32_t enable = firmware == 1 ? 1u << 10 : 1u << 14;
        const uint32_t upper = firmware == 1 ? 1u << 11 : 1u << 15;
        for (int c = 0; c < 64; ++c) {
            uint32_t v = 0;
            if (map[c] != kNoElement) {
                v = delayOf(c) | enable;
            } else if (map[c + 64] != kNoElement) {
                v = delayOf(c + 64) | enable | upper;
            }
            // Only enabled slots carry the period code, in bits 10 to 13.
            if (firmware == 2 && v != 0) {
                v += static_cast<uint32_t>(periodCode) << 10;
            }
            values[c] = v;
        }
    } else {
        const uint32_t enable = firmware == 3 ? 1u << 11 : 1u << 16;
        for (int g = 0; g < 4; ++g) {
            for (int c = 0; c < kGroupChannels; ++c) {
                const int ch = groupChannel(g, c);
                uint32_t v = map[ch] != kNoElement ? delayOf(ch) | enable : 0u;
                // The period code, in bits 11 to 15, goes into every value, unmapped channels
                // included.
                if (firmware == 4) {
                    v += static_cast<uint32_t>(periodCode & 31) << 11;
                }
                values[g * kGroupChannels + c] = v;
            }
        }
    }
    storePlanes(entry, 2 * layout.maskWords, values, layout.groups, layout.planes);
    return true;
}

bool Shoot::createCW(int* table, int offset, shootInfo* info) {
    Layout layout;
    if (m_probe == nullptr || table == nullptr || info == nullptr || offset < 0 ||
        recordProblem(*info, true) != nullptr || !layoutOf(m_txFirmwareID, layout)) {
        return false;
    }
    const int firmware = m_txFirmwareID;
    const int centre = m_probe->pinOffset + info->centerElement / 10;
    const int period = kSampleClock / info->frequency;
    m_shootDuration = static_cast<int>(pulseLength(*info)) * period;
    m_adjustedDelay = 0;

    TimeDelays delays(m_probe);
    delays.create(info->centerElement + 10 * m_probe->pinOffset, info->focusDistance, info->angle,
                  info->aperture, info->soundSpeed, 1, nullptr, 0);
    m_timeTillCenterAperture = -delays.getMinDelay();
    delays.offsetDelays(delays.getMinDelay());
    const int* delay = delays.getDelays();

    int* entry = table + offset;
    std::fill(entry, entry + layout.words, 0);
    // Firmware 1 and 3 get an idle record; info->aperture is left as given.
    if (firmware == 1 || firmware == 3) {
        // Idle: no pulse, every negative-mask bit high.
        std::fill(entry + 3, entry + 6, static_cast<int>(0xFFFFFFFFu));
        return true;
    }

    writePulseMasks(entry, layout, "+-", 2, 1);
    // The map and the delay table use the uncapped aperture; only the value written back is
    // limited to 32.
    const std::array<int, kChannels> map = mapAperture(centre, info->aperture);
    info->aperture = std::min(info->aperture, 32);
    const int longest = firmware == 2 ? 16 : 63;
    // With the 40 MHz clock, 5 MHz gives period 8 and code 7; 2 MHz on firmware 2 gives period 20,
    // beyond 16, so code 15.
    const int periodCode = period <= longest ? period - 1 : (firmware == 2 ? 15 : 63);
    auto phaseOf = [&](int ch) {
        const int d = delay != nullptr ? delay[map[ch]] : 0;
        // Phases wrap at 2 × (periodCode + 1); code 7 keeps them within 0 to 15.
        return static_cast<uint32_t>(d % (2 * (periodCode + 1)));
    };
    const uint32_t pc = static_cast<uint32_t>(periodCode);

    std::array<uint32_t, kChannels> values{};
    if (firmware == 2) {
        for (int c = 0; c < 64; ++c) {
            if (map[c] != kNoElement) {
                // Phase fills bits 6 to 11 and the period code bits 0 to 5; unmapped slots get
                // only the constant.
                values[c] = 0x14000u | (phaseOf(c) & 63u) << 6 | (pc & 63u);
            } else if (map[c + 64] != kNoElement) {
                values[c] = 0x1C000u | (phaseOf(c + 64) & 63u) << 6 | (pc & 63u);
            } else {
                values[c] = 0x10000u;
            }
        }
    } else {
        for (int g = 0; g < 4; ++g) {
            for (int c = 0; c < kGroupChannels; ++c) {
                const int ch = groupChannel(g, c);
                uint32_t v = 0x20000u;
                if (map[ch] != kNoElement) {
                    // Phase fills bits 7 to 13 and the period code bits 0 to 6; channels in the
                    // upper 64 add 0x4000.
                    v = (0x30000u + (ch >= 64 ? 0x4000u : 0u)) | (phaseOf(ch) & 127u) << 7 |
                        (pc & 127u);
                }
                values[g * kGroupChannels + c] = v;
            }
        }
    }
    storePlanes(entry, 2 * layout.maskWords, values, layout.groups, layout.planes);
    return true;
}
