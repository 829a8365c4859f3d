#include <vrk_driver/QelDriver_v3.h>

#include <algorithm>
#include <cmath>

#include "VcaBalancing.h"

using vrk::driver::VcaBalancing;

namespace {

constexpr unsigned char kVcaBank = 2;
constexpr unsigned char kVcaSub = 3;
constexpr int kVcaRegister = 5;
constexpr int kAllChips = 0xC3;
constexpr int kChipSelects[4] = {0xFB, 0xF7, 0xEF, 0xDF};
constexpr int kVcaWords = 10;
// The control word holds each digit of a setting in two bits (tens at bit
// 6, ones at bit 3) and only its low byte is sent: a digit above 3 would
// run into the fixed bits or off the byte and alias another setting.
constexpr int kMaxVcaDigit = 3;
constexpr int kCwFirstFieldMax = 0xFFFF;
constexpr int kCwSecondFieldMax = 0x3FF;
constexpr int kCwThirdFieldMax = 0xFFF;

}  // namespace

bool QelDriver_v3::loadVCA(int value) {
    const auto guard = lockDriver();
    if (boardClosed("QelDriver::loadVCA")) {
        return false;
    }
    const int tens = value / 10;
    const int ones = value % 10;
    if (value < 0 || tens > kMaxVcaDigit || ones > kMaxVcaDigit) {
        error("QelDriver::loadVCA - Setting not accepted: 0-3, 10-13, 20-23 or 30-33");
        return false;
    }
    const int control = tens << 6 | ones << 3 | 0x23;
    const int words[kVcaWords] = {control, 0xFF, 0xFF, 0xFF, 0xFF, control, 0xFF, 0xFF, 0xFF, 0xFF};
    programVCA(words, 255);
    return true;
}

bool QelDriver_v3::loadVCA4CW(double* channelValues, double step, int* maxPerLevel) {
    const auto guard = lockDriver();
    if (boardClosed("QelDriver::loadVCA4CW")) {
        return false;
    }
    std::array<int, VcaBalancing::kChannels> levels{};
    if (!VcaBalancing::assignLevels(channelValues, step, maxPerLevel, levels)) {
        return refuse("QelDriver::loadVCA4CW", "No channel values, or a step out of range");
    }
    for (int half = 0; half < 2; ++half) {
        const auto words = VcaBalancing::halfWords(levels, half);
        programVCA(words.data(), half);
        programVCA(words.data(), half + 2);
    }
    m_cwRunning = true;
    return true;
}

void QelDriver_v3::programCwParams(double frequency, int a, int b, int c) {
    const auto guard = lockDriver();
    // The frequency word is 32 bits wide: frequencies it cannot hold are
    // refused rather than converted into something undefined.
    const double word = frequency * 4294967296.0 * 0.0125;
    if (!(word >= 0.0) || word >= 4294967296.0) {
        return;
    }
    const auto n = static_cast<uint32_t>(word);
    enableExternalBus();
    writeBankReg(2, 5);
    for (int i = 0; i < 4; ++i) {
        writeFpgaRegister(1 + i, static_cast<int>((n >> (8 * i)) & 0xFF));
    }
    // The three values have fields of 16, 10 and 12 bits: one beyond its
    // field is held at the field's end, so that a larger setting never
    // reaches the transmitter as a smaller one.
    const int first = std::clamp(a, 0, kCwFirstFieldMax);
    const int second = std::clamp(b, 0, kCwSecondFieldMax);
    const int third = std::clamp(c, 0, kCwThirdFieldMax);
    writeFpgaRegister(7, first & 0xFF);
    writeFpgaRegister(8, (first >> 8) & 0xFF);
    writeFpgaRegister(9, second & 0xFF);
    writeFpgaRegister(10, (second >> 8) & 0x03);
    writeFpgaRegister(11, third & 0xFF);
    writeFpgaRegister(12, (third >> 8) & 0x0F);
    disableExternalBus();
}

void QelDriver_v3::programVCA(const int* words, int chip) {
    const int select = chip >= 0 && chip < 4 ? kChipSelects[chip] : kAllChips;
    enableExternalBus();
    int control = select & 0xFE;
    for (int round = 0; round < 2; ++round) {
        writeBankReg(kVcaBank, kVcaSub);
        writeFpgaRegister(kVcaRegister, 0xFE);
        writeFpgaRegister(kVcaRegister, control);
        for (int w = 0; w < kVcaWords; ++w) {
            for (int bit = 0; bit < 8; ++bit) {
                control = (control & ~2) | ((words[w] >> bit) & 1) << 1;
                writeFpgaRegister(kVcaRegister, control);
                writeFpgaRegister(kVcaRegister, control | 1);
                writeFpgaRegister(kVcaRegister, control & ~1);
            }
        }
        writeFpgaRegister(kVcaRegister, control | 0x3C);
        writeFpgaRegister(kVcaRegister, 0xBF);
    }
    disableExternalBus();
}
