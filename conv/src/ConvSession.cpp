#include <qzqavconv/ConvControl.h>
#include <qzqavconv/ConvSession.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "AlignedBuffer.h"
#include "ConvState.h"
#include "ConvWorkDescriptor.h"
#include "FloatBatch.h"
#include "FloatKernel.h"
#include "InputStaging.h"
#include "IntegerBatch.h"
#include "IntegerPath.h"
#include "ResultCopyOut.h"

namespace {

constexpr const char* kRoutine = "Conv_convolve";
constexpr int32_t kMargin = 8;
constexpr int32_t kTaps = 17;
constexpr int32_t kModeArea = 2;
constexpr int32_t kModeSlices = 3;

// The filter count, how many of them are computed, and the integer path's
// filter mask, from the count word.
struct FilterCount {
    int32_t n;
    int32_t m;
    int32_t mask;
};

FilterCount decodeCountWord(int32_t countWord) {
    if (countWord >= 0 && countWord <= 256) {
        return {countWord, countWord, 0};
    }
    const uint32_t word = static_cast<uint32_t>(countWord);
    const int32_t mask = countWord < 0 ? static_cast<int32_t>((word >> 16) & 0x7FFF) : 0;
    return {static_cast<int32_t>(word & 0xFF), static_cast<int32_t>((word >> 8) & 0xFF), mask};
}

// The kernels of the n filters of a request and what the kernel id says
// about the input and the output settings.
struct KernelChoice {
    const int16_t* kernels[kMaxFilters];
    int32_t sides[kMaxFilters];
    int32_t inputKind;  // 1 signed, 2 unsigned 16-bit samples
    int32_t group;
};

enum class Resolve { Ok, IllegalId, OutOfRange };

// Whether filter i of the request is computed on either path: the first m,
// or those the integer path's mask selects.
bool computedOnSomePath(const FilterCount& count, int32_t i) {
    return i < count.m || ((count.mask >> i) & 1) != 0;
}

Resolve resolveKernels(int32_t kernelId, const FilterCount& count, KernelChoice& choice) {
    const int32_t n = count.n;
    const ConvLibraryState& state = convState();
    const ActiveKernelSet* set = nullptr;
    int32_t cells = 0;
    switch (kernelId) {
        case 0:
        case 8:
            set = &state.orientation;
            cells = state.orientationCells;
            choice.group = kGroupOrientation;
            break;
        case 16:
            set = &state.averaging;
            cells = state.averagingCells;
            choice.group = kGroupAveraging;
            break;
        case 20:
        case 24:
            set = &state.enhancement;
            cells = state.enhancementCells;
            choice.group = kGroupEnhancement;
            break;
        default:
            if (kernelId < 64) {
                return Resolve::IllegalId;
            }
            choice.group = kGroupSlots;
            break;
    }
    if (set != nullptr) {
        choice.inputKind = (kernelId == 0 || kernelId == 20) ? 2 : 1;
        // Cells past those the selection filled hold kernels of another side:
        // no computed filter may reach them. Filters that only get a place
        // in the output (a count word asking for fewer than n) may.
        for (int32_t i = 0; i < n; ++i) {
            if (computedOnSomePath(count, i) && i >= cells) {
                return Resolve::OutOfRange;
            }
            choice.kernels[i] = i < cells ? set->cells[i] : nullptr;
            choice.sides[i] = set->side;
        }
    } else {
        choice.inputKind = kernelId >= 128 ? 2 : 1;
        const int32_t first = (kernelId & 63) >> 1;
        if (first + n > kKernelSlotCount) {
            return Resolve::OutOfRange;
        }
        for (int32_t i = 0; i < n; ++i) {
            choice.kernels[i] = state.slots[first + i].coefficients;
            choice.sides[i] = state.slots[first + i].side & 0xFFFF;
        }
    }
    for (int32_t i = 0; i < n; ++i) {
        if (computedOnSomePath(count, i) && choice.kernels[i] == nullptr) {
            return Resolve::OutOfRange;
        }
    }
    return Resolve::Ok;
}

size_t planeEntries(const ConvSession& session) {
    return static_cast<size_t>(session.rows) * static_cast<size_t>(session.rowLength + 2 * kMargin);
}

// A result plane of the library, kept from an earlier convolution where one
// of its size is. A plane that its filter will compute is left to the worker,
// which writes every entry or clears the margins it does not write; any
// other plane starts zeroed whole.
vrk::conv::AlignedPtr<float> newPlane(const ConvSession& session, bool computed) {
    const size_t bytes = planeEntries(session) * sizeof(float);
    vrk::conv::AlignedPtr<float> plane(static_cast<float*>(vrk::conv::takePlaneBlock(bytes)));
    if (plane && !computed) {
        std::memset(plane.get(), 0, bytes);
    }
    return plane;
}

// Drops the session's plane pointers without releasing them (their owner
// releases them: a failing call still holds its own).
void forgetOutputs(ConvSession& session) {
    for (int32_t i = 0; i < kMaxFilters; ++i) {
        session.outputs[i] = nullptr;
        session.readPositions[i] = nullptr;
    }
    session.outputCount = 0;
}

// Planes and prepared input that an earlier convolution left to the session.
void releaseHeld(ConvSession& session) {
    vrk::conv::returnPlaneBlock(session.pmaPaddedInput, session.pmaPaddedBytes);
    vrk::conv::returnPlaneBlock(session.pmaInterleavedInput, session.pmaInterleavedBytes);
    session.pmaPaddedInput = nullptr;
    session.pmaInterleavedInput = nullptr;
    if (session.ownsOutputs && !session.delivered) {
        for (int32_t i = 0; i < session.outputCount; ++i) {
            vrk::conv::returnPlaneBlock(session.outputs[i], session.outputBytes);
        }
    }
    forgetOutputs(session);
}

// The values of one filter's plane into its positions of the interleaved
// shared area (the integer path computes planes only).
void scatterToArea(const float* plane, float* area, const ConvSession& session, int32_t n,
                   int32_t f, bool tiled) {
    const int32_t w = session.rowLength;
    const int32_t pitch = w + 2 * kMargin;
    for (int32_t y = 0; y < session.rows; ++y) {
        const float* in = plane + static_cast<ptrdiff_t>(y) * pitch;
        float* block = area + static_cast<ptrdiff_t>(y) * n * pitch;
        for (int32_t k = 0; k < kMargin; ++k) {
            block[k * n + f] = 0.0f;
            block[(kMargin + w + k) * n + f] = 0.0f;
        }
        for (int32_t x = 0; x < w; ++x) {
            const ptrdiff_t at = tiled ? kMargin * n + (x - x % 16) * n + 16 * f + x % 16
                                       : static_cast<ptrdiff_t>(n) * (kMargin + x) + f;
            block[at] = in[kMargin + x];
        }
    }
}

// Everything one call of Conv_convolve owns until it returns. Its blocks go
// back to be kept for the next convolution of their size.
struct ConvolveCall {
    ConvolveCall() = default;
    ConvolveCall(const ConvolveCall&) = delete;
    ConvolveCall& operator=(const ConvolveCall&) = delete;
    ~ConvolveCall() {
        vrk::conv::returnPlaneBlock(staged.release(), stagedBytes);
        for (vrk::conv::AlignedPtr<float>& plane : scratchPlanes) {
            vrk::conv::returnPlaneBlock(plane.release(), scratchBytes);
        }
    }

    vrk::conv::AlignedPtr<float> staged;
    size_t stagedBytes = 0;
    vrk::conv::StagingJob staging{};                      // float path: filled with the workers
    std::vector<vrk::conv::AlignedPtr<float>> ownPlanes;  // planes handed to the session at the end
    std::vector<vrk::conv::AlignedPtr<float>> scratchPlanes;  // integer path, area mode
    size_t scratchBytes = 0;
    ConvWorkDescriptor descriptors[kMaxFilters];
};

// How one request is carried out, decided from the request and the library's
// state alone, before anything changes.
struct ConvolvePlan {
    ConvGroupMode current{};
    int32_t control = kControlPlain;  // scales and shift control of the integer path
    float inputScale = 1.0f;
    float kernelScale = 1.0f;
    // The path modes and the SIMD decision as this request found them: a
    // keyword given on another thread meanwhile is for the requests that
    // follow.
    vrk::conv::PathModes modes{};
    bool simdAvailable = false;
    bool integerPath = false;
    bool areaMode = false;  // results go to the client's area (area or slices mode)
    bool split = false;     // a single float filter computed in two halves of rows
    int32_t workers = 0;
    int32_t computed = 0;
    int32_t outputCount = 0;
};

enum class Plan { Ok, Refused, SizeNotImplemented };

Plan planConvolution(const ConvLibraryState& state, const ConvSession& session,
                     const FilterCount& count, const KernelChoice& choice, int32_t kernelId,
                     int32_t mode, void* const* outPtrs, ConvolvePlan& plan) {
    const vrk::conv::Switches switches = vrk::conv::switchesInEffect();
    plan.current = switches.groups[choice.group];
    plan.modes = switches.path;
    plan.simdAvailable = switches.simdAvailable;
    if (mode == kModeSlices) {
        plan.current.tiled = false;
    }
    bool splitAllowed = true;
    if (plan.modes.prescaledAveraging && count.n == 1 && kernelId < 64) {
        plan.control = kControlPrescaled;
        plan.inputScale = 0.25f;
        plan.kernelScale = state.pmkKernelFactor;
        splitAllowed = false;
    }
    plan.integerPath = plan.modes.integerPath && !(count.n == 1 && kernelId < 64 && splitAllowed);
    plan.areaMode = mode == kModeArea || mode == kModeSlices;

    const int32_t w = session.rowLength, h = session.rows;
    if (session.image == nullptr || h < 1 || w < 4 || w % (plan.integerPath ? 32 : 4) != 0) {
        return Plan::Refused;
    }
    if (mode == kModeArea && plan.current.tiled && w % 16 != 0) {
        return Plan::Refused;
    }
    if (plan.areaMode && session.area == nullptr) {
        return Plan::Refused;
    }
    if (!plan.areaMode && outPtrs != nullptr) {
        for (int32_t i = 0; i < count.n; ++i) {
            if (outPtrs[i] == nullptr) {
                return Plan::Refused;
            }
        }
    }
    if (!plan.integerPath &&
        (state.columnOffset < -(w + 2 * kMargin) || state.columnOffset > w + 2 * kMargin)) {
        return Plan::Refused;  // reads would leave the staged image
    }
    for (int32_t i = 0; i < count.n && plan.integerPath; ++i) {
        if (!vrk::conv::isIntegerPathSide(choice.sides[i])) {
            return Plan::SizeNotImplemented;
        }
    }
    plan.split = !plan.integerPath && count.n == 1 && splitAllowed;
    plan.workers = plan.split ? 2 : count.n;
    plan.computed = plan.split ? 2 : count.m;
    plan.outputCount = plan.split ? 1 : count.n;
    return Plan::Ok;
}

bool selectedForIntegerPath(const FilterCount& count, int32_t i) {
    return count.mask != 0 ? ((count.mask >> i) & 1) != 0 : i < count.m;
}

// Prepares the image for the plan's path: interleaved for the integer path;
// for the float path a staged block, which the workers fill in stripes before
// they convolve. 0, or the call's result.
int32_t prepareInput(ConvolveCall& call, const ConvSession& session, const ConvolvePlan& plan,
                     const KernelChoice& choice, const int16_t** interleaved) {
    const int32_t w = session.rowLength, h = session.rows;
    if (plan.integerPath) {
        return pmaddwd_prepare_input(session.image, w, h, plan.control, interleaved) != 0 ? -2 : 0;
    }
    call.staged.reset(vrk::conv::takeStagedBlock(w, h, kTaps));
    if (!call.staged) {
        return -1;
    }
    call.stagedBytes = vrk::conv::stagedBytes(w, h, kTaps);
    const int32_t format = choice.inputKind == 1 ? kStageFormatS16 : kStageFormatU16;
    call.staging = {session.image, call.staged.get(), w, h, kTaps, format};
    return 0;
}

// Fills the workers' descriptors and allocates the planes they write. False,
// with the error set, when a plane cannot be had.
bool allocateWork(ConvolveCall& call, ConvSession& session, const ConvolvePlan& plan,
                  const FilterCount& count, const KernelChoice& choice, int32_t kernelId,
                  int32_t mode, const int16_t* interleaved) {
    const int32_t w = session.rowLength, h = session.rows;
    const int32_t pitch = w + 2 * kMargin;
    for (int32_t i = 0; i < plan.workers; ++i) {
        ConvWorkDescriptor& d = call.descriptors[i];
        const int32_t filter = plan.split ? 0 : i;
        d.stagedInput = call.staged.get();
        d.integerInput = interleaved;
        d.kernel = choice.kernels[filter];
        d.side = choice.sides[filter];
        d.inputKind = choice.inputKind;
        d.rows = h;
        d.rowLength = w;
        d.kernelId = kernelId + filter;
        d.filterIndex = filter;
        d.filterCount = count.n;
        d.tiled = plan.current.tiled;
        d.delivery = kDeliverPlane;
        if (plan.split && i == 1) {
            // The second half: the remaining rows, from its own first row on.
            const ConvWorkDescriptor& top = call.descriptors[0];
            const ptrdiff_t skip = static_cast<ptrdiff_t>(pitch) * (h / 2);
            d = top;
            d.rows = h - h / 2;
            d.stagedInput = top.stagedInput + skip;
            d.output = top.output != nullptr ? static_cast<float*>(top.output) + skip : nullptr;
            d.area = top.area != nullptr ? top.area + skip : nullptr;
            break;
        }
        if (mode == kModeSlices) {
            d.output = static_cast<unsigned char*>(session.area) + i * 4 * planeEntries(session);
        } else if (mode == kModeArea) {
            d.area = static_cast<float*>(session.area);
            d.output = d.area;
            d.delivery = kDeliverArea;
            if (plan.integerPath) {
                // Read back only where the filter wrote its results.
                call.scratchBytes = planeEntries(session) * sizeof(float);
                call.scratchPlanes.emplace_back(
                    static_cast<float*>(vrk::conv::takePlaneBlock(call.scratchBytes)));
                d.output = call.scratchPlanes.back().get();
            }
        } else {
            const bool computedHere =
                plan.integerPath ? selectedForIntegerPath(count, i) : i < plan.computed;
            call.ownPlanes.push_back(newPlane(session, computedHere));
            d.output = call.ownPlanes.back().get();
        }
        if (d.output == nullptr) {
            Conv_set_error(23, kRoutine, "Out of memory (malloc failed)");
            return false;
        }
        if (plan.split) {
            d.filterCount = 1;
            d.rows = h / 2;
        }
        session.outputs[i] = d.output;
        session.readPositions[i] = static_cast<unsigned char*>(d.output);
    }
    if (mode == kModeArea) {
        // Both share one area: interleaved by filter (the split halves by row).
        for (int32_t i = 0; i < session.outputCount; ++i) {
            session.outputs[i] = session.area;
            session.readPositions[i] = static_cast<unsigned char*>(session.area);
        }
    }
    return true;
}

// Computes the planes. False when a worker failed or could not be started.
bool runWork(ConvolveCall& call, ConvLibraryState& state, const ConvolvePlan& plan,
             const FilterCount& count, int32_t mode) {
    if (plan.integerPath) {
        int32_t selected[kMaxFilters];
        int32_t selectedCount = 0;
        for (int32_t i = 0; i < plan.workers; ++i) {
            if (selectedForIntegerPath(count, i)) {
                selected[selectedCount++] = i;
            }
        }
        vrk::conv::runIntegerBatch(call.descriptors, selected, selectedCount, [&](int32_t i) {
            ConvWorkDescriptor& d = call.descriptors[i];
            pmaddwd_filter(&d);
            if (d.status == 0 && mode == kModeArea) {
                scatterToArea(static_cast<const float*>(d.output), d.area, state.session, count.n,
                              i, plan.current.tiled);
            }
        });
        bool ok = true;
        for (int32_t k = 0; k < selectedCount; ++k) {
            ok = ok && call.descriptors[selected[k]].status == 0;
        }
        return ok;
    }
    // The debugging copy of the expanded kernel, written once, here.
    int32_t expandedSide = 0;
    if (plan.computed > 0) {
        Conv_expand_kernel(call.descriptors[0].kernel, call.descriptors[0].side, &expandedSide,
                           state.expandedKernel);
    }
    // While the integer path owns the request's mode, its single float
    // filter is computed in the caller's thread.
    const int32_t workers = std::min(plan.workers, plan.computed);
    const int32_t helpers =
        plan.modes.integerPath ? 0 : vrk::conv::floatHelpers(call.descriptors, workers);
    vrk::conv::runFloatBatch(call.staging, call.descriptors, workers, helpers);
    bool ok = true;
    for (int32_t i = 0; i < workers; ++i) {
        ok = ok && call.descriptors[i].status == 0;
    }
    return ok;
}

// Hands the planes to the session, and copies them out when the client gave
// its own destinations.
void deliverResults(ConvolveCall& call, ConvSession& session, const ConvolvePlan& plan,
                    void** outPtrs) {
    if (plan.areaMode) {
        session.delivered = true;
        return;
    }
    for (vrk::conv::AlignedPtr<float>& plane : call.ownPlanes) {
        plane.release();  // the session holds them now
    }
    session.outputBytes = planeEntries(session) * sizeof(float);
    if (outPtrs != nullptr) {
        for (int32_t i = 0; i < session.outputCount; ++i) {
            std::memcpy(outPtrs[i], session.outputs[i], planeEntries(session) * 4);
        }
        releaseHeld(session);
        session.delivered = true;
    }
}

int32_t convolve(int32_t inbuf, int32_t kernelId, int32_t countWord, void** outPtrs, int32_t mode) {
    // Every part of the convolution, its workers' choice of forms among
    // them, works with the switches in effect as it starts (inside a
    // client's run, those the run holds).
    const vrk::conv::SwitchHold hold;
    ConvLibraryState& state = convState();
    ConvSession& session = state.session;
    FilterCount count = decodeCountWord(countWord);
    state.routineId = 10;
    if (Conv_initialize() != 0) {
        return -2;
    }
    if (inbuf == 0) {
        Conv_set_error(16, kRoutine, "Inbuf 0 can not be used for image data");
        return -1;
    }
    if (inbuf != 1) {
        Conv_set_error(18, kRoutine, "Inbuf != 1..3 was specified (internal)");
        return -1;
    }
    if (count.n < 1 || count.n > kMaxFilters) {
        return -1;
    }
    KernelChoice choice{};
    switch (resolveKernels(kernelId, count, choice)) {
        case Resolve::IllegalId:
            Conv_set_error(19, kRoutine, "Illegal value: conv_kern_id (internal)");
            return -1;
        case Resolve::OutOfRange:
            return -1;
        case Resolve::Ok:
            break;
    }

    ConvolvePlan plan;
    switch (planConvolution(state, session, count, choice, kernelId, mode, outPtrs, plan)) {
        case Plan::SizeNotImplemented:
            std::printf("SIZE NOT IMPLEMENTED..\n");
            return -1;
        case Plan::Refused:
            return -1;
        case Plan::Ok:
            break;
    }

    if (!plan.simdAvailable) {
        // The portable twins compute the same planes without SIMD.
        std::printf("NOT SIMD CODE REMOVED HERE....\n");
    }
    releaseHeld(session);
    session.current = plan.current;
    session.inputScale = plan.inputScale;
    session.kernelScale = plan.kernelScale;
    session.ownsOutputs = !plan.areaMode;
    session.delivered = false;
    session.linesCopied = 0;
    session.planeRows = session.rows;
    session.planeRowLength = session.rowLength;

    ConvolveCall call;
    const int16_t* interleaved = nullptr;
    if (const int32_t prepared = prepareInput(call, session, plan, choice, &interleaved);
        prepared != 0) {
        return prepared;
    }
    session.outputCount = plan.outputCount;
    if (!allocateWork(call, session, plan, count, choice, kernelId, mode, interleaved)) {
        forgetOutputs(session);
        releaseHeld(session);
        return -1;
    }
    const bool ok = runWork(call, state, plan, count, mode);
    if (!ok) {
        forgetOutputs(session);
        releaseHeld(session);
        return -1;
    }
    deliverResults(call, session, plan, outPtrs);
    return 0;
}

}  // namespace

extern "C" {

int32_t Conv_ibuf_load(int32_t, int32_t, int32_t) {
    std::printf("Function not in use: Conv_ibuf_load() (for 256x256)\n");
    return -2;
}

int32_t Conv_ibuf_sized_load(int32_t inbuf, const void* image, int32_t rows, int32_t rowLength,
                             int32_t) {
    ConvLibraryState& state = convState();
    ConvSession& session = state.session;
    session.rows = rows;
    session.rowLength = rowLength;
    session.imageLoaded = true;
    state.routineId = 5;
    if (Conv_initialize() != 0) {
        return -2;
    }
    session.image = image;
    if (inbuf == 0) {
        return -2;
    }
    return inbuf == 1 ? 0 : -1;
}

int32_t Conv_convolve(int32_t inbuf, int32_t kernelId, int32_t countWord, void** outPtrs,
                      int32_t mode) {
    try {
        return convolve(inbuf, kernelId, countWord, outPtrs, mode);
    } catch (const std::bad_alloc&) {
        // The call's own planes were released on the way out.
        forgetOutputs(convState().session);
        releaseHeld(convState().session);
        return -1;
    }
}

int32_t Conv_spawn_convolution_request(void* area, int32_t lines) {
    ConvSession& session = convState().session;
    session.area = area;
    session.areaLines = lines;
    return 0;
}

int32_t Conv_get_convolved_lines() {
    const ConvSession& session = convState().session;
    if (session.delivered) {
        return 0;
    }
    const int32_t valuesPerPixel = 1 << (session.current.pixel_code & 3);
    return Conv_copy_results(session.current.packing, valuesPerPixel,
                             session.current.tiled ? 1 : 0) != 0
               ? -1
               : 0;
}

int32_t Conv_get_lines(void* area, int32_t lines) {
    Conv_spawn_convolution_request(area, lines);
    return Conv_get_convolved_lines();
}

int32_t Conv_CloseConvSession() {
    releaseHeld(convState().session);
    return 0;
}

}  // extern "C"
