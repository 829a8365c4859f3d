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

bool readParameterFileText(const char* path, size_t limit, std::string& text, bool* longer) {
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "rb"));
    if (!file) {
        return false;
    }
    text.clear();
    // One byte past the limit tells a file that is longer from one that ends
    // there.
    constexpr size_t kStep = size_t{1} << 16;
    bool past = false;
    while (!past) {
        const size_t at = text.size();
        const size_t room = at < limit ? std::min(kStep, limit - at) : 1;
        text.resize(at + room);
        const size_t got = std::fread(text.data() + at, 1, room, file.get());
        text.resize(at + got);
        if (got == 0) {
            break;
        }
        past = text.size() > limit;
    }
    text.resize(std::min(text.size(), limit));
    if (longer != nullptr) {
        *longer = past;
        // The caller refuses a longer file: its text is not worth a pass.
        if (past) {
            return true;
        }
    }
    size_t kept = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;
        }
        text[kept++] = text[i];
    }
    text.resize(kept);
    return true;
}

}  // namespace vrk::qz
