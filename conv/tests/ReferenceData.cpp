/*
 * Parses the reference file, a stream of whitespace-separated words in which a keyword starts each
 * image, kernel or case, and a lone # word skips the rest of its line. The result lives in a
 * function-local static, so the file is read once.
 */
#include "ReferenceData.h"

#include <fstream>
#include <stdexcept>

namespace {

ReferenceData load(const char* path) {
    std::ifstream in(path);
    if (!in) {
        throw std::runtime_error(std::string("cannot open ") + path);
    }
    ReferenceData data;
    std::string word;
    while (in >> word) {
        if (word == "#") {
            std::getline(in, word);
        } else if (word == "image") {
            std::string name, kind;
            ReferenceImage image;
            in >> name >> image.rows >> image.cols >> kind;
            image.isSigned = kind == "s16";
            for (int32_t i = 0; i < image.rows * image.cols; ++i) {
                int32_t v = 0;
                in >> v;
                // Going through uint16_t keeps the 16-bit pattern of values from 0 to 65535 and of
                // negatives alike; isSigned tells the two kinds apart.
                image.samples.push_back(static_cast<int16_t>(static_cast<uint16_t>(v)));
            }
            data.images[name] = image;
        } else if (word == "kernel") {
            std::string name;
            ReferenceKernel kernel;
            in >> name >> kernel.side;
            for (int32_t i = 0; i < kernel.side * kernel.side; ++i) {
                int32_t v = 0;
                in >> v;
                kernel.coefficients.push_back(static_cast<int16_t>(v));
            }
            data.kernels[name] = kernel;
        } else if (word == "float" || word == "integer") {
            ReferenceCase c;
            c.integerPath = word == "integer";
            in >> c.image >> c.kernel >> c.parameter;
            // The case's image must come earlier in the file, because its rows times cols gives
            // the count of expected hex words. An unknown image throws std::out_of_range.
            const ReferenceImage& image = data.images.at(c.image);
            for (int32_t i = 0; i < image.rows * image.cols; ++i) {
                in >> word;
                c.expected.push_back(static_cast<uint32_t>(std::stoul(word, nullptr, 16)));
            }
            data.cases.push_back(c);
        } else {
            throw std::runtime_error("unexpected word " + word);
        }
    }
    return data;
}

}  // namespace

const ReferenceData& referenceData() {
    // The path is relative to the working directory. If load throws, the static stays unset and
    // the next call tries again.
    static const ReferenceData data = load("tests/data/conv_reference.txt");
    return data;
}
