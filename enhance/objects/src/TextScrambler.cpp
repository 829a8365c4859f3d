#include "TextScrambler.h"

#include <array>
#include <chrono>
#include <cstring>
#include <mutex>
#include <random>

namespace {

constexpr int kPrintables = 95;
constexpr int kFirstPrintable = 32;

// The engine's one substitution table: entry i replaces printable character
// 32 + i (before the offset is applied). Chosen once and fixed; files written
// with it can only be read with it.
constexpr std::array<uint8_t, kPrintables> kTable = {
    40, 35, 10, 37, 22, 60, 52, 3,  2,  64, 59, 50, 18, 65, 55, 85, 6,  84, 81, 33, 13, 62, 28, 46,
    25, 89, 41, 27, 71, 5,  32, 15, 17, 0,  48, 94, 12, 72, 16, 57, 20, 42, 83, 34, 43, 90, 58, 79,
    63, 4,  36, 56, 87, 9,  45, 54, 78, 70, 68, 74, 86, 8,  7,  66, 19, 1,  38, 69, 80, 92, 23, 51,
    91, 29, 30, 49, 61, 26, 77, 39, 14, 11, 93, 82, 53, 31, 67, 47, 73, 76, 21, 75, 44, 24, 88};

constexpr std::array<uint8_t, kPrintables> makeInverse() {
    std::array<uint8_t, kPrintables> inverse{};
    for (int i = 0; i < kPrintables; ++i) {
        inverse[kTable[i]] = static_cast<uint8_t>(i);
    }
    return inverse;
}
constexpr std::array<uint8_t, kPrintables> kInverse = makeInverse();

// Keys 0 to 89, written as the characters '!' to 'z'.
constexpr int kKeyCount = 90;
constexpr int kFirstKeyCharacter = '!';

bool printable(unsigned char c) {
    return c >= kFirstPrintable && c < kFirstPrintable + kPrintables;
}

// The offset for the character at position p under key: it repeats with a
// period of 7 to 19 characters, chosen by the key.
int offset(int key, int64_t position) {
    const int period = 7 + key % 13;
    return (key + 3 * static_cast<int>(position % period)) % kPrintables;
}

// One generator for the process, drawn from by every writer: objects on two
// threads may write their files at once.
int drawKey() {
    static std::mutex lock;
    static std::mt19937 generator;
    static bool seeded = false;
    const std::lock_guard<std::mutex> guard(lock);
    if (!seeded) {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        generator.seed(static_cast<uint32_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(now).count()));
        seeded = true;
    }
    return std::uniform_int_distribution<int>(0, kKeyCount - 1)(generator);
}

}  // namespace

int32_t QZ_ScrambleText(char* text, int32_t length, int32_t capacity, int32_t encode) {
    if (encode != 0) {
        if (capacity < length + 2) {
            return -1;
        }
        const int key = drawKey();
        for (int32_t p = 0; p < length; ++p) {
            const auto c = static_cast<unsigned char>(text[p]);
            if (printable(c)) {
                const int index = (c - kFirstPrintable + offset(key, p)) % kPrintables;
                text[p] = static_cast<char>(kFirstPrintable + kTable[index]);
            }
        }
        std::memmove(text + 1, text, static_cast<size_t>(length) + 1);
        text[0] = static_cast<char>(kFirstKeyCharacter + key);
        return 0;
    }
    if (length < 1) {
        return 0;
    }
    // A key character outside the range reads as some key: the text then
    // comes out as garbage, which the parser refuses.
    const int key =
        (static_cast<unsigned char>(text[0]) - kFirstKeyCharacter + kKeyCount) % kKeyCount;
    for (int32_t p = 0; p + 1 < length; ++p) {
        const auto c = static_cast<unsigned char>(text[p + 1]);
        if (printable(c)) {
            const int index = kInverse[c - kFirstPrintable];
            text[p + 1] = static_cast<char>(kFirstPrintable +
                                            (index - offset(key, p) + kPrintables) % kPrintables);
        }
    }
    std::memmove(text, text + 1, static_cast<size_t>(length - 1));
    text[length - 1] = '\0';
    return 0;
}
