#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vrk_seq/Focus.h>
#include <vrk_seq/FocusCacheFile.h>
#include <vrk_seq/FocusTable.h>
#include <vrk_utils/ByteOrder.h>

#include <algorithm>
#include <cerrno>
#include <limits>

namespace vrk {

namespace {

constexpr int kRecordBytes = Focus::kRecordBytes;
// First word of every focus record.
constexpr int32_t kRecordMark = 2;
constexpr int kFocusSizeWord = 3;
constexpr int kMuxIdWord = 5;
constexpr int kCurveBytesWord = FocusCacheFile::kHeaderWords - 1;

using Header = FocusCacheFile::Header;

int64_t fileSize(FILE* file) {
    struct stat status {};
    if (::fstat(::fileno(file), &status) != 0) {
        return -1;
    }
    return static_cast<int64_t>(status.st_size);
}

bool readExactly(FILE* file, unsigned char* bytes, size_t count) {
    return std::fread(bytes, 1, count, file) == count;
}

bool writeExactly(FILE* file, const unsigned char* bytes, size_t count) {
    return std::fwrite(bytes, 1, count, file) == count;
}

bool seekTo(FILE* file, int64_t position) {
    return ::fseeko(file, static_cast<off_t>(position), SEEK_SET) == 0;
}

bool readHeader(FILE* file, Header& header) {
    unsigned char bytes[FocusCacheFile::kHeaderBytes];
    if (!readExactly(file, bytes, sizeof bytes)) {
        return false;
    }
    for (int i = 0; i < FocusCacheFile::kHeaderWords; ++i) {
        header[static_cast<size_t>(i)] = static_cast<int32_t>(readLE32(&bytes[4 * i]));
    }
    return true;
}

bool writeHeader(FILE* file, const Header& header) {
    unsigned char bytes[FocusCacheFile::kHeaderBytes];
    for (int i = 0; i < FocusCacheFile::kHeaderWords; ++i) {
        writeLE32(&bytes[4 * i], static_cast<uint32_t>(header[static_cast<size_t>(i)]));
    }
    return writeExactly(file, bytes, sizeof bytes);
}

std::vector<unsigned char> curveBytes(const std::vector<int>& curve) {
    std::vector<unsigned char> bytes(4 * curve.size());
    for (size_t i = 0; i < curve.size(); ++i) {
        writeLE32(&bytes[4 * i], static_cast<uint32_t>(curve[i]));
    }
    return bytes;
}

// Bytes of the entry that starts at `start`, or 0 when its header does not
// describe an entry that lies whole inside the file: record bytes of no
// record or of part of one (word 0 left 0 by an interrupted store), a curve
// of part of a value, counts that run past the end. Past such an entry
// nothing can be found, since its length is not known.
int64_t entryBytes(const Header& header, int64_t start, int64_t size) {
    const int64_t records = header[0];
    const int64_t curve = header[kCurveBytesWord];
    if (records <= 0 || records % kRecordBytes != 0 || curve < 0 || curve % 4 != 0) {
        return 0;
    }
    const int64_t bytes = FocusCacheFile::kHeaderBytes + curve + records;
    return bytes <= size - start ? bytes : 0;
}

// The record is a focus record whose focus size names stored rows only and
// whose MUX ids name board channels: a record that is not would put its bits
// outside the focus tables.
bool validRecord(const unsigned char* bytes) {
    auto word = [&](int i) { return static_cast<int32_t>(readLE32(&bytes[4 * i])); };
    if (word(0) != kRecordMark || word(kFocusSizeWord) < 0 || word(kFocusSizeWord) > Focus::kRows) {
        return false;
    }
    for (int i = 0; i < Focus::kChannels; ++i) {
        const int32_t mux = word(kMuxIdWord + i);
        if (mux < 0 || mux >= Focus::kChannels) {
            return false;
        }
    }
    return true;
}

bool validRecords(FILE* file, int64_t count) {
    std::vector<unsigned char> bytes(kRecordBytes);
    for (int64_t i = 0; i < count; ++i) {
        if (!readExactly(file, bytes.data(), bytes.size()) || !validRecord(bytes.data())) {
            return false;
        }
    }
    return true;
}

// End of the last whole entry of the chain from the start of the file.
int64_t chainEnd(FILE* file, int64_t size) {
    int64_t position = 0;
    Header header{};
    while (size - position >= FocusCacheFile::kHeaderBytes) {
        if (!seekTo(file, position) || !readHeader(file, header)) {
            break;
        }
        const int64_t bytes = entryBytes(header, position, size);
        if (bytes == 0) {
            break;
        }
        position += bytes;
    }
    return position;
}

}  // namespace

const char* FocusCacheFile::fileName(Kind kind, int channelCount) {
    const bool thirtyTwo = channelCount == 32;
    switch (kind) {
        case Kind::BX:
            return thirtyTwo ? kBXFile32 : kBXFile;
        case Kind::Color:
            return thirtyTwo ? kColorFile32 : kColorFile;
        case Kind::B:
            break;
    }
    return thirtyTwo ? kBFile32 : kBFile;
}

Header FocusCacheFile::makeBHeader(int lineDensity, int deviation, int totalAngle,
                                   int extensionAngle, int probeId, int maxRxAperture,
                                   int soundVelocity) {
    const int h = totalAngle / 2;
    Header header{};
    header[1] = lineDensity;
    header[2] = deviation + h;
    header[3] = deviation - h;
    header[4] = extensionAngle;
    header[5] = probeId;
    header[6] = maxRxAperture;
    header[7] = deviation;
    header[8] = soundVelocity;
    return header;
}

Header FocusCacheFile::makeBXHeader(int lineDensity, int deviation, int totalAngle, int probeId,
                                    int maxRxAperture, int soundVelocity, int sweepCount,
                                    int sweepAngle) {
    Header header = makeBHeader(lineDensity, deviation, totalAngle, totalAngle, probeId,
                                maxRxAperture, soundVelocity);
    header[9] = sweepCount;
    header[10] = sweepAngle;
    return header;
}

Header FocusCacheFile::makeColorHeader(int colorSteer, int totalAngle, int extensionAngle,
                                       int probeId, int maxRxAperture, int soundVelocity,
                                       int colorLineDensity) {
    const int h = totalAngle / 2;
    Header header{};
    header[2] = colorSteer + h;
    header[3] = colorSteer - h;
    header[4] = extensionAngle;
    header[5] = probeId;
    header[6] = maxRxAperture;
    header[8] = soundVelocity;
    header[11] = colorLineDensity;
    header[12] = colorSteer;
    return header;
}

FocusCacheFile::FocusCacheFile(const char* lutPath, const char* fileName)
    : m_path(lutPath != nullptr ? lutPath : ""),
      m_enabled(lutPath != nullptr && lutPath[0] != '\0') {
    m_path += fileName != nullptr ? fileName : "";
}

FocusCacheFile::File FocusCacheFile::find(const Header& key, const std::vector<int>& apertureCurve,
                                          int recordCount) const {
    const int64_t curveSize = 4 * static_cast<int64_t>(apertureCurve.size());
    if (!m_enabled || apertureCurve.empty() || recordCount <= 0 ||
        curveSize > std::numeric_limits<int32_t>::max()) {
        return nullptr;
    }
    Header expected = key;
    expected[kCurveBytesWord] = static_cast<int32_t>(curveSize);
    const int64_t recordBytes = static_cast<int64_t>(recordCount) * kRecordBytes;
    const std::vector<unsigned char> curve = curveBytes(apertureCurve);

    File file(std::fopen(m_path.c_str(), "rb"));
    if (file == nullptr) {
        return nullptr;
    }
    const int64_t size = fileSize(file.get());
    std::vector<unsigned char> stored;
    Header header{};
    int64_t position = 0;
    while (size - position >= kHeaderBytes) {
        if (!seekTo(file.get(), position) || !readHeader(file.get(), header)) {
            return nullptr;
        }
        const int64_t bytes = entryBytes(header, position, size);
        if (bytes == 0) {
            return nullptr;
        }
        expected[0] = header[0];
        if (header == expected && header[0] == recordBytes) {
            stored.resize(curve.size());
            if (!readExactly(file.get(), stored.data(), stored.size())) {
                return nullptr;
            }
            const int64_t first = position + kHeaderBytes + curveSize;
            if (stored == curve && validRecords(file.get(), recordCount) &&
                seekTo(file.get(), first)) {
                return file;
            }
        }
        position += bytes;
    }
    return nullptr;
}

bool FocusCacheFile::store(const Header& key, const std::vector<int>& apertureCurve,
                           const FocusTable& table, unsigned int firstFocus,
                           unsigned int endFocus) const {
    const unsigned int count = std::min(table.getFocusCount(), endFocus);
    const int64_t curveSize = 4 * static_cast<int64_t>(apertureCurve.size());
    const int64_t recordBytes = (static_cast<int64_t>(count) - firstFocus) * kRecordBytes;
    if (!m_enabled || apertureCurve.empty() || firstFocus >= count || !table.allEntriesBuilt() ||
        kHeaderBytes + curveSize + recordBytes > std::numeric_limits<int32_t>::max()) {
        return false;
    }
    const int fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        return false;
    }
    File file(::fdopen(fd, "r+b"));
    if (file == nullptr) {
        ::close(fd);
        return false;
    }
    // Held until the file is closed: another process appending at the same
    // time waits, so entries never interleave.
    int locked = -1;
    do {
        locked = ::flock(fd, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        return false;
    }
    // An interrupted store leaves a damaged entry that no search can step
    // over; it is cut off so that the entries appended after it are found.
    const int64_t size = fileSize(file.get());
    if (size < 0) {
        return false;
    }
    const int64_t start = chainEnd(file.get(), size);
    if (start < size && ::ftruncate(fd, static_cast<off_t>(start)) != 0) {
        return false;
    }

    Header header = key;
    header[0] = 0;
    header[kCurveBytesWord] = static_cast<int32_t>(curveSize);
    const std::vector<unsigned char> curve = curveBytes(apertureCurve);
    bool written = seekTo(file.get(), start) && writeHeader(file.get(), header) &&
                   writeExactly(file.get(), curve.data(), curve.size());
    for (unsigned int i = firstFocus; written && i < count; ++i) {
        const Focus* focus = table.getFocus(i);
        written = focus != nullptr && focus->writeData(file.get()) == kRecordBytes;
    }
    // The record count goes in last, once every record is in the file: until
    // then the entry reads as unfinished.
    header[0] = static_cast<int32_t>(recordBytes);
    written = written && std::fflush(file.get()) == 0 && seekTo(file.get(), start) &&
              writeHeader(file.get(), header) && std::fflush(file.get()) == 0;
    if (!written) {
        // A part-written entry is cut off again rather than left for the
        // next store to find.
        std::fflush(file.get());
        [[maybe_unused]] const int cut = ::ftruncate(fd, static_cast<off_t>(start));
    }
    return written;
}

}  // namespace vrk
