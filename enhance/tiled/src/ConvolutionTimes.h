#pragma once

#include <chrono>
#include <cstdint>

namespace vrk::qz {

// What a tile worker convolves in one session, by the first kernel id of
// its filter object.
enum class ConvolutionStage : int32_t { Orientation, Averaging, Enhancement, WDiscs };
constexpr int32_t kConvolutionStages = 4;

ConvolutionStage convolutionStageOfId(int32_t firstId);

// How long the tile workers held the convolution lock, by stage, since the
// last reset. Sessions run one after the other under the lock, so a
// restore's held time over its elapsed time is the share of the restore that
// waits on the convolution library alone, whatever the other workers do
// meanwhile.
struct ConvolutionTimes {
    std::chrono::nanoseconds held[kConvolutionStages]{};
    int64_t sessions[kConvolutionStages]{};

    std::chrono::nanoseconds total() const;
};

ConvolutionTimes convolutionTimes();
void resetConvolutionTimes();
// Counts one session of stage that held the lock for the given time.
void addConvolutionTime(ConvolutionStage stage, std::chrono::nanoseconds held);

}  // namespace vrk::qz
