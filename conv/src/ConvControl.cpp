/*
 * Implements the library's C entry points for opening, closing and querying it. Conv_open,
 * Conv_open_freq and Conv_initialize do no hardware work and succeed; Conv_open also refreshes the
 * live SIMD decision. Conv_close returns kept result planes to the system. Conv_err_info picks an
 * action by its code under the control lock: it reports the last error, gives fixed identification
 * texts, or reads and writes mode switches in the shared library state. Conv_pointer_fetch hands
 * out addresses inside that state by id, without taking the lock.
 */
#include <qzqavconv/ConvControl.h>

#include <cstdio>
#include <mutex>

#include "AlignedBuffer.h"
#include "ConvState.h"

namespace {

// Texts of the routine ids, for Conv_err_info code 4.
const char* const kRoutineNames[] = {
    "spurious error",
    "Failed to open Qav board",
    "Close operation failed for Qav",
    "Initialize of hardware failed",
    "Conv_err_info",
    "Loading image to board failed(internal error)",
    "gen_krn() function failed",
    "qav_create_kerncode() failed",
    "qav_conv_do() failed",
    "Conv_enh_setup",
    "Conv_convolve",
    "GetOverlap() failed",
    "GetFiltScale() failed",
    "GetNF() failed",
};
// Conv_err_info code 4 uses this count as the bound, and sends any routine id outside 0 to count-1
// to entry 0.
constexpr int32_t kRoutineNameCount = sizeof(kRoutineNames) / sizeof(kRoutineNames[0]);

constexpr int32_t kLayoutTag = 0x2F0134;

}  // namespace

extern "C" {

int32_t Conv_open(int32_t, int32_t) {
    // Passing false recomputes only the live SIMD decision from processorMode, so a hold that is
    // already running keeps its own.
    vrk::conv::updateSimdAvailable(false);
    return 0;
}

int32_t Conv_open_freq(int32_t, int32_t, int32_t) {
    return 0;
}

int32_t Conv_initialize() {
    return 0;
}

int32_t Conv_close() {
    // Planes kept for the next convolution go back to the system.
    vrk::conv::releaseKeptPlanes();
    return 0;
}

int32_t Conv_testfun(int32_t a) {
    std::printf("########################## Conv_testfun ##########################\n");
    std::printf("%d\n", a);
    std::printf("################################################################\n");
    return 0;
}

// Each case that writes through number or text first refuses null with -1. Unknown codes also
// answer -1.
int32_t Conv_err_info(int32_t code, int32_t* number, const char** text) {
    const std::lock_guard<std::mutex> guard(vrk::conv::controlLock());
    ConvLibraryState& state = convState();
    switch (code) {
        case 0:
        case 1:
            if (number == nullptr || text == nullptr) {
                return -1;
            }
            *number = static_cast<int32_t>(static_cast<uint32_t>(state.error.code) << 8) +
                      state.routineId;
            *text = state.error.text != nullptr ? state.error.text : "No error defined";
            return 0;
        case 2:
            if (number == nullptr || text == nullptr) {
                return -1;
            }
            *number = 0;
            *text = "Not defined for soft convolution";
            return 0;
        case 3:
            if (number == nullptr || text == nullptr) {
                return -1;
            }
            *number = 1;
            *text = " 1.5.0 RELEASE SOFT-WIN 021024";
            // Unlike the other reporting codes, this one answers 1 when it succeeds.
            return 1;
        case 4:
            if (number == nullptr || text == nullptr) {
                return -1;
            }
            {
                const int32_t id = state.routineId;
                *number = id;
                *text = (id >= 0 && id < kRoutineNameCount) ? kRoutineNames[id] : kRoutineNames[0];
                return 0;
            }
        case 8:
        case 24:
            return 0;
        case 9:
            if (number == nullptr || text == nullptr) {
                return -1;
            }
            *number = 5;
            *text = "1.50";
            return 0;
        case 20:
            if (number == nullptr) {
                return -1;
            }
            // Only a request value of 1 is accepted, and only until code 23 has set
            // refuseModeRequest.
            return (*number == 1 && !state.refuseModeRequest) ? 0 : -1;
        case 21:
            if (number == nullptr) {
                return -1;
            }
            // Runs with the control lock held, which setGroupModes expects because it does not
            // lock on its own.
            vrk::conv::setGroupModes(*number);
            return 0;
        case 23:
            state.refuseModeRequest = true;
            return 0;
        case 25:
            // The new mode takes effect at the next Conv_open or kernel set-up.
            if (number != nullptr) {
                state.processorMode = *number;
            }
            // The mode is stored when a pointer is given, but the answer is -1 either way.
            return -1;
        case 26:
            // The flag stored by storeSetShape comes back as the return value itself. No pointer
            // is needed.
            return state.threeDirections;
        case 27:
            if (number == nullptr) {
                return -1;
            }
            // Bit 7 acts as a switch. Without it nothing changes and the call still answers 0.
            // With it, bit g sets or clears group g's tiled flag, so 0x81 tiles group 0 only.
            if ((*number & 0x80) != 0) {
                for (int32_t g = 0; g < kGroupCount; ++g) {
                    state.groups[g].tiled = ((*number >> g) & 1) != 0;
                }
            }
            return 0;
        case 28:
            // The record is the caller's: seven words, the tag in its seventh.
            if (number == nullptr) {
                return -1;
            }
            // The tag is written into the seventh word before the first word is checked. The
            // answer is 0 only when the caller's first word already held the tag.
            number[6] = kLayoutTag;
            return number[0] == kLayoutTag ? 0 : -1;
        case 29:
            return state.hpSet;
        case 30:
            return state.hpThreeDirections;
        default:
            return -1;
    }
}

void* Conv_pointer_fetch(int32_t id) {
    ConvLibraryState& state = convState();
    switch (id) {
        case 1:
            return state.expandedKernel;
        case 2:
            return &state.columnOffset;
        case 10:
            return state.orientation.cells;
        case 11:
            return &state.orientation.side;
        case 12:
            return state.averaging.cells;
        case 13:
            return &state.averaging.side;
        case 14:
            return state.enhancement.cells;
        case 15:
            return &state.enhancement.side;
        default:
            return nullptr;
    }
}

}  // extern "C"
