#pragma once

#include <cstddef>
#include <vector>

// The images of the tests that a call which does not succeed leaves its
// output as it was: a colour image of kSide x kSide pixels.
namespace kelda_test {

constexpr int kSide = 64;
// Room for a colour image.
constexpr std::size_t kBytes = static_cast<std::size_t>(kSide) * kSide * 3;

// What the output holds before the call: no filter writes this pattern.
inline std::vector<unsigned char> patternImage() {
    std::vector<unsigned char> image(kBytes);
    for (std::size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<unsigned char>((i * 151u + 7u) >> 3);
    }
    return image;
}

}  // namespace kelda_test
