#include <vrk_seq/HardwareFIRFilter.h>
#include <vrk_seq/RaylineParameterSet.h>
#include <vrk_utils/NumericGuards.h>
#include <vrk_utils/UtilityFunctions.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <string>

#include "FirFrequencyDesign.h"
#include "FirMath.h"

using vrk::truncateToInt;
using vrk::seq::FirFrequencyDesign;
using vrk::seq::saturatedTap;

namespace {

// "filters.txt" lines hold at most 299 characters.
constexpr unsigned int kFilterLineBuffer = 300;
// Records of "filters.txt": key line, two free lines, tap count, taps, shift.
constexpr int kLinesPerRecord = 6;
// Tap counts a record may give; anything else is not a filter the bank can hold.
constexpr int kMaxPrecomputedTaps = 512;
// Taps of the zero filter that stands in for a missing record.
constexpr int kMissingRecordTaps = 31;
// The longest tone burst the bank takes when the burst sets its own length.
constexpr int kMaxBurstTaps = 511;
// Far beyond any bank memory: longer filters are refused rather than built.
constexpr int64_t kMaxNominalTaps = 65536;
// Manual taps fill whole filters of the first three length codes.
constexpr int kManualLengthCodes = 3;

// The largest value a line's field for a filter attribute holds (the same on
// every board generation): a larger one would not reach the board as it is.
int fieldMaximum(raylineParam field) {
    return (1 << RaylineParameterSet::fieldWidth(field, 3)) - 1;
}

int parseDecimal(const std::string& text) {
    const long value = std::strtol(text.c_str(), nullptr, 10);
    return static_cast<int>(std::clamp<long>(value, INT32_MIN, INT32_MAX));
}

// One line of a text file, without its line end; false at the end of the
// file or for a line too long for the format.
bool readLine(FILE* file, std::string& line) {
    char buffer[kFilterLineBuffer];
    if (!vrk_utils::readLineOfTextFromFile(file, buffer, kFilterLineBuffer)) {
        return false;
    }
    line = buffer;
    // A last line without a line feed keeps its carriage return in the reader.
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return true;
}

// Every blank ends a token, so doubled and trailing blanks give 0 taps.
std::vector<int32_t> splitTaps(const std::string& line) {
    std::vector<int32_t> taps;
    size_t start = 0;
    while (true) {
        const size_t blank = line.find(' ', start);
        taps.push_back(parseDecimal(line.substr(start, blank - start)));
        if (blank == std::string::npos) {
            break;
        }
        start = blank + 1;
    }
    return taps;
}

struct PrecomputedRecord {
    int tapCount = kMissingRecordTaps;
    std::vector<int32_t> taps;
    int shift = 0;
};

// Looks for the record of the id; false when it is absent or cannot be read whole.
bool findRecord(FILE* file, int id, PrecomputedRecord& record) {
    char key[16];
    std::snprintf(key, sizeof(key), "<%d>", id);
    std::string line;
    if (!readLine(file, line)) {
        return false;
    }
    while (line != key) {
        for (int i = 0; i < kLinesPerRecord; ++i) {
            if (!readLine(file, line)) {
                return false;
            }
        }
    }
    std::string countLine;
    std::string tapsLine;
    std::string shiftLine;
    if (!readLine(file, line) || !readLine(file, line) || !readLine(file, countLine) ||
        !readLine(file, tapsLine) || !readLine(file, shiftLine)) {
        return false;
    }
    const int count = parseDecimal(countLine);
    if (count < 1 || count > kMaxPrecomputedTaps) {
        return false;
    }
    // The count rules: taps beyond it are dropped, missing ones are zeros.
    record.tapCount = count;
    record.taps = splitTaps(tapsLine);
    record.taps.resize(count, 0);
    record.shift = parseDecimal(shiftLine);
    return true;
}

std::string filterFilePath(const char* directory) {
    std::string path = directory;
    if (!path.empty() && path.back() != '/') {
        path += '/';
    }
    return path + "filters.txt";
}

// 0 when r <= 1, else the smallest e with 2^e >= r, minus 1.
int coefficientShift(const FirFrequencyDesign& design, int halfLength, int divisor) {
    int64_t sum = truncateToInt(design.tap(0));
    for (int j = 1; j < halfLength; ++j) {
        sum += 2 * std::llabs(truncateToInt(design.tap(j)));
    }
    const int64_t ratio = sum / divisor;
    if (ratio <= 1) {
        return 0;
    }
    int exponent = 0;
    while ((int64_t{1} << exponent) < ratio) {
        ++exponent;
    }
    return exponent - 1;
}

int logShift(int taps) {
    return taps > 0 ? std::max(0, truncateToInt(std::log(static_cast<double>(taps)))) : 0;
}

}  // namespace

HardwareFIRFilter::HardwareFIRFilter(int interleave, int tapsPerUnit, int maxCoefficient,
                                     int coefficientMask)
    : m_unit(interleave * tapsPerUnit),
      m_maxCoefficient(maxCoefficient),
      m_mask(coefficientMask),
      m_tapsPerUnit(tapsPerUnit),
      m_interleave(interleave) {}

HardwareFIRFilter::~HardwareFIRFilter() {
    DeleteAll();
}

void HardwareFIRFilter::DeleteAll() {
    m_shifts.clear();
    m_lengthCodes.clear();
    m_decimationCodes.clear();
    m_baseAddresses.clear();
    m_coefficients.clear();
}

int HardwareFIRFilter::GetSize() const {
    int64_t taps = 0;
    for (const auto& c : m_coefficients) {
        taps += static_cast<int64_t>(c.size());
    }
    return static_cast<int>(taps * m_interleave);
}

int HardwareFIRFilter::NominalLength(int lengthCode) const {
    return m_unit * (lengthCode + 1);
}

bool HardwareFIRFilter::ValidLengthCode(int lengthCode) const {
    return m_unit > 0 && lengthCode >= 0 && lengthCode <= fieldMaximum(firLengthA) &&
           int64_t{m_unit} * (int64_t{lengthCode} + 1) <= kMaxNominalTaps;
}

bool HardwareFIRFilter::Append(int lengthCode, int decimationCode, int64_t shift,
                               std::vector<int32_t> taps) {
    // A filter that starts past the line's address field could never be
    // selected: the line would run the bank's first filter instead.
    const int base = GetSize();
    if (base > fieldMaximum(firAddressA)) {
        return false;
    }
    m_baseAddresses.push_back(base);
    m_lengthCodes.push_back(lengthCode);
    m_decimationCodes.push_back(decimationCode);
    // A gain beyond the line's shift field is held at its end.
    m_shifts.push_back(
        static_cast<int32_t>(std::clamp<int64_t>(shift, 0, fieldMaximum(firShiftA))));
    m_coefficients.push_back(std::move(taps));
    return true;
}

void HardwareFIRFilter::AddConstant(int value, int lengthCode, int position) {
    if (!ValidLengthCode(lengthCode) || position < 0 || position >= NominalLength(lengthCode)) {
        return;
    }
    const int length = NominalLength(lengthCode);
    std::vector<int32_t> taps(length, 0);
    taps[position] = saturatedTap(value, m_mask);
    Append(lengthCode, 0, 0, std::move(taps));
}

void HardwareFIRFilter::AddManualTaps(int shift, int count, int* taps) {
    if (taps == nullptr) {
        return;
    }
    // The board reads a filter's whole nominal length from its block: fewer
    // taps would let the next filter's words in, more would never be read.
    for (int lengthCode = 0; lengthCode < kManualLengthCodes; ++lengthCode) {
        if (ValidLengthCode(lengthCode) && count == NominalLength(lengthCode)) {
            Append(lengthCode, 0, shift, std::vector<int32_t>(taps, taps + count));
            return;
        }
    }
}

bool HardwareFIRFilter::AddPrecomputedFilter(const char* directory, int id, int shiftAdjustment) {
    if (directory == nullptr) {
        return false;
    }
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(filterFilePath(directory).c_str(), "r"),
                                               &std::fclose);
    if (!file) {
        return false;
    }
    PrecomputedRecord record;
    const bool found = findRecord(file.get(), id, record);
    if (!found) {
        record = PrecomputedRecord{};
        record.taps.assign(record.tapCount, 0);
    }

    // Centre the taps in whole units of 16.
    const int count = record.tapCount;
    const int padded = ((count - 1) / 16 + 1) * 16;
    const int front = (padded - count) / 2;
    std::vector<int32_t> taps(front, 0);
    // The file's taps are signed numbers: one beyond the coefficient field
    // holds at its end rather than wrapping round to the other sign.
    for (int32_t t : record.taps) {
        taps.push_back(saturatedTap(t, m_mask));
    }
    taps.resize(padded, 0);

    return Append(padded / 16 - 1, 0, int64_t{record.shift} + shiftAdjustment, std::move(taps)) &&
           found;
}

void HardwareFIRFilter::AddWave(char wave, int samplingFrequency, int waveFrequency, double cycles,
                                int lengthCode, int amplitude, char window) {
    if (m_unit < 1 || waveFrequency <= 0 || samplingFrequency / waveFrequency < 1 ||
        std::isnan(cycles)) {
        return;
    }
    const int period = samplingFrequency / waveFrequency;
    int code = lengthCode;
    if (code >= 0) {
        if (!ValidLengthCode(code)) {
            return;
        }
        const int nominal = NominalLength(code);
        if (cycles <= 0 || period * cycles > nominal) {
            cycles = nominal / period;
        }
    } else {
        if (cycles <= 0) {
            return;
        }
        if (period * cycles > kMaxBurstTaps) {
            cycles = kMaxBurstTaps / period;
        }
        code = truncateToInt((period * cycles - 1) / m_unit);
        if (!ValidLengthCode(code)) {
            return;
        }
    }
    const int n = truncateToInt(period * cycles);

    // Short bursts run on a shorter filter at a higher decimation.
    int length = NominalLength(code);
    int decimation = 1;
    while (decimation < 4 && length / 2 > n) {
        length /= 2;
        decimation *= 2;
    }

    const double step = 2.0 * std::numbers::pi / period;
    const std::vector<double> envelope = vrk::seq::burstEnvelope(window, n);
    std::vector<int32_t> taps;
    for (int i = 0; i < n; ++i) {
        const double phase = ((n % period) / 2) * step + i * step;
        double s = 0.0;
        switch (wave) {
            case 0:
                s = std::sin(phase);
                break;
            case 1:
                s = std::cos(phase);
                break;
            case 2:
                s = std::sin(phase) <= 0.0 ? -1.0 : 1.0;
                break;
            case 3:
                s = std::cos(phase) <= 0.0 ? -1.0 : 1.0;
                break;
            default:
                break;
        }
        taps.push_back(saturatedTap(amplitude * envelope[i] * s, m_mask));
    }
    if (static_cast<int>(taps.size()) < length) {
        taps.resize(length, 0);
    }
    Append(length / 16 - 1, decimation - 1, logShift(n), std::move(taps));
}

void HardwareFIRFilter::AddWave2(int samplingFrequency, char wave, int waveFrequency,
                                 int lowPassPeriods, int lowPassCutOff, int designMaximum,
                                 int burstPeriods, char window, int lengthCode) {
    if (m_unit < 1 || waveFrequency <= 0 || samplingFrequency <= 0 ||
        samplingFrequency / waveFrequency < 1 ||
        (lengthCode >= 0 && !ValidLengthCode(lengthCode))) {
        return;
    }
    const int period = samplingFrequency / waveFrequency;
    int64_t lowPassSpan = int64_t{period} * lowPassPeriods;
    int64_t burstSpan = int64_t{period} * burstPeriods;
    lowPassSpan += lowPassSpan % 2 == 0 ? 1 : 0;
    burstSpan += burstSpan % 2 == 0 ? 1 : 0;
    // The low-pass must fit the design points; the burst, any bank.
    if (lowPassSpan < 1 || burstSpan < 1 ||
        lowPassSpan / 2 + 1 > FirFrequencyDesign::kMaxHalfLength || burstSpan > kMaxNominalTaps) {
        return;
    }
    const int lowPassTaps = static_cast<int>(lowPassSpan);
    const int burstTaps = static_cast<int>(burstSpan);
    const int total = lowPassTaps + burstTaps;
    // The length code must hold every tap of the burst: a code left to the
    // design is the smallest that does, a code given too short is refused.
    const int code = lengthCode < 0 ? (total - 1) / m_unit : lengthCode;
    if (!ValidLengthCode(code) || total > NominalLength(code)) {
        return;
    }

    const int halfLength = lowPassTaps / 2 + 1;
    FirFrequencyDesign design(halfLength, designMaximum, window);
    design.setLowPass(samplingFrequency, lowPassCutOff);
    design.run();
    std::vector<double> lowPass(lowPassTaps);
    for (int i = 0; i < lowPassTaps; ++i) {
        lowPass[i] = design.tap(std::abs(i - lowPassTaps / 2));
    }
    const std::vector<double> envelope = vrk::seq::burstEnvelope(window, burstTaps);

    // Full convolution of the two, placed so that position total / 2 is the centre.
    std::vector<double> out(total, 0.0);
    for (int c = -total / 2; c <= total / 2 - 1; ++c) {
        double sum = 0.0;
        for (int k = -lowPassTaps / 2; k <= lowPassTaps / 2; ++k) {
            const int mm = c - k;
            if (mm >= -burstTaps / 2 && mm <= burstTaps / 2) {
                sum += lowPass[lowPassTaps / 2 + k] * envelope[burstTaps / 2 + mm];
            }
        }
        out[c + total / 2] = sum;
    }

    // A shape without a positive peak cannot be scaled to the maximum: it stays zero.
    const double peak = std::max(0.0, *std::max_element(out.begin(), out.end()));
    const double step = 2.0 * std::numbers::pi / period;
    std::vector<int32_t> taps;
    for (int i = 0; i < total; ++i) {
        double value = peak > 0.0 ? out[i] / peak * m_maxCoefficient : 0.0;
        switch (wave) {
            case 0:
                value *= std::sin(-i * step);
                break;
            case 1:
                value *= std::cos(i * step);
                break;
            default:
                value = 0.0;
                break;
        }
        taps.push_back(saturatedTap(value + 0.5, m_mask));
    }
    const int nominal = NominalLength(code);
    if (static_cast<int>(taps.size()) < nominal) {
        taps.resize(nominal, 0);
    }
    Append(code, 0, logShift(total), std::move(taps));
}

void HardwareFIRFilter::AddFilter(char kind, int window, int samplingFrequency, int cutOff1,
                                  int cutOff2, int lengthCode, int taps, int gainPercent,
                                  int shiftAdjustment) {
    if (kind < 0 || kind > 2 || m_unit < 1 || (lengthCode >= 0 && !ValidLengthCode(lengthCode))) {
        return;
    }
    int code = lengthCode;
    int halfLength = 0;
    if (code < 0) {
        if (taps > 0) {
            halfLength = taps / 2 + 1;
            code = (taps - 1) / m_unit;
        }
    } else if (taps <= 0 || taps > NominalLength(code)) {
        halfLength = (m_unit / 2) * (code + 1);
    } else {
        halfLength = taps / 2 + 1;
    }
    if (!ValidLengthCode(code)) {
        return;
    }
    // The 2L - 1 taps stay within the nominal length, the words the board reads.
    halfLength = std::min(halfLength, (NominalLength(code) + 1) / 2);
    if (halfLength < 1 || halfLength > FirFrequencyDesign::kMaxHalfLength) {
        return;
    }
    if (samplingFrequency > 100000) {
        samplingFrequency /= 1000;
        cutOff1 /= 1000;
        cutOff2 /= 1000;
    }
    if (samplingFrequency <= 0) {
        return;
    }

    FirFrequencyDesign design(halfLength, m_maxCoefficient, window);
    if (kind == 0) {
        design.setLowPass(samplingFrequency, cutOff1);
    } else if (kind == 1) {
        design.setHighPass(samplingFrequency, cutOff1);
    } else {
        design.setBandPass(samplingFrequency, cutOff1, cutOff2);
    }
    design.run();

    std::vector<int32_t> coefficients;
    for (int i = 0; i < 2 * halfLength - 1; ++i) {
        const int32_t tap = saturatedTap(design.tap(std::abs(i - (halfLength - 1))), m_mask);
        const int32_t t = vrk::seq::signedTap(tap, m_mask);
        coefficients.push_back(saturatedTap(gainPercent * 0.01 * t + 0.5, m_mask));
    }
    const int nominal = NominalLength(code);
    if (static_cast<int>(coefficients.size()) < nominal) {
        coefficients.resize(nominal, 0);
    }
    Append(code, 0,
           int64_t{coefficientShift(design, halfLength, m_maxCoefficient)} + shiftAdjustment,
           std::move(coefficients));
}

void HardwareFIRFilter::CalcWindow(double* window, int count, int kind) {
    if (window == nullptr) {
        return;
    }
    const double pi = std::numbers::pi;
    for (int i = 0; i < count; ++i) {
        // A window of one value has nothing to taper.
        const double t = count > 1 ? 2.0 * pi * i / (count - 1) : 0.0;
        double w = 1.0;
        if (count > 1) {
            switch (kind) {
                case 0:
                    w = 0.54 - 0.46 * std::cos(t);
                    break;
                case 1:
                    w = 0.5 - 0.5 * std::cos(t);
                    break;
                case 2:
                    w = 0.42 - 0.5 * std::cos(t) + 0.08 * std::cos(2.0 * t);
                    break;
                case 3:
                    w = 1.0 - 1.93 * std::cos(t) + 1.29 * std::cos(2.0 * t) -
                        0.388 * std::cos(3.0 * t) + 0.322 * std::cos(4.0 * t);
                    break;
                case 4:
                    w = 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2.0 * t) -
                        0.01168 * std::cos(3.0 * t);
                    break;
                default:
                    break;
            }
        }
        window[i] = w;
    }
}

double HardwareFIRFilter::Sinc(double x) {
    if (x == 0.0) {
        return 1.0;
    }
    const double px = std::numbers::pi * x;
    return std::sin(px) / px;
}

void HardwareFIRFilter::FIR_GenerateCoefs(double cutOff, int order, double* coefficients,
                                          int highPass) {
    if (coefficients == nullptr || order < 0) {
        return;
    }
    const int n = order % 2 != 0 ? order + 1 : order;
    std::vector<double> window(n + 1);
    CalcWindow(window.data(), n + 1, 0);
    double sum = 0.0;
    for (int i = 0; i <= n; ++i) {
        coefficients[i] = cutOff * Sinc((i - n / 2) * cutOff) * window[i];
        sum += coefficients[i];
    }
    for (int i = 0; i <= n; ++i) {
        coefficients[i] = highPass ? -coefficients[i] / sum : coefficients[i] / sum;
    }
    if (highPass) {
        coefficients[n / 2] = 1.0 - cutOff;
    }
}

void HardwareFIRFilter::Convolve(double* first, double* second, double* out, int count) {
    if (first == nullptr || second == nullptr || out == nullptr || count < 1) {
        return;
    }
    std::vector<double> full(2 * count - 1, 0.0);
    for (int k = 0; k < 2 * count - 1; ++k) {
        double sum = 0.0;
        for (int i = 0; i < count; ++i) {
            const int j = i + count - 1 - k;
            if (j >= 0 && j < count) {
                sum += first[j] * second[i];
            }
        }
        full[k] = sum;
    }
    const int start = (2 * count - 1) / 4;
    std::copy(full.begin() + start, full.begin() + start + count, out);
}

void HardwareFIRFilter::AdjustFilterGain(int count, double* coefficients) {
    if (coefficients == nullptr || count < 1) {
        return;
    }
    constexpr int kFrequencies = 251;
    double peak = -100.0;
    for (int k = 0; k < kFrequencies; ++k) {
        double w = k * 0.012566370614359173;
        if (k == 0) {
            w = 0.00031415925742264873;
        } else if (k == kFrequencies - 1) {
            w = 3.1412784421930557;
        }
        double re = 0.0;
        double im = 0.0;
        for (int i = 0; i < count; ++i) {
            re += coefficients[i] * std::cos(i * w);
            im += coefficients[i] * std::sin(i * w);
        }
        const double power = re * re + im * im;
        const double level = (10.0 / std::log(10.0)) * std::log(power);
        peak = std::max(peak, level);
    }
    const double scale = std::pow(10.0, -0.055 * peak);
    for (int i = 0; i < count; ++i) {
        coefficients[i] *= scale;
    }
}

void HardwareFIRFilter::GenerateFIRCoefsForHardware(double centre, double bandwidth, int order,
                                                    double* out) {
    if (out == nullptr || order < 0) {
        return;
    }
    // Room for the raised order of an odd one.
    std::vector<double> low(order + 2);
    std::vector<double> high(order + 2);
    FIR_GenerateCoefs(centre + bandwidth / 2, order, low.data(), 0);
    FIR_GenerateCoefs(centre - bandwidth / 2, order, high.data(), 1);
    Convolve(low.data(), high.data(), out, order + 1);
    AdjustFilterGain(order + 1, out);
}

bool HardwareFIRFilter::HoldsFilter(int filter) const {
    return filter >= 0 && filter < GetFilterCount();
}

int HardwareFIRFilter::GetFilterCount() const {
    return static_cast<int>(m_coefficients.size());
}

int HardwareFIRFilter::GetBaseAddress(int filter) const {
    return HoldsFilter(filter) ? m_baseAddresses[filter] : -1;
}

int HardwareFIRFilter::GetLengthCode(int filter) const {
    return HoldsFilter(filter) ? m_lengthCodes[filter] : -1;
}

int HardwareFIRFilter::GetDecimationCode(int filter) const {
    return HoldsFilter(filter) ? m_decimationCodes[filter] : -1;
}

int HardwareFIRFilter::GetShift(int filter) const {
    return HoldsFilter(filter) ? m_shifts[filter] : -1;
}

const std::vector<int32_t>& HardwareFIRFilter::GetTaps(int filter) const {
    static const std::vector<int32_t> none;
    return HoldsFilter(filter) ? m_coefficients[filter] : none;
}

std::vector<int32_t> HardwareFIRFilter::GetBankMemory() const {
    std::vector<int32_t> words;
    words.reserve(GetSize());
    for (size_t i = 0; i < m_coefficients.size(); ++i) {
        const std::vector<int32_t>& c = m_coefficients[i];
        const int64_t n = static_cast<int64_t>(c.size());
        // A filter whose length code names no whole unit interleaves over its own taps.
        int64_t nominal = int64_t{m_unit} * (int64_t{m_lengthCodes[i]} + 1);
        if (nominal < 1) {
            nominal = std::max<int64_t>(n, 1);
        }
        for (int64_t j = 0; j < n; ++j) {
            for (int64_t k = 0; k < m_interleave; ++k) {
                const int64_t index = (j + k * nominal / 2) % nominal;
                words.push_back(index < n ? c[index] : 0);
            }
        }
    }
    return words;
}
