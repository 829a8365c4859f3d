/*
 * Builds deterministic test images for the hash sections, each from its own std::mt19937 seed, so
 * the same shape and seed give the same bytes on every run and platform. stripes8 makes diagonal
 * 8-bit stripes with noise, and stripes16 stretches such an image to 16 bits with fresh noise in
 * the low part. wave makes a smooth sine with noise in one of four element types, and bytesOfType
 * tells its byte width. Callers derive seeds from the image shape, so different sizes get
 * different noise.
 */
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace vrk::hashes {

// Stripes with noise, so that orientation and enhancement have work to do.
inline std::vector<uint8_t> stripes8(int hgh, int wid, uint32_t seed) {
    std::mt19937 r(seed);
    std::vector<uint8_t> image(static_cast<size_t>(hgh) * wid);
    for (int y = 0; y < hgh; ++y) {
        for (int x = 0; x < wid; ++x) {
            image[static_cast<size_t>(y) * wid + x] =
                static_cast<uint8_t>((((x * 3 + y * 5) / 17) % 2) * 120 + 60 + r() % 60);
        }
    }
    return image;
}

// The same stripes spread over 16 bits with noise in the low part.
inline std::vector<uint16_t> stripes16(const std::vector<uint8_t>& image, uint32_t seed) {
    std::mt19937 r(seed);
    std::vector<uint16_t> wide(image.size());
    for (size_t i = 0; i < image.size(); ++i) {
        // Values run up to 239*200 + 199 = 47999, which fits in 16 bits.
        wide[i] = static_cast<uint16_t>(image[i] * 200 + r() % 200);
    }
    return wide;
}

inline size_t bytesOfType(int type) {
    // 0 gives 1 byte, 7 gives 4, and every other type gives 2.
    return type == 0 ? 1 : type == 7 ? 4 : 2;
}

// A smooth wave with noise in element type `type` (0, 1, 2 or 7).
inline std::vector<unsigned char> wave(int hgh, int wid, int type, uint32_t seed) {
    std::mt19937 r(seed);
    std::uniform_real_distribution<double> noise(0, 1);
    const size_t pixels = static_cast<size_t>(hgh) * wid;
    std::vector<unsigned char> image(pixels * bytesOfType(type));
    for (size_t i = 0; i < pixels; ++i) {
        const double x = static_cast<double>(i % wid) * 0.13 + static_cast<double>(i / wid) * 0.07;
        // v lies in [0.2, 1.0), so type 0 gives 51..254, type 2 gives -18000..29999 and the float
        // type gives 700..3900.
        const double v = 0.5 + 0.3 * std::sin(x) + 0.2 * noise(r);
        if (type == 0) {
            image[i] = static_cast<unsigned char>(v * 255);
        } else if (type == 1) {
            const auto u = static_cast<uint16_t>(v * 65535);
            // memcpy writes the element into the byte vector without casting it to a wider pointer
            // type.
            std::memcpy(&image[2 * i], &u, 2);
        } else if (type == 2) {
            const auto s = static_cast<int16_t>((v - 0.5) * 60000);
            std::memcpy(&image[2 * i], &s, 2);
        } else {
            const auto f = static_cast<float>(v * 4000 - 100);
            std::memcpy(&image[4 * i], &f, 4);
        }
    }
    return image;
}

}  // namespace vrk::hashes
