/*
 * Small helpers for scan geometry, images and text. They flip 32-bit and 8-bit images in place by
 * rows or columns, convert between microns and samples, scale rectangles, place a probe sample on
 * the screen, read text lines and remove characters. Double results pass through truncateToInt, so
 * a huge, infinite or NaN value never reaches an undefined int conversion.
 */
#include <vrk_utils/NumericGuards.h>
#include <vrk_utils/UtilityFunctions.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <string>

namespace {

// Angles arrive in millidegrees, so 90000 becomes pi/2.
constexpr double kMillidegreesToRadians = std::numbers::pi / 180000.0;
constexpr int kReferenceSoundSpeed = 1540;  // m/s
// The most of one line the text reader reads: no text file of the system
// comes near it, and an endless line (a device, a pipe) must end somewhere.
constexpr size_t kMaxTextLineBytes = size_t{1} << 20;

template <typename Pixel>
void invertRows(Pixel* image, int width, int height) {
    if (image == nullptr || width <= 0 || height <= 1)
        return;
    const size_t rowLength = static_cast<size_t>(width);
    // Rows r and height-1-r are swapped; with an odd height the middle row stays where it is.
    for (int r = 0; r < height / 2; ++r) {
        Pixel* upper = image + static_cast<size_t>(r) * rowLength;
        Pixel* lower = image + static_cast<size_t>(height - 1 - r) * rowLength;
        std::swap_ranges(upper, upper + rowLength, lower);
    }
}

template <typename Pixel>
void mirrorColumns(Pixel* image, int width, int height) {
    if (image == nullptr || width <= 1 || height <= 0)
        return;
    const size_t rowLength = static_cast<size_t>(width);
    for (int r = 0; r < height; ++r) {
        Pixel* row = image + static_cast<size_t>(r) * rowLength;
        std::reverse(row, row + rowLength);
    }
}

}  // namespace

void vrk_utils::AddVarAssignment(std::vector<varAssignments>& list, const char* name, int id,
                                 int type) {
    varAssignments entry;
    if (name != nullptr) {
        // At most sizeof(name)-1 bytes are copied, so a long name is cut and still terminated. A
        // null name keeps whatever name the entry was built with.
        const size_t length = strnlen(name, sizeof(entry.name) - 1);
        std::memcpy(entry.name, name, length);
        entry.name[length] = '\0';
    }
    entry.id = id;
    entry.type = type;
    list.push_back(entry);
}

void vrk_utils::InvertImage(unsigned int* image, int width, int height) {
    invertRows(image, width, height);
}

void vrk_utils::MirrorImage(unsigned int* image, int width, int height) {
    mirrorColumns(image, width, height);
}

void vrk_utils::InvertImageB(unsigned char* image, int width, int height) {
    invertRows(image, width, height);
}

void vrk_utils::MirrorImageB(unsigned char* image, int width, int height) {
    mirrorColumns(image, width, height);
}

double vrk_utils::GetSampleSize(int samplingFrequency) {
    return GetSampleSize(samplingFrequency, kReferenceSoundSpeed);
}

double vrk_utils::GetSampleSize(int samplingFrequency, int soundSpeed) {
    if (samplingFrequency == 0)
        return 0.0;
    // For example, a sound speed of 1540 at 40,000,000 gives 19.25, the microns per sample that
    // MicronsToUSSamples divides by.
    return static_cast<double>(soundSpeed) * 1e6 / (2.0 * static_cast<double>(samplingFrequency));
}

int vrk_utils::MicronsToUSSamples(int microns, int samplingFrequency) {
    const double sampleSize = GetSampleSize(samplingFrequency);
    if (sampleSize == 0.0)
        return 0;
    // 1000 microns at 40,000,000 gives 1000 / 19.25 = 51.9, which truncates to 51.
    return vrk::truncateToInt(static_cast<double>(microns) / sampleSize);
}

int vrk_utils::USSamplesToMicrons(int samples, int samplingFrequency) {
    return vrk::truncateToInt(static_cast<double>(samples) * GetSampleSize(samplingFrequency));
}

void vrk_utils::ConvertRect(VRK_RECT rect, int numerator, int denominator, VRK_RECT& result) {
    result = rect;
    if (denominator == 0)
        return;
    // 64-bit products: a wide rectangle times a large numerator must not
    // wrap; a bound scaled past the int range is held at its end.
    auto scale = [&](int32_t value) {
        return vrk::saturateToInt(int64_t{value} * numerator / denominator);
    };
    result.left = scale(rect.left);
    result.right = scale(rect.right);
    // The scaled right edge moves one further to cover the last pixel of the widened span, unless
    // it already reaches numerator - 1 or numerator equals denominator. For example, 0..319 scaled
    // by 640/320 gives 0..638 and then 0..639; top and bottom keep rect's values.
    if (int64_t{result.right} < int64_t{numerator} - 1 && numerator != denominator) {
        ++result.right;
    }
}

int vrk_utils::RectWidth(VRK_RECT rect) {
    // Both edges are inclusive, so 10..19 is 10 wide.
    return vrk::saturateToInt(int64_t{rect.right} - rect.left + 1);
}

void vrk_utils::GetPixelCoordinates(int line, int sample, int& px, int& py, int scaleX, int scaleY,
                                    int originX, int originY, int samplingFrequency, int steerAngle,
                                    int sectorAngle, QelProbe* probe) {
    // A null probe leaves px and py as they were; a probe neither curved nor phased gets 0, 0.
    if (probe == nullptr)
        return;
    if (probe->type != PROBE_CURVED && probe->type != PROBE_PHASED) {
        px = 0;
        py = 0;
        return;
    }
    const double elements = probe->elements;
    // This is the distance between the centres of the elements apexOffset in from each end.
    const double aperture =
        (elements - 2.0 * probe->apexOffset - 1.0) * static_cast<double>(probe->pitch);
    const double half = (sectorAngle / 2) * kMillidegreesToRadians;
    const double maxSteer = probe->maxSteerAngle * kMillidegreesToRadians;
    const double depth = sample * GetSampleSize(samplingFrequency);

    double steer = line * (-2.0 * half / elements) + half;
    if (probe->type == PROBE_PHASED)
        steer += steerAngle * kMillidegreesToRadians;
    if (steer > 0) {
        steer = std::min(steer, maxSteer);
    } else if (steer < -maxSteer) {
        steer = -maxSteer;
    }

    double x = 0.0;
    double y = 0.0;
    if (probe->type == PROBE_CURVED) {
        // The origin is the centre of curvature.
        const double radius = probe->radius;
        const double theta = aperture / radius;
        const double phi = theta * 0.5 - line * (theta / (elements - 1.0));
        const double psi = phi + steer;
        x = -radius * std::sin(phi) - depth * std::sin(psi);
        y = radius * std::cos(phi) + depth * std::cos(psi);
    } else {
        // The origin is the centre of the face.
        const double lateral = line * (aperture / (elements - 1.0)) - aperture / 2.0;
        x = lateral - depth * std::sin(steer);
        y = depth * std::cos(steer);
    }
    px = vrk::truncateToInt(originX + x / scaleX);
    py = vrk::truncateToInt(originY + y / scaleY);
}

bool vrk_utils::readLineOfTextFromFile(FILE* file, char* dst, unsigned int len) {
    if (file == nullptr || dst == nullptr)
        return false;
    int c = std::getc(file);
    if (c == EOF)
        return false;

    // Only what could still fit is kept; the rest of a long line is consumed
    // and the line refused.
    std::string text;
    bool tooLong = false;
    // read counts the characters taken, including the first. Reaching kMaxTextLineBytes refuses
    // the line without consuming the rest of it.
    for (size_t read = 1; c != EOF && c != '\n'; ++read) {
        if (read == kMaxTextLineBytes)
            return false;
        if (text.size() < len) {
            text.push_back(static_cast<char>(c));
        } else {
            tooLong = true;
        }
        c = std::getc(file);
    }
    if (c == EOF && std::ferror(file))
        return false;
    // The \r of a CRLF ending was kept while it fit and is dropped here. With len 4, "abc\r\n"
    // stores "abc\r" and succeeds as "abc", while "abcd\r\n" is refused.
    if (c == '\n' && !text.empty() && text.back() == '\r')
        text.pop_back();
    // len includes the terminator, so at most len-1 characters are accepted; dst is written only
    // on success.
    if (tooLong || text.size() >= len)
        return false;
    std::memcpy(dst, text.c_str(), text.size() + 1);
    return true;
}

bool vrk_utils::removeChars(char* text, char c) {
    if (text == nullptr)
        return false;
    char* out = text;
    // Kept characters are packed forward in place, so "a,b,,c" without ',' becomes "abc".
    for (const char* in = text; *in != '\0'; ++in) {
        if (*in != c)
            *out++ = *in;
    }
    *out = '\0';
    return true;
}
