#include "FloatWorker.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>

#include "ConvState.h"
#include "FloatKernel.h"

namespace {

constexpr int32_t kMargin = 8;

// Truncation toward zero of a value that may lie outside int32 (results of
// client kernels on extreme images): saturate, and NaN gives 0.
int32_t truncateToInt32(float value) {
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= 2147483648.0f) {
        return INT32_MAX;
    }
    if (value <= -2147483648.0f) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(value);
}

// An integer plane's row: the results truncated toward zero between zero
// margins (the caller's area in slice mode holds whatever it held).
void writeIntegerPlaneRow(void* planeRow, const float* results, int32_t w) {
    int32_t* out = static_cast<int32_t*>(planeRow);
    for (int32_t i = 0; i < kMargin; ++i) {
        out[i] = 0;
        out[kMargin + w + i] = 0;
    }
    for (int32_t x = 0; x < w; ++x) {
        out[kMargin + x] = truncateToInt32(results[x]);
    }
}

// This filter's elements of one row block of the shared area: n filters'
// values per column, pixel-interleaved, or in runs of 16 per filter.
void writeAreaRow(float* block, const float* results, int32_t w, int32_t n, int32_t f, bool tiled) {
    for (int32_t k = 0; k < kMargin; ++k) {
        block[k * n + f] = 0.0f;
        block[(kMargin + w + k) * n + f] = 0.0f;
    }
    if (tiled) {
        for (int32_t x = 0; x < w; x += 4) {
            float* out = block + kMargin * n + (x - x % 16) * n + 16 * f + x % 16;
            for (int32_t i = 0; i < 4; ++i) {
                out[i] = results[x + i];
            }
        }
        return;
    }
    for (int32_t x = 0; x < w; ++x) {
        block[n * (kMargin + x) + f] = results[x];
    }
}

}  // namespace

int32_t Conv_float_worker(const ConvWorkDescriptor& d, float scale) {
    return vrk::conv::floatWorkerRows(d, scale, 0, d.rows);
}

int32_t vrk::conv::floatWorkerRows(const ConvWorkDescriptor& d, float scale, int32_t firstRow,
                                   int32_t endRow) {
    alignas(32) float layout[kExpandedKernelFloats];
    int32_t expandedSide = 0;
    if (Conv_expand_kernel(d.kernel, d.side, &expandedSide, layout) != 0) {
        std::printf("ILLEGAL SIZE = %d\n", d.side);
        return -1;
    }
    alignas(32) float centred[kExpandedSide * kExpandedSide];
    vrk::conv::centredKernelFromLayout(layout, centred);
    const ConvLibraryState& state = convState();
    const int32_t w = d.rowLength;
    const int32_t pitch = w + 2 * kMargin;
    // Workers run on the caller's thread too: no exception may leave them.
    const std::unique_ptr<float[]> results(new (std::nothrow) float[2 * static_cast<size_t>(w)]);
    if (!results) {
        return -1;
    }
    vrk::conv::FloatRowArgs args{layout, centred, d.side, d.stagedInput, 0,
                                 pitch,  w,       scale,  results.get()};
    const vrk::SimdLevel level = vrk::conv::convSimdLevel();
    const vrk::conv::FloatRowFunction row = vrk::conv::selectFloatRow(level);
    const vrk::conv::FloatRowPairFunction pair = vrk::conv::selectFloatRowPair(level);
    const bool floatPlanes = state.session.current.float_planes;
    const bool toPlane = (d.delivery & kDeliverPlane) != 0;
    auto planeRow = [&](int32_t y) {
        return static_cast<unsigned char*>(d.output) + static_cast<ptrdiff_t>(y) * pitch * 4;
    };
    // Float planes take their rows in place (only the margins are left to
    // write); otherwise the rows go through one of two result buffers.
    auto resultsOf = [&](int32_t y, int32_t buffer) {
        return toPlane && floatPlanes ? reinterpret_cast<float*>(planeRow(y)) + kMargin
                                      : results.get() + static_cast<ptrdiff_t>(buffer) * w;
    };
    auto deliver = [&](int32_t y, const float* rowResults) {
        if (toPlane && floatPlanes) {
            float* out = reinterpret_cast<float*>(planeRow(y));
            std::fill(out, out + kMargin, 0.0f);
            std::fill(out + kMargin + w, out + 2 * kMargin + w, 0.0f);
        } else if (toPlane) {
            writeIntegerPlaneRow(planeRow(y), rowResults, w);
        }
        if ((d.delivery & kDeliverArea) != 0) {
            float* block = d.area + static_cast<ptrdiff_t>(y) * d.filterCount * pitch;
            writeAreaRow(block, rowResults, w, d.filterCount, d.filterIndex, d.tiled);
        }
    };
    for (int32_t y = firstRow; y < endRow;) {
        args.firstRead = static_cast<ptrdiff_t>(y + 1) * pitch + state.columnOffset;
        args.results = resultsOf(y, 0);
        if (pair != nullptr && y + 1 < endRow) {
            float* second = resultsOf(y + 1, 1);
            pair(args, second);
            deliver(y, args.results);
            deliver(y + 1, second);
            y += 2;
        } else {
            row(args);
            deliver(y, args.results);
            ++y;
        }
    }
    return 0;
}

int32_t float_filter(const ConvWorkDescriptor* descriptor, int32_t firstRow, int32_t endRow) {
    const ConvSession& session = convState().session;
    const float scale = session.inputScale * session.kernelScale * 128.0f;
    return vrk::conv::floatWorkerRows(*descriptor, scale, firstRow, endRow) == 0 ? 0 : -1;
}
