#include <qzie/QzieEngineWait.h>
#include <qzie/QzieObjects.h>
#include <qzie/QzieStatus.h>
#include <qzrestore/QzEnhancementObjects.h>
#include <qzrestore/QzStatus.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ColourGray.h"
#include "GrayPlanes.h"
#include "ImageSize.h"
#include "LastMessage.h"

namespace {

constexpr int kDataTypeMask = 0xf;
// The engine's element type of 8-bit unsigned images.
constexpr int32_t kElementUnsigned8 = 0;

bool overlaps(const unsigned char* a, const unsigned char* b, std::size_t size) {
    const auto first = reinterpret_cast<std::uintptr_t>(a);
    const auto second = reinterpret_cast<std::uintptr_t>(b);
    return first < second + size && second < first + size;
}

// Set while an enhancement of this layer runs. The gray planes are the
// layer's one pair: a second enhancement started beside it (from one of the
// engine's callbacks, which may run on the engine's worker threads, or from
// another thread against the layer's rule) would remake or overwrite them
// under the first, so it is refused before it touches them.
std::atomic<bool> g_enhancing{false};

class EnhancingFlag {
  public:
    EnhancingFlag() : m_taken(!g_enhancing.exchange(true)) {}
    EnhancingFlag(const EnhancingFlag&) = delete;
    EnhancingFlag& operator=(const EnhancingFlag&) = delete;
    ~EnhancingFlag() {
        if (m_taken) {
            g_enhancing = false;
        }
    }
    bool taken() const { return m_taken; }

  private:
    bool m_taken;
};

// A caller that holds nothing the engine's callbacks could want.
class NothingToLeave final : public vrk::qzie::EngineWait {
  public:
    void leave() override {}
    void enter() override {}
};

// Leaves the caller's lock for the scope.
class Left {
  public:
    explicit Left(vrk::qzie::EngineWait& wait) : m_wait(wait) { m_wait.leave(); }
    Left(const Left&) = delete;
    Left& operator=(const Left&) = delete;
    ~Left() { m_wait.enter(); }

  private:
    vrk::qzie::EngineWait& m_wait;
};

}  // namespace

short QZIE_IEObjectEnhance(IEObject* handle, const unsigned char* in, unsigned char* out, int flags,
                           int hgh, int wid, int min, int max, int index, int mode) {
    NothingToLeave nothing;
    return vrk::qzie::enhance(handle, in, out, flags, hgh, wid, min, max, index, mode, nothing);
}

short vrk::qzie::enhance(IEObject* handle, const unsigned char* in, unsigned char* out, int flags,
                         int hgh, int wid, int min, int max, int index, int mode,
                         EngineWait& wait) {
    const int dataType = flags & kDataTypeMask;
    if (dataType != QZIE_DATA_GRAY8 && dataType != QZIE_DATA_RGB24) {
        vrk::qzie::setLastMessagef("Unknown data type flags 0x%x ", dataType);
        return QZIE_ILLEGAL_FLAGS;
    }
    if (in == nullptr || out == nullptr) {
        return vrk::qz::kInvalidBuffer;
    }
    const EnhancingFlag enhancing;
    if (!enhancing.taken()) {
        QZIE_SetLastMessage("An enhancement is running; another cannot start beside it");
        return vrk::qz::kUnusableAlgorithmCombination;
    }
    // The engine reads rows and columns as 16-bit values; any other size
    // would be enhanced as an image of another shape.
    if (!vrk::qzie::validImageSize(hgh, wid)) {
        return vrk::qz::kInvalidBufferSize;
    }
    const std::size_t pixels = static_cast<std::size_t>(hgh) * static_cast<std::size_t>(wid);
    vrk::qzie::GrayPlanes& planes = vrk::qzie::grayPlanes();
    const bool colour = dataType == QZIE_DATA_RGB24;
    const unsigned char* source = in;
    unsigned char* destination = out;
    if (colour) {
        if (!planes.ensure(hgh, wid)) {
            return vrk::qz::kNoMemory;
        }
        QZIE_RGBToGray(in, planes.input(), wid, hgh);
        source = planes.input();
        destination = planes.output();
    }
    if ((flags & ~kDataTypeMask) != 0) {
        vrk::qzie::setLastMessagef("Unknown flags 0x%x ", flags);
        return QZIE_ILLEGAL_FLAGS;
    }

    int32_t entry = 0;
    if (mode == QZIE_MODE_INDEX) {
        entry = index;
    } else if (mode == QZIE_MODE_SPEED) {
        const int32_t status = QZ_IEObjectSpeedToIndex(handle, index, &entry);
        if (status != vrk::qz::kSuccess) {
            QZIE_SetLastMessage("Can't use speed parameter for current parameter file");
            return static_cast<short>(status);
        }
    } else {
        // No enhancement is asked for: out is left as it was, for colour
        // images as for gray ones.
        return 0;
    }

    // A gray image filtered in place is enhanced from a copy into the output
    // plane: the engine's restorations read source regions after writing
    // neighbouring results, and some build intermediate images in their
    // output, so the caller's only copy is replaced only by a finished one.
    const bool inPlace = !colour && overlaps(in, out, pixels);
    if (inPlace) {
        if (!planes.ensure(hgh, wid)) {
            return vrk::qz::kNoMemory;
        }
        std::memcpy(planes.input(), in, pixels);
        source = planes.input();
        destination = planes.output();
    }

    int32_t status = 0;
    {
        const Left left(wait);
        status = QZ_IEObjectEnhance(handle, source, destination, kElementUnsigned8,
                                    static_cast<int16_t>(hgh), static_cast<int16_t>(wid), min, max,
                                    0, entry);
    }
    // A failed enhancement leaves the output plane partly written or not
    // written at all: the caller's image takes nothing from it.
    if (status == vrk::qz::kSuccess && inPlace) {
        std::memcpy(out, planes.output(), pixels);
    }
    if (status == vrk::qz::kSuccess && colour) {
        QZIE_AddGrayDifference(planes.input(), planes.output(), in, out, wid, hgh);
    }
    return static_cast<short>(status);
}
