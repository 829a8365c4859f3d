#include "ParameterFileText.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace vrk::qz {

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

bool readParameterFileText(const char* path, size_t limit, std::string& text) {
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "rb"));
    if (!file) {
        return false;
    }
    std::string raw;
    char chunk[4096];
    while (raw.size() < limit) {
        const size_t read =
            std::fread(chunk, 1, std::min(sizeof chunk, limit - raw.size()), file.get());
        if (read == 0) {
            break;
        }
        raw.append(chunk, read);
    }
    text.clear();
    text.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') {
            continue;
        }
        text.push_back(raw[i]);
    }
    return true;
}

}  // namespace vrk::qz
