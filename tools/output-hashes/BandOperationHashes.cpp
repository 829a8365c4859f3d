// Every band operation over element types 0, 1, 2 and 7 and sizes from one
// pixel up, whole images and rectangles within them.
#include <qzrestore/qzrestore.h>

#include <algorithm>
#include <string>
#include <vector>

#include "OutputHash.h"
#include "SyntheticImages.h"

namespace vrk::hashes {

namespace {

// Each pair is height then width, from a single pixel up to 1023x517, so that edge cases and odd
// strides are both covered.
const int kSizes[][2] = {{1, 1},    {2, 3},     {7, 5},     {31, 26},
                         {97, 131}, {256, 200}, {480, 640}, {1023, 517}};

// For example, 31 and 26 give "31x26", the shape part of every line label.
std::string shapeOf(int hgh, int wid) {
    return std::to_string(hgh) + "x" + std::to_string(wid);
}

// Hashes the Gauss filter at five half widths, the 12321 low-pass in both directions and cubic
// resampling into three target shapes, for one integer element type. The result buffer is refilled
// with 0xAB before each call, so bytes a call leaves unwritten hash the same on every run and not
// as the output of the previous call.
void integerTypeHashes(int hgh, int wid, int type) {
    const std::string what = shapeOf(hgh, wid) + " type " + std::to_string(type);
    // For example, 31x26 of type 1 gives seed 31*7+26+1 = 244, so each shape and type has its own
    // noise.
    const auto source = wave(hgh, wid, type, hgh * 7 + wid + type);
    // source.size() already counts bytesOfType(type) bytes per pixel, so this fits every type.
    std::vector<unsigned char> result(source.size());
    for (int halfWidth : {0, 1, 3, 8, 25}) {
        std::fill(result.begin(), result.end(), 0xAB);
        const int status = QZ_GaussFilter(source.data(), result.data(), type, hgh, wid, halfWidth);
        report("gauss " + what + " half " + std::to_string(halfWidth), status,
               fnv(result.data(), result.size()));
    }
    // std::to_string(bool) promotes to int, so the label reads 0 or 1.
    for (bool across : {false, true}) {
        std::fill(result.begin(), result.end(), 0xAB);
        const int status = QZ_LowPass12321(source.data(), result.data(), hgh, wid, type, across);
        report("low pass 12321 " + what + " across " + std::to_string(across), status,
               fnv(result.data(), result.size()));
    }
    // An enlargement, a reduction and the same shape. For 31x26 these are 63x40 (31*2+1,
    // 26*3/2+1), 16x9 (31/2+1, 26/3+1) and 31x26; for 1x1 they are 3x2, 1x1 and 1x1.
    const int targets[][2] = {
        {hgh * 2 + 1, wid * 3 / 2 + 1}, {hgh / 2 + 1, wid / 3 + 1}, {hgh, wid}};
    for (const auto& to : targets) {
        // Sized from the target shape and the element width; the 0xCD fill differs from the 0xAB
        // fill of the filter results.
        std::vector<unsigned char> out(static_cast<size_t>(to[0]) * to[1] * bytesOfType(type),
                                       0xCD);
        int status = QZ_ResampleCubic(source.data(), hgh, wid, 0, 0, hgh, wid, out.data(), to[0],
                                      to[1], 0, 0, to[0], to[1], type);
        report("cubic " + what + " to " + shapeOf(to[0], to[1]), status,
               fnv(out.data(), out.size()));
        // Only when every side exceeds 4, so that the extents hgh-3, wid-2, to[0]-3 and to[1]-2
        // stay positive. For 7x5 the source rectangle has extents 4 and 3, and 7x5's reduction
        // target, 4x2, skips this case.
        if (hgh > 4 && wid > 4 && to[0] > 4 && to[1] > 4) {
            // Refilled so that bytes outside the target rectangle hash as 0xCD and not as the
            // whole-image result written just before.
            std::fill(out.begin(), out.end(), 0xCD);
            status = QZ_ResampleCubic(source.data(), hgh, wid, 1, 2, hgh - 3, wid - 2, out.data(),
                                      to[0], to[1], 2, 1, to[0] - 3, to[1] - 2, type);
            report("cubic rectangle " + what + " to " + shapeOf(to[0], to[1]), status,
                   fnv(out.data(), out.size()));
        }
    }
}

// Runs the float (type 7) operations: band limiting at five sigmas, resampling into three target
// shapes, then reduction by 2 and by 3, each followed by expansion back to the full shape.
void floatHashes(int hgh, int wid) {
    const std::string what = shapeOf(hgh, wid);
    const auto bytes = wave(hgh, wid, 7, hgh * 11 + wid);
    // The type-7 bytes of wave hold four-byte floats, one per pixel.
    const auto* source = reinterpret_cast<const float*>(bytes.data());
    // pixels * 4 is the byte count of the float results when they are hashed.
    const size_t pixels = static_cast<size_t>(hgh) * wid;
    std::vector<float> result(pixels);
    for (float sigma : {0.5f, 1.5f, 2.0f, 7.3f, 25.0f}) {
        // -7.0f marks entries the call does not write; wave's floats stay between 700 and 3900.
        std::fill(result.begin(), result.end(), -7.0f);
        const int status = QZ_FiltLimitBand(source, hgh, wid, 7, result.data(), sigma);
        report("band limit " + what + " sigma " + std::to_string(sigma), status,
               fnv(result.data(), pixels * 4));
    }
    const int targets[][2] = {
        {hgh * 2 + 1, wid * 3 / 2 + 1}, {hgh / 2 + 1, wid / 3 + 1}, {hgh, wid}};
    for (const auto& to : targets) {
        std::vector<float> out(static_cast<size_t>(to[0]) * to[1], -7.0f);
        const int status = QZ_FiltResample(source, hgh, wid, 7, out.data(), to[0], to[1]);
        report("bilinear " + what + " to " + shapeOf(to[0], to[1]), status,
               fnv(out.data(), out.size() * 4));
    }
    for (int factor : {2, 3}) {
        int smallHgh = 0;
        int smallWid = 0;
        // The reduced shape decides the size of small, which is reused for every sigma of this
        // factor.
        QZ_ReducedSize(hgh, wid, factor, &smallHgh, &smallWid);
        std::vector<float> small(static_cast<size_t>(smallHgh) * smallWid);
        for (float sigma : {0.3f, 1.0f, 1.7f}) {
            const std::string step =
                what + " factor " + std::to_string(factor) + " sigma " + std::to_string(sigma);
            std::fill(small.begin(), small.end(), -7.0f);
            int status = QZ_ResampleDownX23(source, small.data(), hgh, wid, smallHgh, smallWid, 7,
                                            factor, sigma);
            report("reduce " + step, status, fnv(small.data(), small.size() * 4));
            // Each reduction is expanded back into the full hgh x wid result with two values of s
            // and a fixed 2/3, so both expansions read the same reduced image.
            for (float s : {0.0625f, 0.1f}) {
                std::fill(result.begin(), result.end(), -7.0f);
                status = QZ_ResampleUpX23(small.data(), result.data(), smallHgh, smallWid, hgh, wid,
                                          7, factor, s, 2.0f / 3.0f);
                report("expand " + step + " s " + std::to_string(s), status,
                       fnv(result.data(), pixels * 4));
            }
        }
    }
}

}  // namespace

// The order is fixed: per size, types 0, 1 and 2, then the float type, so that two runs can be
// compared line by line.
void bandOperationHashes() {
    for (const auto& size : kSizes) {
        for (int type : {0, 1, 2}) {
            integerTypeHashes(size[0], size[1], type);
        }
        floatHashes(size[0], size[1]);
    }
}

}  // namespace vrk::hashes
