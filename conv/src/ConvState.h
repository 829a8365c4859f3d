#pragma once

#include <qzqavconv/SwitchHold.h>
#include <vrk_utils/SimdLevel.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

// Process-wide state of the convolution library. There is exactly one of
// everything: the client serialises all use of the library, and the worker
// threads of a convolution only read it (apart from their own result areas
// and status words). The exception is what Conv_open, Conv_err_info and the
// keywords of QZ_GetOverlap read or set: a client may call those from any
// thread, the shares of a runWithHelpers task among them, while another
// thread's kernel set-up or convolution runs. So the switches (the
// processor mode, the SIMD decision, the group output modes, the path
// modes), the set-shape flags and the error record are read and written
// under the control lock, wherever the writer is. A kernel set-up and a
// convolution take the switches once, whole, and work with that copy: a
// convolution holds them from its start to its end, a client's run of
// set-ups and convolutions (SwitchHold.h) from the run's start to its end.
// The set-shape flags are stored whole, once per set-up: a query meets
// either the flags before a set-up or those after it.

// The last error. Nothing clears it; every error replaces it.
struct ConvErrorRecord {
    int32_t code;
    const char* routine;  // reporting operation, stored and never reported
    const char* text;
};

// Output settings of one kernel group, set from the mode word of
// Conv_err_info code 21 (tiled also from code 27).
struct ConvGroupMode {
    bool float_planes;   // result planes hold floats (else truncated int32)
    int32_t packing;     // copy-out arrangement of several planes, 0 or 1
    int32_t pixel_code;  // 0..3: 1, 2, 4 or 8 values per pixel in the copy-out
    bool tiled;          // tiles of 16 columns in a shared area
};

// Groups in the order of the mode word's fields.
enum ConvGroup : int32_t {
    kGroupOrientation = 0,
    kGroupAveraging = 1,
    kGroupEnhancement = 2,
    kGroupFourth = 3,  // stored, selected by no kernel id
    kGroupSlots = 4,
    kGroupCount = 5,
};

constexpr int32_t kKernelSlotCount = 32;
// Holds inside one another with switches of their own: a restore's and its
// convolutions', with room to spare.
constexpr int32_t kMaxHolds = 4;
constexpr int32_t kMaxFilters = 8;
constexpr int32_t kExpandedKernelFloats = 1280;

struct KernelSlot {
    const int16_t* coefficients;
    int32_t side;
};

// One selected kernel set: 8 cells and the side they share.
struct ActiveKernelSet {
    const int16_t* cells[8];
    int32_t side;
};

// The one convolution session.
struct ConvSession {
    int32_t rows = 0;
    int32_t rowLength = 0;
    const void* image = nullptr;
    bool imageLoaded = false;
    bool delivered = false;
    bool ownsOutputs = false;
    void* area = nullptr;
    int32_t areaLines = 0;
    void* outputs[kMaxFilters] = {};
    size_t outputBytes = 0;  // size of each of the library's own planes
    unsigned char* readPositions[kMaxFilters] = {};
    int32_t outputCount = 0;
    // Rows of the planes already copied out (a copy past the last is refused).
    int32_t linesCopied = 0;
    // Rows and row length of the image the planes were made from: a later
    // image registration must not change how they are read.
    int32_t planeRows = 0;
    int32_t planeRowLength = 0;
    ConvGroupMode current = {};
    float inputScale = 1.0f;
    float kernelScale = 1.0f;
    int16_t* pmaPaddedInput = nullptr;
    int16_t* pmaInterleavedInput = nullptr;
    size_t pmaPaddedBytes = 0;
    size_t pmaInterleavedBytes = 0;
};

// The current routine id. The name queries set it too, and the engine's
// tile workers ask them while another worker's session runs: a relaxed
// atomic, copied with the state like a plain value.
class RoutineId {
  public:
    RoutineId(int32_t value = 0) : m_value(value) {}
    RoutineId(const RoutineId& other) : m_value(static_cast<int32_t>(other)) {}
    RoutineId& operator=(const RoutineId& other) { return *this = static_cast<int32_t>(other); }
    RoutineId& operator=(int32_t value) {
        m_value.store(value, std::memory_order_relaxed);
        return *this;
    }
    operator int32_t() const { return m_value.load(std::memory_order_relaxed); }

  private:
    std::atomic<int32_t> m_value;
};

namespace vrk::conv {
// The switches one kernel set-up or convolution works with, taken whole.
struct Switches {
    PathModes path;
    ConvGroupMode groups[kGroupCount] = {};
    bool simdAvailable = false;
    // The level every form of the library is chosen by: the process's level
    // under the processor mode's ceiling, as it was when they were taken.
    vrk::SimdLevel simdLevel = vrk::SimdLevel::Scalar;
};
}  // namespace vrk::conv

struct ConvLibraryState {
    ConvErrorRecord error = {};
    // Id of the last of the six tracked operations entered (5, 9..13).
    RoutineId routineId = 0;
    // 0 detect, 2 SIMD off, anything else SIMD on (Conv_err_info code 25).
    int32_t processorMode = 0;
    bool simdAvailable = false;
    // The highest SIMD level the processor mode lets the library's forms
    // use; the process-wide level may hold them lower still.
    vrk::SimdLevel simdCeiling = vrk::SimdLevel::Avx512;
    ConvGroupMode groups[kGroupCount] = {};
    // Set-shape flags of the last kernel set-up.
    int32_t threeDirections = 0;
    int32_t hpSet = 0;
    int32_t hpThreeDirections = 0;
    bool refuseModeRequest = false;  // set by Conv_err_info code 23, never cleared
    // Input columns added to every row the float path reads; only a client
    // sets it, through Conv_pointer_fetch(2).
    int32_t columnOffset = 0;
    // Path modes, set by the keywords of QZ_GetOverlap.
    bool pmaConvMode = false;  // integer multiply-add path
    bool pmaPmkMode = false;   // averaging kernel pre-scaled by 1/4
    float pmkKernelFactor = 1.0f;
    int16_t pmkCopy[256] = {};
    KernelSlot slots[kKernelSlotCount] = {};
    ActiveKernelSet orientation = {};
    ActiveKernelSet averaging = {};
    ActiveKernelSet enhancement = {};
    // The switches of the holds that live (SwitchHold.h), the innermost
    // last: while one does, set-ups and convolutions work with its switches
    // and not with the fields above, which the keywords and Conv_err_info go
    // on setting. A hold deeper than the last entry shares that entry.
    vrk::conv::Switches held[kMaxHolds] = {};
    int32_t holds = 0;
    // How many leading cells of each active set belong to its side: cells
    // beyond keep kernels of an earlier selection, of another side.
    int32_t orientationCells = 0;
    int32_t averagingCells = 0;
    int32_t enhancementCells = 0;
    // Side of the kernel in each orientation cell: a high-pass selection
    // leaves cells 4..7 to kernels of the earlier set.
    int32_t orientationCellSides[8] = {};
    // Expanded float layout of the kernel prepared last, for debugging clients.
    alignas(32) float expandedKernel[kExpandedKernelFloats] = {};
    ConvSession session;
};

ConvLibraryState& convState();

// Stores the three fields of the error record under the control lock;
// returns 0.
int32_t Conv_set_error(int32_t code, const char* routine, const char* text);
// Run by every kernel set-up: clears the image-loaded and delivered flags and
// forgets the read positions into a client's area.
void Conv_reset_session();

namespace vrk::conv {
// Guards the switches of the state (see above).
std::mutex& controlLock();
// SIMD decision of Conv_open (forSetUp false) and of every kernel set-up
// (true): takes the processor mode into the ceiling. A set-up's decision is
// also the one its run holds, if a hold lives.
void updateSimdAvailable(bool forSetUp);
// The level every form of the library is chosen by, of the switches in
// effect (held, or as last set).
vrk::SimdLevel convSimdLevel();
// The switches in effect, taken whole under the lock.
Switches switchesInEffect();
// A group's output modes as Conv_err_info last set them.
ConvGroupMode groupMode(int32_t group);

// The set-shape flags, stored whole under the lock.
struct SetShape {
    int32_t threeDirections = 0;
    int32_t hpSet = 0;
    int32_t hpThreeDirections = 0;
};
void storeSetShape(const SetShape& shape);

// The path modes as the keywords last set them, and the keywords' changes.
PathModes pathModes();
void clearPathModes();
void setIntegerPathMode();
void setPrescaledAveragingMode();
// The keyword CONV_TILES's column step for a path.
int32_t tileStepOf(const PathModes& modes);
// The group output modes from a mode word of Conv_err_info code 21; the
// caller holds the control lock.
void setGroupModes(int32_t modeWord);
// A hold's start (with the path modes and the mode word it sets, or null
// to keep them) and end; the start gives the held path.
PathModes beginHold(const PathModes* modes, const int32_t* modeWord);
void endHold();
}  // namespace vrk::conv
