/*
 * Loads an 8-bit gray image from a PGM or PNG file and saves one as a gray PNG. readGrayImage
 * reads the whole file into memory and picks a reader by its leading bytes. PGM is parsed here by
 * hand: three header numbers, then plain-text or binary samples rescaled to 0..255. PNG goes
 * through libpng's simplified API, which converts any colour type to gray. Both readers check the
 * size against kLargestSide before allocating pixels.
 */
#include "GrayImageFiles.h"

#include <png.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>

namespace vrk::example {

namespace {

// The filter takes at most 32767 rows and columns; larger files are refused
// before anything is allocated for them.
constexpr long kLargestSide = 32767;

// Reads the next header number of a PGM, skipping white space and comments.
bool readHeaderNumber(const std::string& data, std::size_t& pos, long& value) {
    // Skips white space, and '#' comments up to the end of their line, stopping at the first other
    // byte.
    while (pos < data.size()) {
        if (data[pos] == '#') {
            while (pos < data.size() && data[pos] != '\n' && data[pos] != '\r') {
                ++pos;
            }
        } else if (std::isspace(static_cast<unsigned char>(data[pos])) != 0) {
            ++pos;
        } else {
            break;
        }
    }
    // A number must start with a digit here, so a sign or the end of the data fails.
    if (pos >= data.size() || std::isdigit(static_cast<unsigned char>(data[pos])) == 0) {
        return false;
    }
    value = 0;
    while (pos < data.size() && std::isdigit(static_cast<unsigned char>(data[pos])) != 0) {
        value = value * 10 + (data[pos] - '0');
        // A long run of digits fails once it passes the int32 maximum rather than growing without
        // end.
        if (value > std::numeric_limits<int32_t>::max()) {
            return false;
        }
        ++pos;
    }
    return true;
}

// Rounds to the nearest step of 0..255: with maximum 3, sample 1 gives (255 + 1) / 3 = 85 and
// sample 3 gives (765 + 1) / 3 = 255.
unsigned char scaled(long sample, long maximum) {
    return static_cast<unsigned char>((sample * 255 + maximum / 2) / maximum);
}

bool readPgm(const std::string& data, GrayImage& image, std::string& error) {
    // The caller has already checked for "P2" or "P5", so position 2 starts the header numbers.
    const bool plain = data[1] == '2';
    std::size_t pos = 2;
    long width = 0;
    long height = 0;
    long maximum = 0;
    if (!readHeaderNumber(data, pos, width) || !readHeaderNumber(data, pos, height) ||
        !readHeaderNumber(data, pos, maximum)) {
        error = "bad PGM header";
        return false;
    }
    if (width < 1 || height < 1 || width > kLargestSide || height > kLargestSide || maximum < 1 ||
        maximum > 65535) {
        error = "PGM size or maximum out of range";
        return false;
    }
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // If a later step fails, pixels has already been resized, while width and height keep their
    // earlier values.
    image.pixels.assign(count, 0);
    if (plain) {
        for (std::size_t i = 0; i < count; ++i) {
            long sample = 0;
            // Plain samples reuse the header scanner, so comments and any white space may sit
            // between them.
            if (!readHeaderNumber(data, pos, sample) || sample > maximum) {
                error = "bad or missing PGM sample";
                return false;
            }
            image.pixels[i] = scaled(sample, maximum);
        }
    } else {
        // One white-space byte ends the header; samples of 16 bits are
        // big-endian.
        ++pos;
        // A maximum above 255 means two bytes per sample; for example, maximum 1023 needs 2 *
        // width * height bytes.
        const std::size_t bytes = maximum > 255 ? 2 : 1;
        // The first test stops the subtraction from wrapping when the header used up the data;
        // bytes after the last sample are ignored.
        if (pos > data.size() || data.size() - pos < count * bytes) {
            error = "PGM file is short";
            return false;
        }
        for (std::size_t i = 0; i < count; ++i) {
            const auto* sample =
                reinterpret_cast<const unsigned char*>(data.data() + pos + i * bytes);
            const long value = bytes == 2 ? (sample[0] << 8) | sample[1] : sample[0];
            if (value > maximum) {
                error = "PGM sample above the maximum";
                return false;
            }
            image.pixels[i] = scaled(value, maximum);
        }
    }
    // Width and height are set only after every sample has been read.
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    return true;
}

// Opens the file again by path rather than using the bytes already read.
bool readPng(const std::string& path, GrayImage& image, std::string& error) {
    png_image png;
    std::memset(&png, 0, sizeof(png));
    png.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&png, path.c_str()) == 0) {
        error = png.message;
        return false;
    }
    // This check comes after the header read and before allocation; png_image_free releases what
    // the begin call holds.
    if (png.width < 1 || png.height < 1 || png.width > kLargestSide || png.height > kLargestSide) {
        png_image_free(&png);
        error = "PNG size out of range";
        return false;
    }
    // Asking for gray output makes libpng convert the colour type, so the buffer needs one byte
    // per pixel.
    png.format = PNG_FORMAT_GRAY;
    image.pixels.assign(PNG_IMAGE_SIZE(png), 0);
    // A row stride of 0 packs rows at the image width, which matches GrayImage.
    if (png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr) == 0) {
        error = png.message;
        png_image_free(&png);
        return false;
    }
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    return true;
}

}  // namespace

bool readGrayImage(const std::string& path, GrayImage& image, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot open " + path;
        return false;
    }
    const std::string data{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    // This is the standard 8-byte PNG signature.
    static const unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (data.size() >= sizeof(kPngSignature) &&
        std::memcmp(data.data(), kPngSignature, sizeof(kPngSignature)) == 0) {
        return readPng(path, image, error);
    }
    if (data.size() >= 2 && data[0] == 'P' && (data[1] == '5' || data[1] == '2')) {
        return readPgm(data, image, error);
    }
    error = path + " is neither a PGM nor a PNG file";
    return false;
}

// pixels must hold width * height bytes; a row stride of 0 treats the rows as packed.
bool writeGrayPng(const std::string& path, const GrayImage& image, std::string& error) {
    png_image png;
    std::memset(&png, 0, sizeof(png));
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = PNG_FORMAT_GRAY;
    if (png_image_write_to_file(&png, path.c_str(), 0, image.pixels.data(), 0, nullptr) == 0) {
        error = png.message;
        return false;
    }
    return true;
}

}  // namespace vrk::example
