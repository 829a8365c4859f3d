// The band operations and restorations of the engine as a client calls them
// with sizes, element types and parameter records it got from elsewhere:
// a header of hostile integers chooses the operation and its geometry, the
// rest of the input is a parameter text block whose kind picks the
// restoration. Images are as large as the sizes say when those are small;
// sizes that claim more than the input allows are only given where the
// operation must refuse them before touching a pixel (no rows or columns).
#include <qzrestore/qzrestore.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Big enough for every pyramid and tile path, small enough that a
// restoration stays well inside the fuzzer's time limit.
constexpr int64_t kMaxPixels = 160 * 160;

struct Header {
    uint8_t operation;
    uint8_t type;
    uint16_t flags;
    int32_t hgh;
    int32_t wid;
    int32_t a;
    int32_t b;
    int32_t c;
    int32_t d;
    // A second rectangle for the resampling.
    int32_t e;
    int32_t f;
    int32_t g;
    int32_t k;
};

class Input {
  public:
    Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    template <typename T>
    T take() {
        T value{};
        const size_t n = std::min(sizeof value, m_size - m_at);
        std::memcpy(&value, m_data + m_at, n);
        m_at += n;
        return value;
    }
    std::string rest() const {
        return std::string(reinterpret_cast<const char*>(m_data + m_at), m_size - m_at);
    }

  private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

// An image buffer for a claimed size: the whole image when it is small, a
// token buffer when the size has no elements; none (skip the call) for a
// large positive size, which the operation may rightly read in full.
bool imageFor(int32_t hgh, int32_t wid, size_t elementSize, std::vector<uint8_t>& image,
              uint32_t seed) {
    const int64_t n = int64_t{hgh} * wid;
    if (hgh > 0 && wid > 0 && n > kMaxPixels) {
        return false;
    }
    image.assign(hgh > 0 && wid > 0 ? static_cast<size_t>(n) * elementSize + 64 : 64, 0);
    for (size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<uint8_t>((i * 37 + seed + i / 97 * 11) & 0xff);
    }
    return true;
}

size_t elementSize(int32_t type) {
    return type == QZ_IM_EL_UC ? 1 : (type == QZ_IM_EL_FLT ? 4 : 2);
}

// Floats of a size from the input, kept finite and small so that the float
// operations see an image, not arithmetic on infinities.
void floatImage(std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        const float v = static_cast<float>(bytes[i]);
        std::memcpy(&bytes[i], &v, 4);
    }
}

double g_levelGain[4] = {1.0, 1.0, 1.0, 1.0};
double g_levelPower[4] = {1.0, 1.0, 1.0, 1.0};
double levelGain(int32_t level, int32_t) {
    return g_levelGain[static_cast<uint32_t>(level) % 4];
}
double levelPower(int32_t level, int32_t) {
    return g_levelPower[static_cast<uint32_t>(level) % 4];
}

void bandOperation(const Header& h, int32_t type) {
    std::vector<uint8_t> src, dst;
    const size_t e = elementSize(type);
    switch (h.operation % 7) {
        case 0: {
            // The source and destination are the buffers hgh x wid and a x b;
            // the rectangles inside them come from the input unchecked.
            std::vector<uint8_t> target;
            if (!imageFor(h.hgh, h.wid, e, src, 1) || !imageFor(h.a, h.b, e, target, 2)) {
                return;
            }
            QZ_ResampleCubic(src.data(), h.hgh, h.wid, h.c, h.d, h.e, h.f, target.data(), h.a, h.b,
                             h.g, h.k, h.e ^ h.g, h.f ^ h.k, type);
            return;
        }
        case 1:
            if (imageFor(h.hgh, h.wid, e, src, 3) && imageFor(h.hgh, h.wid, e, dst, 4)) {
                QZ_GaussFilter(src.data(), dst.data(), type, h.hgh, h.wid, h.a);
            }
            return;
        case 2:
            if (imageFor(h.hgh, h.wid, e, src, 5) && imageFor(h.hgh, h.wid, e, dst, 6)) {
                QZ_LowPass12321(src.data(), dst.data(), h.hgh, h.wid, type, (h.flags & 1) != 0);
            }
            return;
        case 3:
            if (imageFor(h.hgh, h.wid, 4, src, 7) && imageFor(h.hgh, h.wid, 4, dst, 8)) {
                floatImage(src);
                float sigma = 0.0f;
                std::memcpy(&sigma, &h.a, sizeof sigma);
                QZ_FiltLimitBand(reinterpret_cast<const float*>(src.data()), h.hgh, h.wid, type,
                                 reinterpret_cast<float*>(dst.data()), sigma);
            }
            return;
        case 4:
            if (imageFor(h.hgh, h.wid, 4, src, 9) && imageFor(h.a, h.b, 4, dst, 10)) {
                floatImage(src);
                QZ_FiltResample(reinterpret_cast<const float*>(src.data()), h.hgh, h.wid, type,
                                reinterpret_cast<float*>(dst.data()), h.a, h.b);
            }
            return;
        case 5: {
            int32_t smallHgh = 0, smallWid = 0;
            QZ_ReducedSize(h.hgh, h.wid, h.a, &smallHgh, &smallWid);
            return;
        }
        default: {
            if (!imageFor(h.hgh, h.wid, e, src, 11)) {
                return;
            }
            dst.assign(src.size(), 0);
            for (int i = 0; i < 4; ++i) {
                g_levelGain[i] = static_cast<double>(static_cast<int8_t>(h.c >> (8 * i))) / 16.0;
                g_levelPower[i] = static_cast<double>(static_cast<int8_t>(h.d >> (8 * i))) / 16.0;
            }
            if ((h.flags & 2) != 0) {
                std::memcpy(&g_levelGain[h.a & 3], &h.b, sizeof(int32_t));
            }
            double slope = 0.0, offset = 0.0;
            QZ_LatitudeCorrectU(src.data(), h.hgh, h.wid, dst.data(), type, levelGain, levelPower,
                                &slope, &offset, h.flags & 0x200);
            return;
        }
    }
}

// The restoration that the parameter set's kind names.
// The restorations take their sizes as 16-bit values, so the images are
// those of the sizes they read: a size such as 0xe8000030 is 48 rows to
// them, not a size without rows that a token buffer would stand for.
void restoration(const Header& h, int32_t type, int32_t id, void* set) {
    std::vector<uint8_t> src, dst;
    const int16_t hgh = static_cast<int16_t>(h.hgh);
    const int16_t wid = static_cast<int16_t>(h.wid);
    if (!imageFor(hgh, wid, elementSize(type), src, 12) ||
        !imageFor(hgh, wid, elementSize(type), dst, 13)) {
        return;
    }
    const int32_t borderMode = h.a;
    switch (id & 0xf) {
        case 1:
            QZ_ImageRestore2(src.data(), dst.data(), type, static_cast<const QZ_StdPar*>(set),
                             h.hgh, h.wid, borderMode, h.flags);
            break;
        case 2: {
            const auto* wenh = static_cast<const QZ_WEnhPar*>(set);
            QZ_ImageRestore(src.data(), dst.data(), type, &wenh->std, h.hgh, h.wid, borderMode);
            QZ_WRestore2(dst.data(), src.data(), type, &wenh->w, h.hgh, h.wid, borderMode, h.flags);
            break;
        }
        case 3:
            QZ_WRestore(src.data(), dst.data(), type, static_cast<const QZ_WPar*>(set), h.hgh,
                        h.wid, borderMode);
            break;
        case 4:
            QZ_ImageRestoreDB2(src.data(), dst.data(), type, static_cast<const QZ_DBEnhPar*>(set),
                               h.hgh, h.wid, borderMode);
            break;
        case 5: {
            const auto* lc = static_cast<const QZ_LCEnhPar*>(set);
            QZ_ImageRestoreDB2(src.data(), dst.data(), type, &lc->dbEnh, h.hgh, h.wid, borderMode);
            for (int i = 0; i < 4; ++i) {
                const int32_t level = std::clamp(lc->levels - 1 - i, 0, 999);
                g_levelGain[i] = lc->levelGain[level];
                g_levelPower[i] = lc->levelPower[level];
            }
            // The correction reads its sizes whole: give it those of the image.
            double slope = 0.0, offset = 0.0;
            QZ_LatitudeCorrectU(dst.data(), hgh, wid, dst.data(), type, levelGain, levelPower,
                                &slope, &offset, id);
            break;
        }
        case 6: {
            double resolution = 0.0;
            std::memcpy(&resolution, &h.b, sizeof h.b);
            std::memcpy(reinterpret_cast<char*>(&resolution) + 4, &h.c, sizeof h.c);
            QZ_MBEnhancement(src.data(), type, h.hgh, h.wid,
                             std::isfinite(resolution) ? resolution : 0.1,
                             static_cast<QZ_MBEnhPar*>(set), dst.data());
            break;
        }
        case 7: {
            const auto* fuse = static_cast<const QZ_FUSEPar*>(set);
            std::vector<uint8_t> parts[4];
            const bool withParts = (h.flags & 4) != 0;
            for (std::vector<uint8_t>& part : parts) {
                part.assign(src.size(), 0);
            }
            QZ_FUSEMask mask{};
            QZ_InitFUSEMask(&mask);
            bool masked = false;
            // The mask reads its sizes whole: give it those of the image.
            if ((h.flags & 8) != 0 && hgh > 0 && wid > 0) {
                std::vector<uint8_t> maskImage(static_cast<size_t>(hgh) * wid);
                for (size_t i = 0; i < maskImage.size(); ++i) {
                    maskImage[i] = src[i] > 128 ? 255 : 0;
                }
                masked = QZ_CreateFUSEMask(maskImage.data(), hgh, wid, fuse, 1, &mask) == 0;
            }
            QZ_ImageRestoreFUSE(
                src.data(), dst.data(), type, fuse, h.hgh, h.wid, h.b, h.c, borderMode,
                masked ? &mask : nullptr, withParts ? parts[0].data() : nullptr,
                withParts ? parts[1].data() : nullptr, withParts ? parts[2].data() : nullptr,
                withParts ? parts[3].data() : nullptr);
            QZ_DestroyFUSEMask(&mask);
            break;
        }
        case 8:
            QZ_ImageRestore3(src.data(), dst.data(), type, static_cast<const fusebandPars*>(set),
                             h.hgh, h.wid, borderMode, h.flags, nullptr, nullptr);
            break;
        default:
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    QZ_ImageRestoreDLLInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) {
        return 0;
    }
    Input input(data, size);
    Header h{};
    h.operation = input.take<uint8_t>();
    h.type = input.take<uint8_t>();
    h.flags = input.take<uint16_t>();
    h.hgh = input.take<int32_t>();
    h.wid = input.take<int32_t>();
    h.a = input.take<int32_t>();
    h.b = input.take<int32_t>();
    h.c = input.take<int32_t>();
    h.d = input.take<int32_t>();
    h.e = input.take<int32_t>();
    h.f = input.take<int32_t>();
    h.g = input.take<int32_t>();
    h.k = input.take<int32_t>();
    // Mostly the element types the operations know, now and then any.
    const int32_t type = h.type < 0xf0 ? h.type % 3 : static_cast<int8_t>(h.type);
    if ((h.operation & 0x80) == 0) {
        bandOperation(h, h.operation % 7 == 3 || h.operation % 7 == 4 ? h.type : type);
        return 0;
    }
    std::string text = input.rest();
    int32_t id = 0;
    void* set = nullptr;
    if (QZ_ReadParametersU(text.data(), &id, &set) == 0) {
        restoration(h, type, id, set);
        std::free(set);
    }
    return 0;
}
