#pragma once

#include <string>
#include <vector>

namespace vrk::example {

// An 8-bit gray image, rows packed without padding.
struct GrayImage {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> pixels;
};

// Reads a binary or plain PGM (any maximum up to 65535, scaled to 0..255) or
// a PNG of any colour type (turned into gray). The kind is told by the
// file's first bytes. False with a reason in error on failure.
bool readGrayImage(const std::string& path, GrayImage& image, std::string& error);
// Writes the image as an 8-bit gray PNG.
bool writeGrayPng(const std::string& path, const GrayImage& image, std::string& error);

}  // namespace vrk::example
