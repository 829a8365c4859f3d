#include <vrk_seq/DynamicReceptionFunction.h>
#include <vrk_seq/Focus.h>
#include <vrk_seq/TimeDelays.h>
#include <vrk_utils/ByteOrder.h>
#include <vrk_utils/NumericGuards.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "RaylineRecord.h"

using vrk::saturateToInt;
using vrk::truncateToInt;

namespace {

constexpr int kHeaderRows = 10;
// Depth stepping ends after this row even when the focus is not reached.
constexpr int kLastSteppedRow = 521;
constexpr int kNoChannel = -1;
// Words of a focus record; its first word identifies it.
constexpr int kRecordWords = Focus::kRecordBytes / 4;
constexpr int32_t kRecordMark = 2;
constexpr int kRowWords = Focus::kRows * Focus::kWordsPerRow;
static_assert(kRecordWords == 5 + 3 * Focus::kChannels + 2 * kRowWords);
// The header gives every channel's coarse start delay (a quarter of it) one
// bit in each of ten rows.
constexpr int kCoarseStartDelayBits = 10;
constexpr int64_t kMaxStartDelay = (int64_t{1} << kCoarseStartDelayBits) * 4 - 1;
// The rayline's focus FIFO load time, nine bits on every board, holds the
// load FIFO value plus its margin.
constexpr int kFifoLoadTimeBits = 9;
constexpr int64_t kMaxLoadFifoValue =
    (int64_t{1} << kFifoLoadTimeBits) - 1 - vrk::seq::kFifoLoadMarginTicks;

// 40 MHz sample periods of depth step s: 20 steps of 1, 20 of 2, then 30
// each of 4, 8, 16, 32 and 64, then 128.
int stepSamples(int step) {
    if (step < 20) {
        return 1;
    }
    if (step < 40) {
        return 2;
    }
    const int segment = (step - 40) / 30;
    return segment < 5 ? 4 << segment : 128;
}

void setBit(int32_t* bits, int row, int channel) {
    if (row < 0 || row >= Focus::kRows || channel < 0 || channel >= Focus::kChannels) {
        return;
    }
    int32_t& word = bits[row * Focus::kWordsPerRow + channel / 32];
    word = static_cast<int32_t>(static_cast<uint32_t>(word) | 1u << (channel % 32));
}

}  // namespace

Focus::Focus(const QelProbe* probe, int type, int receiveSpeedType)
    : m_probe(probe), m_type(type), m_receiveSpeedType(receiveSpeedType) {}

void Focus::initializeDataStructure() {
    std::fill(std::begin(m_delayData), std::end(m_delayData), 0);
    std::fill(std::begin(m_weightData), std::end(m_weightData), 0);
}

void Focus::calcApertureWeights(int* weights, int halfAperture, int aperture) {
    for (int j = 0; j < halfAperture; ++j) {
        int w = 0;
        if (j == aperture - 1) {
            w = 4;
        } else if (j == aperture - 2) {
            w = 6;
        } else if (j == aperture - 3) {
            w = 7;
        } else if (j <= aperture - 4) {
            w = 8;
        }
        weights[halfAperture + j] = w;
        weights[halfAperture - 1 - j] = w;
    }
}

int Focus::increaseWeight(int weight) {
    switch (weight) {
        case 0:
            return 4;
        case 4:
            return 6;
        case 6:
            return 7;
        default:
            return 8;
    }
}

void Focus::setDataStructure(int* bits, int channelIndex, int row) {
    if (channelIndex < 0 || channelIndex >= kChannels) {
        return;
    }
    setBit(bits, row, m_muxId[channelIndex]);
}

void Focus::setDataStructure(int row, const char* delayBits, const char* weightBits, int channels) {
    for (int b = 0; b < std::min(channels, kChannels); ++b) {
        if (delayBits != nullptr && std::strlen(delayBits) > static_cast<size_t>(b) &&
            delayBits[b] == '1') {
            setBit(m_delayData, row, b);
        }
        if (weightBits != nullptr && std::strlen(weightBits) > static_cast<size_t>(b) &&
            weightBits[b] == '1') {
            setBit(m_weightData, row, b);
        }
    }
}

void Focus::calcApertureWeights2(int* weights, int halfAperture, int aperture) {
    const int m = std::min(halfAperture, aperture);
    if (weights == nullptr || halfAperture > 64 || m < 1) {
        return;
    }
    const double pi = std::numbers::pi;
    const double span = 2 * m - 1;
    for (int i = 0; i < 2 * m; ++i) {
        const double value = 8.0 * (0.42 - 0.5 * std::cos(2.0 * pi * i / span) +
                                    0.08 * std::cos(4.0 * pi * i / span));
        int w = 8;
        if (value < 2.0) {
            w = 0;
        } else if (value < 5.0) {
            w = 4;
        } else if (value < 6.5) {
            w = 6;
        } else if (value < 7.5) {
            w = 7;
        }
        weights[halfAperture - m + i] = w;
    }
}

bool Focus::createMUXOnly(focusInfo* info) {
    if (m_probe == nullptr || info == nullptr || info->channels < 1 || info->channels > kChannels) {
        return false;
    }
    const int64_t nc = info->channels;
    const int64_t centre = m_probe->pinOffset + info->centerElement / 10;
    const int64_t shift = info->halfApertureShift;
    const int banks = m_probe->muxBankCount;
    for (int64_t i = 0; i < nc; ++i) {
        const int64_t offset =
            i < nc / 2 ? -((nc - 1) / 2) - shift * (nc / 2) : shift * (nc / 2) - (nc - 1) / 2;
        const int64_t element = centre + i + offset;
        m_elementId[i] = saturateToInt(element);
        // An element below 0 is carried as if raised by whole channel counts.
        const int64_t e = element >= 0 ? element : (element % nc + nc) % nc;
        m_muxId[i] = static_cast<int32_t>(e % nc);
        m_muxSelection[i] = saturateToInt(banks > 0 ? (e / nc) % banks : e / 32);
    }
    return true;
}

bool Focus::create(focusInfo* info) {
    if (m_probe == nullptr || info == nullptr || info->channels < 1 || info->channels > kChannels) {
        return false;
    }
    if (TimeDelays::m_tdFileStorage != nullptr) {
        std::fputs("****RECEIVE****\n", TimeDelays::m_tdFileStorage);
    }
    createMUXOnly(info);

    const DynamicReceptionFunction* curve = info->apertureCurve;
    // Aperture at a depth: one curve value per 100 microns, the last beyond
    // its end; an empty curve opens no aperture.
    auto apertureAt = [&](double depth) {
        if (curve == nullptr) {
            return info->aperture;
        }
        if (curve->GetSize() == 0) {
            return 0;
        }
        return curve->GetValue(
            std::min(std::max(truncateToInt(depth * 0.01), 0), curve->GetSize() - 1));
    };
    const int n = std::max(
        1, curve != nullptr ? curve->GetMaxToDistance(info->focusDistance) : info->aperture);
    if (n > kMaxAperture) {
        return false;
    }
    // The start delays are differences of the custom delays, and their sums
    // and spreads are taken in 32 bits: delays far beyond any echo time are
    // refused before they could overflow.
    if (info->customDelays != nullptr &&
        std::any_of(info->customDelays, info->customDelays + 2 * static_cast<size_t>(n),
                    [](int32_t d) { return d < -kMaxCustomDelay || d > kMaxCustomDelay; })) {
        return false;
    }
    const int nc = info->channels;
    const int centre = m_probe->pinOffset + info->centerElement / 10;
    const int centreTenths = info->centerElement + 10 * m_probe->pinOffset;
    const int soundSpeed = info->soundSpeed;

    // Channel index receiving each aperture entry (the last one that carries it).
    std::vector<int> channelOf(2 * static_cast<size_t>(n), kNoChannel);
    for (int j = 0; j < 2 * n; ++j) {
        const int64_t element = int64_t{centre} - n + 1 + j;
        for (int i = 0; i < nc; ++i) {
            if (m_elementId[i] == element) {
                channelOf[j] = i;
            }
        }
    }

    initializeDataStructure();
    std::vector<int> target(2 * static_cast<size_t>(n), 0);
    std::vector<int> weight(2 * static_cast<size_t>(n), 0);
    std::vector<int> running(2 * static_cast<size_t>(n), 0);
    std::vector<int> start(2 * static_cast<size_t>(n), 0);

    int64_t samples = 0;
    int steps = 0;
    for (int step = 0;; ++step) {
        const int row = kHeaderRows + step;
        samples += stepSamples(step);
        const double depth = samples * soundSpeed * 0.0125;
        calcApertureWeights(target.data(), n, apertureAt(depth));

        TimeDelays delays(m_probe);
        delays.create(centreTenths, truncateToInt(depth), info->angle, n, soundSpeed, 4,
                      info->customDelays, 0);
        const int* ideal = delays.getDelays();
        if (ideal != nullptr) {
            delays.offsetDelays(ideal[n - 1]);
        }

        for (int j = 0; j < 2 * n; ++j) {
            const int idealDelay = ideal != nullptr ? ideal[j] : 0;
            bool weightChanged = false;
            bool delayChanged = false;
            if (target[j] == 0) {
                weight[j] = 0;
                running[j] = 0;
            } else if (weight[j] == 0) {
                running[j] = idealDelay;
                start[j] = idealDelay;
                weight[j] = 4;
                weightChanged = true;
            } else {
                if (target[j] != weight[j]) {
                    weight[j] = increaseWeight(weight[j]);
                    weightChanged = true;
                }
                if (running[j] < idealDelay) {
                    ++running[j];
                    delayChanged = true;
                }
            }
            if (channelOf[j] != kNoChannel) {
                if (!delayChanged) {
                    setDataStructure(m_delayData, channelOf[j], row);
                }
                if (weightChanged) {
                    setDataStructure(m_weightData, channelOf[j], row);
                }
            }
        }
        steps = step + 1;
        if (depth >= info->focusDistance || row >= kLastSteppedRow) {
            break;
        }
    }

    // Start delays relative to the earliest channel, which starts at 8.
    // Delays of a probe far wider than any real one saturate; their spread
    // and sums are taken in 64 bits so that they stay defined.
    const auto [low, high] = std::minmax_element(start.begin(), start.end());
    const int64_t minimum = *low;
    const int64_t latestStart = *high - minimum + 8;
    // A spread the board cannot hold would be cut to its fields: the FIFO
    // load time, or the coarse start delays of the header, would wrap.
    if (latestStart > kMaxStartDelay || latestStart / 4 > kMaxLoadFifoValue) {
        return false;
    }
    m_loadFifoValue = saturateToInt(latestStart / 4);
    for (int& s : start) {
        s = saturateToInt(s - minimum + 8);
    }
    m_timeTillCenterAperture = saturateToInt((int64_t{start[n - 1]} + start[n]) / 8);

    for (int j = 0; j < 2 * n; ++j) {
        if (channelOf[j] == kNoChannel) {
            continue;
        }
        const int coarse = start[j] / 4;
        const int fine = start[j] % 4;
        for (int b = 0; b < kCoarseStartDelayBits; ++b) {
            if ((coarse >> (kCoarseStartDelayBits - 1 - b)) & 1) {
                setDataStructure(m_delayData, channelOf[j], b);
            }
        }
        if (fine & 2) {
            setDataStructure(m_weightData, channelOf[j], 8);
        }
        if (fine & 1) {
            setDataStructure(m_weightData, channelOf[j], 9);
        }
    }
    // Rows past the stored ones are not loaded, so the entry does not claim them.
    m_focusSize = std::min(steps + kHeaderRows, kRows);
    return true;
}

bool Focus::createCW(focusInfo* info) {
    if (info == nullptr || info->aperture > kMaxAperture || !createMUXOnly(info)) {
        return false;
    }
    initializeDataStructure();
    // Sound speed 4 at osr 1 makes every delay ten times a path difference in microns.
    TimeDelays delays(m_probe);
    delays.create(info->centerElement + 10 * m_probe->pinOffset, info->focusDistance, info->angle,
                  info->aperture, 4, 1, nullptr, 0);
    const int* values = delays.getDelays();
    const int count = 2 * info->aperture;
    if (values != nullptr && count > 0) {
        delays.zeroBase(std::min(0, *std::min_element(values, values + count)));
        if (info->customDelays != nullptr) {
            std::copy(values, values + count, info->customDelays);
        }
    }
    m_timeTillCenterAperture = 0;
    m_focusSize = 0;
    m_loadFifoValue = 0;
    return true;
}

bool Focus::createNoFocus(focusInfo* info) {
    if (!createMUXOnly(info)) {
        return false;
    }
    initializeDataStructure();
    const int nc = info->channels;
    const std::string all(nc, '1');
    // Coarse start delay 2, fine 0, for every channel.
    setDataStructure(8, all.c_str(), "", nc);
    for (int row = kHeaderRows; row < 138; ++row) {
        setDataStructure(row, all.c_str(), all.c_str(), nc);
    }
    m_focusSize = 138;
    m_loadFifoValue = 450;
    m_timeTillCenterAperture = 5;
    return true;
}

bool Focus::create(FILE* file) {
    if (file == nullptr) {
        return false;
    }
    std::vector<unsigned char> bytes(kRecordBytes);
    if (std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
        return false;
    }
    std::vector<int32_t> words(kRecordWords);
    for (int i = 0; i < kRecordWords; ++i) {
        words[i] = static_cast<int32_t>(vrk::readLE32(&bytes[4 * static_cast<size_t>(i)]));
    }
    // Word 1 is not defined; the focus size must name stored rows only, and
    // the load FIFO value must fit the rayline.
    if (words[0] != kRecordMark || words[3] < 0 || words[3] > kRows || words[2] < 0 ||
        words[2] > kMaxLoadFifoValue) {
        return false;
    }
    m_loadFifoValue = words[2];
    m_focusSize = words[3];
    m_timeTillCenterAperture = words[4];
    auto next = words.begin() + 5;
    std::copy_n(next, kChannels, m_muxId);
    next += kChannels;
    std::copy_n(next, kChannels, m_muxSelection);
    next += kChannels;
    std::copy_n(next, kChannels, m_elementId);
    next += kChannels;
    std::copy_n(next, kRowWords, m_delayData);
    next += kRowWords;
    std::copy_n(next, kRowWords, m_weightData);
    return true;
}

int Focus::writeData(FILE* file) const {
    if (file == nullptr) {
        return 0;
    }
    std::vector<int32_t> words;
    words.reserve(kRecordWords);
    words.insert(words.end(),
                 {kRecordMark, 0, m_loadFifoValue, m_focusSize, m_timeTillCenterAperture});
    words.insert(words.end(), std::begin(m_muxId), std::end(m_muxId));
    words.insert(words.end(), std::begin(m_muxSelection), std::end(m_muxSelection));
    words.insert(words.end(), std::begin(m_elementId), std::end(m_elementId));
    words.insert(words.end(), std::begin(m_delayData), std::end(m_delayData));
    words.insert(words.end(), std::begin(m_weightData), std::end(m_weightData));

    std::vector<unsigned char> bytes(kRecordBytes);
    for (int i = 0; i < kRecordWords; ++i) {
        vrk::writeLE32(&bytes[4 * static_cast<size_t>(i)], static_cast<uint32_t>(words[i]));
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
        return 0;
    }
    return kRecordBytes;
}
