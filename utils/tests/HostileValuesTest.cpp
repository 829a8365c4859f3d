// Every public call of the library at the values a caller may send by
// mistake: 0, -1, 1, the ends of its types, one past each documented limit,
// null pointers, empty and endless files, records cut short or too many. Each
// row returns the documented failure (with its message where the header
// promises one) or a defined result; the sanitizer builds run the same rows.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vrk_test/PrivateDirectory.h>
#include <vrk_utils/FrameNumber.h>
#include <vrk_utils/ScopedOsMutex.h>
#include <vrk_utils/SimdLanes.h>
#include <vrk_utils/SimdLevel.h>
#include <vrk_utils/vrk_utils.h>

#include <chrono>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "TempFile.h"

namespace {

// Selects the collection area in DataBlock calls that take an area flag; kCine selects the cine
// area.
constexpr bool kCollection = true;
constexpr bool kCine = false;
// NaN and infinity are rows for truncateToInt, which must map them to 0 and to the int ends rather
// than convert them with undefined behaviour.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Runs a reader that must end: one that has not after two minutes (a busy
// machine's sanitizer build needs a fraction of that) ends the test process
// with the row's name, since nothing else would.
template <typename Call>
auto ending(const std::string& row, Call call) {
    // std::launch::async forces a separate thread, so wait_for can time out. The future from
    // std::async blocks in its destructor until the call ends. Returning on a time-out would
    // therefore hang the test anyway, which is why the process aborts instead.
    auto result = std::async(std::launch::async, call);
    if (result.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
        std::fprintf(stderr, "%s has not returned after 120 s\n", row.c_str());
        std::abort();
    }
    // get() returns the call's value, or rethrows its exception into the test thread.
    return result.get();
}

// Where a reader's input comes from.
enum class Source { Null, Missing, Directory, File, Zero, Fifo };

// A pipe in the file system whose writer sends zero bytes without end, until
// its reader goes: an endless file that is no device.
class EndlessFifo {
  public:
    // m_dir is declared before m_path, so it is built first and can be used here. Swapping the two
    // declarations would build the path from an unconstructed directory.
    EndlessFifo() : m_path((m_dir / "endless").string()) {
        // With SIGPIPE ignored, a write after the reader has closed fails with an error instead of
        // killing the test process. That failure is what ends the writer's loop.
        std::signal(SIGPIPE, SIG_IGN);
        // A constructor cannot report failure here, and no Fifo row can run without the pipe, so
        // the process aborts.
        if (mkfifo(m_path.c_str(), 0600) != 0) {
            std::abort();
        }
        // The path is captured by value, so the thread never reads this object. open() with
        // O_WRONLY blocks until some reader opens the FIFO.
        m_writer = std::thread([path = m_path] {
            const int fd = ::open(path.c_str(), O_WRONLY);
            const std::vector<char> zeros(4096, 0);
            // The loop stops once write returns 0 or less, which happens when the reader has gone.
            // If open failed, fd is negative and nothing is written.
            while (fd >= 0 && ::write(fd, zeros.data(), zeros.size()) > 0) {
            }
            if (fd >= 0) {
                ::close(fd);
            }
        });
    }
    // The writer waits for a reader to open the pipe: every row that makes
    // one opens it.
    ~EndlessFifo() { m_writer.join(); }
    // The object owns a running thread and the pipe's directory, so copies are refused.
    EndlessFifo(const EndlessFifo&) = delete;
    EndlessFifo& operator=(const EndlessFifo&) = delete;
    const std::string& path() const { return m_path; }

  private:
    vrk::test::PrivateDirectory m_dir{"vrk-utils"};
    std::string m_path;
    std::thread m_writer;
};

// One row's input: a file with the row's content, or the other sources.
class Input {
  public:
    // A TempFile holding the content is made for every source, even when its path is never used.
    // The FIFO and its writer thread are made only for Source::Fifo, so the other rows start no
    // thread.
    Input(Source source, const std::string& content)
        : m_source(source),
          m_file("input", content),
          m_fifo(source == Source::Fifo ? std::make_unique<EndlessFifo>() : nullptr) {}

    // Empty for Source::Null.
    std::string path() const {
        // Missing points into a directory that does not exist, Directory opens as a directory, and
        // Zero is a device that never ends. Fifo never ends either, but is not a device.
        switch (m_source) {
            case Source::Missing:
                return "/nonexistent/vrk-utils";
            case Source::Directory:
                return "/tmp";
            case Source::File:
                return m_file.path();
            case Source::Zero:
                return "/dev/zero";
            case Source::Fifo:
                return m_fifo->path();
            case Source::Null:
                break;
        }
        // Callers test for Source::Null themselves and pass nullptr rather than this empty path.
        return {};
    }

  private:
    Source m_source;
    TempFile m_file;
    std::unique_ptr<EndlessFifo> m_fifo;
};

// The rows expect right - left + 1, held at the int range. For example, INT_MIN..INT_MAX spans
// 2^32 and gives INT_MAX. 2..INT_MIN gives INT_MIN - 1 and saturates to INT_MIN. 1..INT_MIN is
// exactly INT_MIN.
TEST(HostileValues, RectangleHelpersSaturateAtTheIntRange) {
    const struct {
        int32_t left, right;
        int width;
    } widths[] = {
        {10, 19, 10},
        {0, -1, 0},
        {0, 0, 1},
        {INT_MIN, INT_MAX, INT_MAX},
        {INT_MAX, INT_MIN, INT_MIN},
        {0, INT_MAX, INT_MAX},
        {-1, INT_MAX, INT_MAX},
        {INT_MIN, INT_MIN, 1},
        {1, INT_MIN, INT_MIN},
        {2, INT_MIN, INT_MIN},
    };
    for (const auto& w : widths) {
        // Only left and right vary; top and bottom stay 0.
        EXPECT_EQ(vrk_utils::RectWidth(VRK_RECT(w.left, 0, w.right, 0)), w.width)
            << w.left << ".." << w.right;
    }

    // The rows expect a zero denominator to copy the rectangle unchanged and leave top and bottom
    // as they were. Products past the int range must saturate: INT_MIN times -1 gives INT_MAX.
    // Halves come out upward: 99 × 320 / 640 is 49.5 and comes out as 50.
    const struct {
        VRK_RECT rect;
        int numerator, denominator;
        VRK_RECT result;
    } scalings[] = {
        {{10, 5, 99, 50}, 320, 640, {5, 5, 50, 50}},
        {{10, 5, 99, 50}, 7, 0, {10, 5, 99, 50}},
        {{INT_MIN, 1, INT_MAX, 2}, 2, 1, {INT_MIN, 1, INT_MAX, 2}},
        {{INT_MIN, 0, INT_MIN, 0}, -1, 1, {INT_MAX, 0, INT_MAX, 0}},
        {{INT_MIN, 0, INT_MAX, 0}, INT_MIN, -1, {INT_MIN, 0, INT_MAX, 0}},
        {{0, 0, INT_MAX, 0}, INT_MAX, INT_MAX, {0, 0, INT_MAX, 0}},
        {{0, 0, 0, 0}, INT_MAX, 1, {0, 0, 1, 0}},
        {{-1, 0, -1, 0}, 1, INT_MIN, {0, 0, 0, 0}},
    };
    for (const auto& s : scalings) {
        // out starts as 7s, so a call that writes nothing fails every row, including the
        // zero-denominator row, which must copy.
        VRK_RECT out(7, 7, 7, 7);
        vrk_utils::ConvertRect(s.rect, s.numerator, s.denominator, out);
        EXPECT_EQ(std::vector<int>({out.left, out.top, out.right, out.bottom}),
                  std::vector<int>({s.result.left, s.result.top, s.result.right, s.result.bottom}))
            << s.rect.left << ".." << s.rect.right << " x " << s.numerator << " / "
            << s.denominator;
    }
}

// Each row holds one value, one frequency and the expected result in each direction. For example,
// 1925 at 40 MHz gives 100 samples, and 1925 samples give 37056 microns. A zero frequency gives 0.
// Results past the int range saturate.
TEST(HostileValues, DepthConversionsSaturate) {
    const struct {
        int value, frequency;
        int samples, microns;
    } cases[] = {
        {0, 0, 0, 0},
        {1925, 40000000, 100, 37056},
        {INT_MAX, 1, 2, INT_MAX},
        {INT_MIN, 1, -2, INT_MIN},
        {INT_MAX, -1, -2, INT_MIN},
        {1, INT_MIN, -2, 0},
        {-1, INT_MAX, -2, 0},
    };
    for (const auto& c : cases) {
        // The same value goes through both conversions, so each row checks two calls.
        EXPECT_EQ(vrk_utils::MicronsToUSSamples(c.value, c.frequency), c.samples)
            << c.value << " at " << c.frequency;
        EXPECT_EQ(vrk_utils::USSamplesToMicrons(c.value, c.frequency), c.microns)
            << c.value << " at " << c.frequency;
    }
    // The rows expect 5e5 for equal arguments and INT_MAX times 5e5 for (1, INT_MAX). A zero first
    // argument gives 0 rather than a division fault.
    EXPECT_DOUBLE_EQ(vrk_utils::GetSampleSize(INT_MIN, INT_MIN), 5e5);
    EXPECT_DOUBLE_EQ(vrk_utils::GetSampleSize(1, INT_MAX), INT_MAX * 5e5);
    EXPECT_EQ(vrk_utils::GetSampleSize(0, INT_MIN), 0.0);
}

// A 64-element phased probe is the base for every row. empty differs only by having no elements.
TEST(HostileValues, PixelPositionsSaturateOrGiveZero) {
    QelProbe phased{};
    phased.type = PROBE_PHASED;
    phased.elements = 64;
    phased.pitch = 300;
    phased.maxSteerAngle = 45000;
    QelProbe empty = phased;
    empty.elements = 0;
    const struct {
        const char* row;
        QelProbe* probe;
        int line, sample, scale, origin, frequency, sector;
        int px, py;
    } cases[] = {
        {"scale 0", &phased, 0, 100, 0, 0, 40000000, 90000, INT_MIN, INT_MAX},
        {"origin INT_MAX", &phased, 63, 100, 1, INT_MAX, 40000000, 90000, INT_MAX, INT_MAX},
        {"sample INT_MAX", &phased, 0, INT_MAX, 1, 0, 1, 90000, INT_MIN, INT_MAX},
        {"no elements", &empty, 0, 100, 1, 7, 40000000, 90000, 0, 0},
        {"sector INT_MIN, line INT_MIN", &phased, INT_MIN, 1, INT_MAX, 0, INT_MIN, INT_MIN, -300,
         0},
        {"no probe", nullptr, 0, 100, 1, 0, 40000000, 90000, -5, -5},
    };
    for (const auto& c : cases) {
        // The -5 start values show which outputs a call leaves unwritten. The null-probe row
        // expects both to stay -5.
        int px = -5;
        int py = -5;
        // The same scale and origin are passed for x and y, so one number per row covers both
        // axes.
        vrk_utils::GetPixelCoordinates(c.line, c.sample, px, py, c.scale, c.scale, c.origin,
                                       c.origin, c.frequency, 0, c.sector, c.probe);
        EXPECT_EQ(px, c.px) << c.row;
        EXPECT_EQ(py, c.py) << c.row;
    }
}

// A flip must change pixels only when the image is non-null and both sides are positive. A 1 × 1
// image is its own flip, so its row expects the pixels unchanged.
TEST(HostileValues, ImageFlipsTouchOnlyWholeImages) {
    const struct {
        bool image;
        int width, height;
        bool flipped;
    } cases[] = {
        {false, 2, 2, false},      {false, INT_MAX, INT_MAX, false},
        {true, 0, 4, false},       {true, 4, 0, false},
        {true, -1, 4, false},      {true, 4, -1, false},
        {true, INT_MIN, 4, false}, {true, 4, INT_MIN, false},
        {true, 1, 1, false},       {true, 2, 2, true},
    };
    // The four flips in turn on one 2 x 2 image of each pixel size.
    for (const auto& c : cases) {
        // Each vector is flipped twice in turn, so the expected values build on each other. wide
        // goes {1,2,3,4} to {3,4,1,2} by InvertImage, then to {4,3,2,1} by MirrorImage. narrow
        // goes to {2,1,4,3} by MirrorImageB, then to {4,3,2,1} by InvertImageB.
        std::vector<unsigned int> wide{1, 2, 3, 4};
        std::vector<unsigned char> narrow{1, 2, 3, 4};
        // A generic lambda lets one check serve both pixel types. It copies into std::vector<int>
        // so both compare against the same expected list.
        const auto step = [&c](auto flip, auto& image, const std::vector<int>& flipped) {
            flip(c.image ? image.data() : nullptr, c.width, c.height);
            const std::vector<int> expected = c.flipped ? flipped : std::vector<int>{1, 2, 3, 4};
            EXPECT_EQ(std::vector<int>(image.begin(), image.end()), expected)
                << c.width << " x " << c.height;
        };
        step(vrk_utils::InvertImage, wide, {3, 4, 1, 2});
        step(vrk_utils::MirrorImageB, narrow, {2, 1, 4, 3});
        step(vrk_utils::MirrorImage, wide, {4, 3, 2, 1});
        step(vrk_utils::InvertImageB, narrow, {4, 3, 2, 1});
    }
}

// The rows expect a null name to be stored as empty and a 1000-character name to be cut to 99
// characters. The pointer at offset 901 leaves exactly 99 characters, which must be kept whole.
TEST(HostileValues, TextHelpers) {
    const std::string longName(1000, 'n');
    const struct {
        const char* name;
        int value;
        std::string stored;
    } names[] = {{nullptr, INT_MIN, ""},
                 {"", INT_MAX, ""},
                 {longName.c_str(), -1, std::string(99, 'n')},
                 {longName.c_str() + 901, 0, std::string(99, 'n')}};
    // Each AddVarAssignment appends, so back() is always the row just added.
    std::vector<varAssignments> list;
    for (const auto& n : names) {
        vrk_utils::AddVarAssignment(list, n.name, n.value, n.value);
        EXPECT_EQ(list.back().name, n.stored);
        EXPECT_EQ(list.back().id, n.value);
        EXPECT_EQ(list.back().type, n.value);
    }

    // The rows expect removeChars to return false only for null text. Removing '\0' must leave the
    // text as it is, and removing '\xff' must remove each byte of that value.
    const struct {
        const char* text;
        char c;
        bool result;
        const char* left;
    } removals[] = {{nullptr, ',', false, nullptr},
                    {"", ',', true, ""},
                    {"a,b,,c", ',', true, "abc"},
                    {"abc", '\0', true, "abc"},
                    {"\xff"
                     "a\xff",
                     '\xff', true, "a"}};
    for (const auto& r : removals) {
        // The text is copied into a std::string because string literals cannot be written.
        // removeChars edits its buffer in place.
        std::string text = r.text != nullptr ? r.text : "";
        EXPECT_EQ(vrk_utils::removeChars(r.text != nullptr ? text.data() : nullptr, r.c), r.result);
        if (r.left != nullptr) {
            EXPECT_STREQ(text.c_str(), r.left);
        }
    }
}

// A line of kMiB - 1 characters plus its line feed is the longest the rows accept; kMiB characters
// are refused. len must leave room for the terminator: "abcd\n" fails at len 4 and passes at 5. A
// trailing "\r" is dropped. A last line without a line feed is still returned.
TEST(HostileValues, TextLinesEndOnEveryFile) {
    constexpr size_t kMiB = size_t{1} << 20;
    const std::string longest(kMiB - 1, 'x');
    const std::string tooLong(kMiB, 'x');
    const struct {
        const char* row;
        Source source;
        std::string content;
        unsigned int len;
        bool dst;
        bool result;
        std::string line;  // what dst holds after the call ("Z": untouched)
    } cases[] = {
        {"null file", Source::Null, "", 16, true, false, "Z"},
        {"empty file", Source::File, "", 16, true, false, "Z"},
        {"null dst", Source::File, "abcd\n", 16, false, false, "Z"},
        {"len 0", Source::File, "abcd\n", 0, true, false, "Z"},
        {"len 1", Source::File, "\n", 1, true, true, ""},
        {"len 4", Source::File, "abcd\n", 4, true, false, "Z"},
        {"len 5", Source::File, "abcd\r\n", 5, true, true, "abcd"},
        {"len UINT_MAX", Source::File, "abcd", UINT_MAX, true, true, "abcd"},
        {"a line of 1 MiB with its line feed", Source::File, longest + "\n", UINT_MAX, true, true,
         longest},
        {"a line longer than 1 MiB", Source::File, tooLong + "\n", UINT_MAX, true, false, "Z"},
        {"/dev/zero", Source::Zero, "", UINT_MAX, true, false, "Z"},
        {"an endless FIFO", Source::Fifo, "", 16, true, false, "Z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        const Input input(c.source, c.content);
        FILE* stream = nullptr;
        if (c.source != Source::Null) {
            stream = std::fopen(input.path().c_str(), "rb");
            ASSERT_NE(stream, nullptr);
        }
        // The buffer starts as the string "Z", followed by more 'Z's. A call that writes nothing
        // leaves "Z"; a call that writes ends with its own terminator. kMiB + 1 bytes hold the
        // longest accepted line and its terminator.
        std::vector<char> dst(kMiB + 1, 'Z');
        dst[1] = '\0';
        // Rows on /dev/zero and the FIFO never reach a line feed or an end of file, so the call
        // runs under ending().
        const bool result = ending(c.row, [&] {
            return vrk_utils::readLineOfTextFromFile(stream, c.dst ? dst.data() : nullptr, c.len);
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(std::string(dst.data()), c.line);
        if (c.row == std::string("a line longer than 1 MiB")) {
            // The rest of the line stays for the next read.
            EXPECT_TRUE(vrk_utils::readLineOfTextFromFile(stream, dst.data(), 4));
            EXPECT_STREQ(dst.data(), "");
        }
        if (stream != nullptr) {
            std::fclose(stream);
        }
    }
}

// A 164-byte record as the probe information file stores it.
std::string probeRecord(int32_t id) {
    // kProbeInfoRecordSize bytes, all zero except the marker 'P', the id at byte 80 and the type
    // at byte 84, both little-endian 32-bit. Casting to uint32_t gives negative ids defined
    // shifts: -1 becomes FF FF FF FF, and 5 becomes 05 00 00 00.
    std::string out(kProbeInfoRecordSize, '\0');
    out[0] = 'P';
    for (int b = 0; b < 4; ++b) {
        out[80 + b] = static_cast<char>(static_cast<uint32_t>(id) >> (8 * b));
        out[84 + b] = static_cast<char>(b == 0 ? 2 : 0);  // type 2
    }
    return out;
}

std::string probeRecords(int32_t first, int count) {
    std::string out;
    // count records with ids first, first + 1, and so on.
    for (int k = 0; k < count; ++k) out += probeRecord(first + k);
    return out;
}

// 5248 is 32 records of 164 bytes. A file longer than that is refused with one line on stderr,
// unless a match comes first, as in the 33-record early-match row. /dev/zero's first 164 zero
// bytes read as a record with id 0, so id 0 is found there, while id 5 reads past the limit. Rows
// that cannot open a file leave the probe untouched. Rows that open one without a match zero it; a
// record cut to 163 bytes does not count as a match.
TEST(HostileValues, ProbeInformationFilesEndOnEveryFile) {
    enum Outcome { Untouched, Zeroed, Found };
    const std::string refusal =
        "\" is not a probe information file: longer than the 5248 bytes of the largest one\n";
    const struct {
        const char* row;
        Source source;
        std::string content;
        int id;
        bool probe;
        Outcome outcome;
        bool refused;  // with the one line of the refusal
    } cases[] = {
        {"null path", Source::Null, "", 0, true, Untouched, false},
        {"missing file", Source::Missing, "", 0, true, Untouched, false},
        {"null record", Source::File, probeRecord(0), 0, false, Untouched, false},
        {"directory", Source::Directory, "", 0, true, Zeroed, false},
        {"empty file", Source::File, "", 0, true, Zeroed, false},
        {"record cut short", Source::File, probeRecord(5).substr(0, 163), 5, true, Zeroed, false},
        {"id INT_MIN", Source::File, probeRecord(1) + probeRecord(INT_MIN), INT_MIN, true, Found,
         false},
        {"id INT_MAX", Source::File, probeRecord(INT_MAX), INT_MAX, true, Found, false},
        {"id -1", Source::File, probeRecord(-1), -1, true, Found, false},
        {"32 records, the last", Source::File, probeRecords(0, 32), 31, true, Found, false},
        {"32 records, none", Source::File, probeRecords(0, 32), 32, true, Zeroed, false},
        {"32 records and a piece", Source::File,
         probeRecords(0, 32) + probeRecord(32).substr(0, 163), 32, true, Zeroed, false},
        {"33 records", Source::File, probeRecords(0, 33), 32, true, Untouched, true},
        {"33 records, an early match", Source::File, probeRecords(0, 33), 3, true, Found, false},
        {"/dev/zero, id 0", Source::Zero, "", 0, true, Found, false},
        {"/dev/zero, id 5", Source::Zero, "", 5, true, Untouched, true},
        {"an endless FIFO", Source::Fifo, "", 5, true, Untouched, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        const Input input(c.source, c.content);
        const std::string path = input.path();
        QelProbe probe;
        // The 0x5A fill makes every 32-bit field read 0x5A5A5A5A until the call writes it.
        std::memset(&probe, 0x5A, sizeof probe);
        // stderr is captured around the call alone, so the refusal line can be compared exactly.
        testing::internal::CaptureStderr();
        const bool result = ending(c.row, [&] {
            return vrk_utils::loadProbeInfo(c.id, c.source == Source::Null ? nullptr : path.c_str(),
                                            c.probe ? &probe : nullptr);
        });
        const std::string message = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, c.outcome == Found);
        // The expected refusal quotes the path that was passed, then the fixed text.
        EXPECT_EQ(message, c.refused ? "vrk_utils::loadProbeInfo(): \"" + path + refusal : "");
        switch (c.outcome) {
            case Untouched:
                EXPECT_EQ(probe.id, 0x5A5A5A5A);
                break;
            case Zeroed:
                EXPECT_EQ(probe.id, 0);
                EXPECT_EQ(probe.name[0], '\0');
                break;
            case Found:
                EXPECT_EQ(probe.id, c.id);
                break;
        }
        // Every row expects motorHome to keep the fill, so neither zeroing nor a found record
        // writes it.
        EXPECT_EQ(probe.motorHome, 0x5A5A5A5A);
    }
}

// A ring over areas of its own: 10 collection and 10 cine frames of 8 bytes.
struct Areas {
    // The 0xEE fill shows any byte a block writes into its areas.
    std::vector<unsigned char> collection = std::vector<unsigned char>(80, 0xEE);
    std::vector<unsigned char> cine = std::vector<unsigned char>(80, 0xEE);

    // Both areas get the same 80-byte layout with actual end equal to end. Calls naming either
    // flag then have an area to work on.
    void layOver(DataBlock& block) {
        block.Init(kCollection, 80, 0, collection.data(), collection.data() + 80,
                   collection.data());
        block.Init(kCine, 80, 0, cine.data(), cine.data() + 80, cine.data());
    }
};

// A frame is lines × lineSize plus the 4-byte tag. For example, 1 × 4 gives 8, and 46340 × 46340 +
// 4 = 2147395604 still fits in an int. 1 × (INT_MAX - 3) + 4 would pass INT_MAX and is refused,
// and so is every negative count. The getters return the values as set, even when the frame is
// refused.
TEST(HostileValues, DataBlockRefusesFramesThatCannotFit) {
    const struct {
        int lines, lineSize;
        int frameSize;  // -1: refused, with one line
    } cases[] = {
        {0, 0, 4},
        {1, 4, 8},
        {-1, 0, -1},
        {0, -1, -1},
        {INT_MAX, 0, 4},
        {INT_MAX, 1, -1},
        {INT_MAX, 100, -1},
        {1, INT_MAX - 4, INT_MAX},
        {1, INT_MAX - 3, -1},
        {46340, 46340, 46340 * 46340 + 4},
        {INT_MIN, INT_MIN, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lines << " lines of " << c.lineSize);
        Areas areas;
        DataBlock block;
        areas.layOver(block);
        // Each setter's stderr is captured on its own. Rows that fit must print nothing from
        // either; a refused row is reported by SetLineSize.
        testing::internal::CaptureStderr();
        block.SetNumLines(c.lines);
        const std::string afterLines = testing::internal::GetCapturedStderr();
        testing::internal::CaptureStderr();
        block.SetLineSize(c.lineSize);
        const std::string afterSize = testing::internal::GetCapturedStderr();
        EXPECT_EQ(block.GetNumLines(), c.lines);
        EXPECT_EQ(block.GetLineSize(), c.lineSize);
        EXPECT_EQ(block.GetFrameSize(kCine), c.frameSize);
        if (c.frameSize < 0) {
            EXPECT_EQ(afterSize, "DataBlock::SetLineSize(): " + std::to_string(c.lines) +
                                     " lines of " + std::to_string(c.lineSize) +
                                     " bytes and a 4-byte tag make no frame of 2 to 2147483647 "
                                     "bytes; the block holds no frames\n");
        } else {
            EXPECT_EQ(afterLines + afterSize, "");
        }

        // A block of such frames holds none, whatever is asked of it.
        block.SetEOB();
        // An 80-byte area holds 80 / frameSize frames: 10 of 8 bytes, 20 of 4 bytes. A refused
        // frame size gives 0.
        const int fitting = c.frameSize > 0 ? 80 / c.frameSize : 0;
        for (bool area : {kCollection, kCine}) {
            EXPECT_EQ(block.GetNumFitFrames(area), fitting);
            EXPECT_EQ(block.GetFrameCount(area), fitting);
        }
        block.SetReadBuffer(kCollection, areas.collection.data());
        unsigned char* out = nullptr;
        EXPECT_EQ(block.SetFrameOffset(&out, 0, kCollection, INT_MIN), false);
        EXPECT_EQ(block.SetFrameOffset(&out, 0, kCollection, INT_MAX), false);
        unsigned char* frame = areas.cine.data();
        EXPECT_EQ(block.Increment(&frame, INT_MAX, true, kCine), 0);
        EXPECT_EQ(block.Decrement(&frame, INT_MIN, false, kCine), 0);
        // INT_MAX cine frames cannot fit in 80 bytes, so this trim is refused whatever the frame
        // size.
        EXPECT_FALSE(block.SetEOB(INT_MAX, 1, c.frameSize, c.frameSize));
        block.Erase();
        // Erase must leave the collection area's fill as it was.
        EXPECT_EQ(areas.collection, std::vector<unsigned char>(80, 0xEE));
    }
}

// Ten 8-byte cine frames make the area, with the last at offset 72, and each step starts at frame
// 2 (offset 16). Without wrap, a huge count stops at an end and returns the frames passed: 7
// forward, 2 back. With wrap, it lands at the opposite end and returns a negative count. The rows
// treat INT_MIN like INT_MAX. Going back by -1 moves one frame forward, to 24, and returns -1.
TEST(HostileValues, DataBlockStepsStayInsideTheirArea) {
    Areas areas;
    DataBlock block;
    areas.layOver(block);
    block.SetNumLines(1);
    block.SetLineSize(4);
    block.SetEOB();
    unsigned char* const begin = areas.cine.data();
    unsigned char* const last = begin + 72;
    const struct {
        int n;
        bool forward, wrap;
        unsigned char* to;
        int moved;
    } steps[] = {
        {0, true, true, begin + 16, 0},    {INT_MAX, true, true, begin, -2},
        {INT_MAX, true, false, last, 7},   {INT_MIN, true, true, begin, -2},
        {INT_MIN, true, false, last, 7},   {INT_MAX, false, true, last, -7},
        {INT_MAX, false, false, begin, 2}, {INT_MIN, false, true, last, -7},
        {INT_MIN, false, false, begin, 2}, {-1, false, true, begin + 24, -1},
    };
    for (const auto& s : steps) {
        unsigned char* frame = begin + 16;
        const int moved = s.forward ? block.Increment(&frame, s.n, s.wrap, kCine)
                                    : block.Decrement(&frame, s.n, s.wrap, kCine);
        EXPECT_EQ(frame - begin, s.to - begin) << s.n << (s.forward ? " forward" : " back");
        EXPECT_EQ(moved, s.moved) << s.n << (s.forward ? " forward" : " back");
    }
    // No frame pointer to move; a pointer nowhere in the area lands at its
    // end, and the count it moved is held at the int range.
    EXPECT_EQ(block.Increment(nullptr, 1, true, kCine), 0);
    unsigned char* nowhere = nullptr;
    EXPECT_EQ(block.Increment(&nowhere, 1, true, kCine), INT_MAX);
    EXPECT_EQ(nowhere, begin);

    // The byte at the start of each frame k is k. The read buffer is set to frame 6 at offset 48.
    std::memset(areas.cine.data(), 0, areas.cine.size());
    for (int k = 0; k <= 5; ++k) areas.cine[8 * k] = static_cast<unsigned char>(k);
    block.SetReadBuffer(kCine, begin + 48);
    // The rows expect index 5 to be the read-buffer frame and each lower index one frame earlier,
    // down to index 0 at offset 8. Indexes outside 0..5, and any nonzero offset in these rows, are
    // refused with out left null.
    const struct {
        int index, offset;
        unsigned char* frame;  // null: refused
    } offsets[] = {
        {5, 0, begin + 48},    {4, 0, begin + 40},    {0, 0, begin + 8},     {-1, 0, nullptr},
        {6, 0, nullptr},       {INT_MIN, 0, nullptr}, {INT_MAX, 0, nullptr}, {0, INT_MIN, nullptr},
        {0, INT_MAX, nullptr}, {5, -5, nullptr},
    };
    for (const auto& o : offsets) {
        unsigned char* out = nullptr;
        EXPECT_EQ(block.SetFrameOffset(&out, o.index, kCine, o.offset), o.frame != nullptr)
            << o.index << " " << o.offset;
        EXPECT_EQ(out, o.frame) << o.index << " " << o.offset;
    }
    EXPECT_FALSE(block.SetFrameOffset(nullptr, 0, kCine, 0));

    // The arguments are cine frames, collection frames, cine frame size and collection frame size.
    // Ten frames of 8 fill an 80-byte area exactly and are accepted. Negative values, or frames
    // that pass the area, are refused.
    const struct {
        int cineFrames, collectionFrames, cineSize, collectionSize;
        bool result;
    } trims[] = {
        {0, 0, 0, 0, true},
        {10, 10, 8, 8, true},
        {-1, 0, 8, 8, false},
        {0, 0, -1, 8, false},
        {INT_MAX, 0, 8, 8, false},
        {1, 1, INT_MAX, 8, false},
        {INT_MAX, INT_MAX, INT_MAX, INT_MAX, false},
        {INT_MIN, INT_MIN, INT_MIN, INT_MIN, false},
    };
    for (const auto& t : trims) {
        EXPECT_EQ(block.SetEOB(t.cineFrames, t.collectionFrames, t.cineSize, t.collectionSize),
                  t.result)
            << t.cineFrames << " " << t.cineSize;
    }
}

// Init is given INT_MIN and INT_MAX for its size arguments, and an area whose bounds make no
// sense. Before SetEOB, no row holds a frame. Afterwards, the rows expect whole 8-byte frames
// between begin and end. Past-the-end actual end gives 16 / 8 = 2 frames; actual end before begin
// gives begin + 16..begin + 80 = 8 frames.
TEST(HostileValues, DataBlockAreasThatAreNoneHoldNoFrames) {
    Areas areas;
    unsigned char* const begin = areas.cine.data();
    const struct {
        const char* row;
        unsigned char *begin, *end, *actualEnd;
        int frames;  // once trimmed to whole frames of 8 bytes
    } cases[] = {
        {"null begin", nullptr, begin + 80, begin + 80, 0},
        {"end before begin", begin + 80, begin, begin, 0},
        {"actual end past the end", begin, begin + 16, begin + 80, 2},
        {"actual end before begin", begin + 16, begin + 80, begin, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        std::memset(areas.cine.data(), 0, areas.cine.size());
        DataBlock block;
        block.SetNumLines(1);
        block.SetLineSize(4);
        block.Init(kCine, INT_MIN, INT_MAX, c.begin, c.end, c.actualEnd);
        EXPECT_EQ(block.GetNumFitFrames(kCine), 0);
        EXPECT_EQ(block.GetFrameCount(kCine), 0);
        unsigned char* frame = begin;
        EXPECT_EQ(block.Increment(&frame, 1, true, kCine), 0);
        block.SetReadBuffer(kCine, begin + 8);
        unsigned char* out = nullptr;
        EXPECT_FALSE(block.SetFrameOffset(&out, 0, kCine, 0));
        EXPECT_EQ(block.SetEOB(1, 0, 8, 8), c.frames > 0);
        block.SetEOB();
        EXPECT_EQ(block.GetNumFitFrames(kCine), c.frames);
        block.Erase();
    }

    // The class-wide tag: one shorter than a frame number is refused, one
    // that leaves no frame of an int's size makes every block hold none.
    for (int tag : {INT_MIN, -1, 0, 1}) {
        // Tags shorter than 4 bytes are refused and the size stays 4.
        DataBlock::SetTagSize(tag);
        EXPECT_EQ(DataBlock::GetTagSize(), 4) << tag;
    }
    DataBlock block;
    // The tag size is class-wide. With INT_MAX as the tag, an empty frame is INT_MAX bytes, and
    // one line byte more overflows to the refusal -1. The tag is reset to 4 afterwards, or later
    // tests in this process would inherit it.
    DataBlock::SetTagSize(INT_MAX);
    EXPECT_EQ(block.GetFrameSize(kCine), INT_MAX);
    block.SetNumLines(1);
    block.SetLineSize(1);
    EXPECT_EQ(block.GetFrameSize(kCine), -1);
    DataBlock::SetTagSize(4);
}

TEST(HostileValues, MemoryBlocks) {
    // Sizes of zero or less must allocate nothing, keep the size at 0, and make Clear fail.
    for (int size : {INT_MIN, -1, 0}) {
        MemoryBlock block;
        EXPECT_EQ(block.Alloc(size), nullptr) << size;
        EXPECT_EQ(block.GetSize(), 0);
        EXPECT_FALSE(block.Clear(0));
    }
    const struct {
        int fill;
        unsigned char byte;
    } fills[] = {{INT_MIN, 0}, {-1, 0xFF}, {0, 0}, {1, 1}, {256, 0}, {INT_MAX, 0xFF}};
    MemoryBlock block;
    ASSERT_NE(block.Alloc(1), nullptr);
    // The rows expect blocks aligned to 16 bytes.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block.Ptr()) % 16, 0u);
    for (const auto& f : fills) {
        EXPECT_TRUE(block.Clear(f.fill));
        EXPECT_EQ(block.Ptr()[0], f.byte) << f.fill;
    }
    const MemoryBlock empty;
    // Copying an empty block must give another empty one, not an allocation.
    MemoryBlock copy(empty);
    EXPECT_EQ(copy.Ptr(), nullptr);
}

TEST(HostileValues, CompressorsRefuseWhatTheyCannotCode) {
    const unsigned char byte = 'a';
    // A marker pointer that is only compared, never read. Any call that writes the output pointer
    // changes it.
    unsigned char* const untouched = reinterpret_cast<unsigned char*>(uintptr_t{0x10});
    const struct {
        const char* row;
        const unsigned char* source;
        int length;
        bool output;
        int slot;
    } codings[] = {
        {"null source", nullptr, 1, true, 0},      {"length 0", &byte, 0, true, 0},
        {"length -1", &byte, -1, true, 0},         {"length INT_MIN", &byte, INT_MIN, true, 0},
        {"null output", &byte, 1, false, 0},       {"slot -1", &byte, 1, true, -1},
        {"slot 16", &byte, 1, true, 16},           {"slot INT_MIN", &byte, 1, true, INT_MIN},
        {"slot INT_MAX", &byte, 1, true, INT_MAX},
    };
    HuffmanCompression huffman;
    RLEEncoder rle;
    for (const auto& c : codings) {
        unsigned char* out = untouched;
        int length = -7;
        // Only rows with slot 0 go to Huffman, which takes no slot. The other rows test RLE slots
        // alone: -1 and 16 are refused, while the encode below uses 15.
        if (c.slot == 0) {
            EXPECT_FALSE(huffman.compress(c.source, c.length, c.output ? &out : nullptr, length))
                << c.row;
        }
        EXPECT_FALSE(rle.encode(c.source, c.length, c.output ? &out : nullptr, length, c.slot))
            << c.row;
        EXPECT_EQ(out, untouched) << c.row;
        EXPECT_EQ(length, -7) << c.row;
    }

    // Blocks: a header alone, one that promises more bytes than its stream
    // can hold, one that promises none, and lengths that are no lengths.
    const std::vector<unsigned char> header{1, 0, 0, 0, 0, 0};
    const std::vector<unsigned char> oversized{0xFF, 0xFF, 0xFF, 0xFF, 3, 0, 0xE8, 0x03,
                                               0x61, 0,    0,    1,    0, 0, 0,    0};
    const std::vector<unsigned char> nothing{0, 0, 0, 0, 0, 0, 0, 0};
    const struct {
        const char* row;
        const unsigned char* block;
        int length;
    } blocks[] = {
        {"null block", nullptr, 0},
        {"null block with a length", nullptr, 16},
        {"empty block", header.data(), 0},
        {"header alone", header.data(), static_cast<int>(header.size())},
        {"more bytes than the stream holds", oversized.data(), static_cast<int>(oversized.size())},
        {"no bytes", nothing.data(), static_cast<int>(nothing.size())},
        {"length -1", header.data(), -1},
        {"length INT_MIN", header.data(), INT_MIN},
    };
    // Every malformed block must fail both decoders, and neither may write the output pointer or
    // the length.
    for (const auto& b : blocks) {
        unsigned char* out = untouched;
        int length = -7;
        EXPECT_FALSE(huffman.uncompress(b.block, b.length, &out, length)) << b.row;
        EXPECT_FALSE(rle.decode(b.block, b.length, &out, length)) << b.row;
        EXPECT_EQ(out, untouched) << b.row;
        EXPECT_EQ(length, -7) << b.row;
    }

    // A sound block with nowhere to put what it holds.
    unsigned char* block = nullptr;
    // The compressed blocks are released with std::free, so compress and encode hand the caller a
    // malloc-family allocation to own.
    int blockLength = 0;
    ASSERT_TRUE(huffman.compress(&byte, 1, &block, blockLength));
    int length = -7;
    EXPECT_FALSE(huffman.uncompress(block, blockLength, nullptr, length));
    std::free(block);
    ASSERT_TRUE(rle.encode(&byte, 1, &block, blockLength, 15));
    // length must still be -7 after both refused decodes, so neither wrote it.
    EXPECT_FALSE(rle.decode(block, blockLength, nullptr, length));
    std::free(block);
    EXPECT_EQ(length, -7);
}

// The rows expect codes 0..42 to be known and 43 or more, or negative, to be unknown. Unknown
// codes give size 0 and OPT_NOT_OPTIMIZED.
TEST(HostileValues, Catalogues) {
    const struct {
        int code;
        int varSize;
        optType group;
    } codes[] = {{INT_MIN, 0, OPT_NOT_OPTIMIZED},
                 {-1, 0, OPT_NOT_OPTIMIZED},
                 {0, 4, OPT_B_FREQ},
                 {8, 32, OPT_M_MAP},
                 {9, 0, OPT_M_MAP},
                 {42, 0, OPT_CHANNEL_COUNT},
                 {43, 0, OPT_NOT_OPTIMIZED},
                 {INT_MAX, 0, OPT_NOT_OPTIMIZED}};
    for (const auto& c : codes) {
        EXPECT_EQ(VariableUtility::getVarSize(c.code), c.varSize) << c.code;
        EXPECT_EQ(VariableUtility::getOptType(c.code), c.group) << c.code;
    }

    const struct {
        int value;
        bool buffer;
        unsigned int length;
        const char *type, *group, *option;  // null: refused
    } names[] = {
        {0, true, 0, nullptr, nullptr, nullptr},
        {0, false, 100, nullptr, nullptr, nullptr},
        {0, true, UINT_MAX, "Integer", "Not Optimized", "Penetration"},
        {1, true, 2, nullptr, nullptr, nullptr},
        {-1, true, 100, nullptr, nullptr, nullptr},
        {INT_MIN, true, 100, nullptr, nullptr, nullptr},
        {11, true, 100, nullptr, "Channel Count", "Color"},
        {12, true, 100, nullptr, nullptr, "Power"},
        {43, true, 100, nullptr, nullptr, nullptr},
        {INT_MAX, true, 100, nullptr, nullptr, nullptr},
    };
    for (const auto& n : names) {
        const auto named = [&](auto call, const char* expected, const char* what) {
            // Starts as "Z", so a refused call must leave it; an accepted one replaces it with the
            // name.
            char buffer[32] = "Z";
            EXPECT_EQ(call(n.buffer ? buffer : nullptr), expected != nullptr)
                << what << " " << n.value << " in " << n.length;
            EXPECT_STREQ(buffer, expected != nullptr ? expected : "Z") << what << " " << n.value;
        };
        // The rows expect length 0, length 2, and a null buffer to be refused, while UINT_MAX is
        // accepted. Value 11 has a group and an option name but no type name.
        named([&](char* b) { return VariableUtility::getVarTypeName(n.value, b, n.length); },
              n.type, "type");
        named(
            [&](char* b) {
                return VariableUtility::getOptTypeName(static_cast<optType>(n.value), b, n.length);
            },
            n.group, "group");
        // Every mode value must give the same answer for these rows.
        for (int mode : {INT_MIN, -1, INT_MAX}) {
            named([&](char* b) { return VariableUtility::getOptName(n.value, b, n.length, mode); },
                  n.option, "option");
        }
    }

    const struct {
        int group;
        unsigned int count;
    } groups[] = {{INT_MIN, 1}, {-1, 1}, {0, 1}, {4, 3}, {11, 3}, {12, 1}, {INT_MAX, 1}};
    for (const auto& g : groups) {
        // Eleven 7s go in first. The size check then shows the call replaces the list, rather than
        // appending to it, with as many options as it returns. A null list returns 0.
        std::vector<int> options{7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7};
        EXPECT_EQ(VariableUtility::getOptValues(static_cast<optType>(g.group), &options), g.count)
            << g.group;
        EXPECT_EQ(options.size(), g.count) << g.group;
        EXPECT_EQ(VariableUtility::getOptValues(static_cast<optType>(g.group), nullptr), 0u);
    }
}

// The rows expect NaN to give 0, values past the int range to saturate, and halves to go toward
// zero: -0.5 and 0.5 both give 0.
TEST(HostileValues, NumbersAtTheirEnds) {
    const struct {
        double value;
        int truncated;
    } doubles[] = {
        {kNaN, 0},         {kInf, INT_MAX},         {-kInf, INT_MIN},         {1e300, INT_MAX},
        {-1e300, INT_MIN}, {2147483647.5, INT_MAX}, {-2147483648.5, INT_MIN}, {-0.5, 0},
        {0.5, 0}};
    for (const auto& d : doubles) {
        EXPECT_EQ(vrk::truncateToInt(d.value), d.truncated) << d.value;
    }
    const struct {
        int64_t value;
        int saturated;
    } wides[] = {{INT64_MIN, INT_MIN},
                 {int64_t{INT_MIN} - 1, INT_MIN},
                 {-1, -1},
                 {int64_t{INT_MAX} + 1, INT_MAX},
                 {INT64_MAX, INT_MAX}};
    for (const auto& w : wides) {
        EXPECT_EQ(vrk::saturateToInt(w.value), w.saturated) << w.value;
    }

    const struct {
        int32_t number, next;
    } nexts[] = {{INT_MIN, INT_MIN + 1},
                 {-1, 0},
                 {0, 1},
                 {15999, 16000},
                 {16000, 0},
                 {16001, 0},
                 {INT_MAX, 0}};
    // The rows expect frame numbers 0..16000 to form one circle: 16000 and every larger value lead
    // to 0. A negative number steps up by one.
    for (const auto& n : nexts) {
        EXPECT_EQ(vrk::nextFrameNumber(n.number), n.next) << n.number;
    }
    const struct {
        int32_t from, to, distance;
    } distances[] = {{INT_MIN, INT_MAX, 10877},
                     {INT_MAX, INT_MIN, 5124},
                     {0, -1, 16000},
                     {16000, 0, 1},
                     {-1, 0, 1},
                     {5, 3, 15999}};
    for (const auto& d : distances) {
        EXPECT_EQ(vrk::frameNumberDistance(d.from, d.to), d.distance) << d.from << " " << d.to;
    }

    // Boundary values must round-trip through both widths. The 16-bit write reuses the same bytes
    // and compares only the low half.
    for (uint32_t value : {0u, 1u, 0x7FFFu, 0x8000u, 0xFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
        unsigned char bytes[4] = {};
        vrk::writeLE32(bytes, value);
        EXPECT_EQ(vrk::readLE32(bytes), value);
        vrk::writeLE16(bytes, static_cast<uint16_t>(value));
        EXPECT_EQ(vrk::readLE16(bytes), static_cast<uint16_t>(value));
    }
}

TEST(HostileValues, ProcessorLevelsAndLanes) {
    const struct {
        int32_t value;
        int32_t ceiling;        // of forceSimdLevel
        vrk::SimdLevel ofType;  // of ceilingOfProcessorType
    } levels[] = {
        {INT_MIN, 0, vrk::SimdLevel::Sse}, {-1, 0, vrk::SimdLevel::Sse},
        {0, 0, vrk::SimdLevel::Avx512},    {2, 2, vrk::SimdLevel::Scalar},
        {4, 4, vrk::SimdLevel::Avx512},    {5, 4, vrk::SimdLevel::Sse},
        {INT_MAX, 4, vrk::SimdLevel::Sse},
    };
    // The rows expect forced levels to be held to 0..4: negative values force 0, and 5 or more
    // force 4. simdLevel() must never pass the forced ceiling.
    for (const auto& l : levels) {
        vrk::forceSimdLevel(static_cast<vrk::SimdLevel>(l.value));
        EXPECT_EQ(vrk::detail::forcedSimdCeiling.load(), l.ceiling) << l.value;
        EXPECT_LE(static_cast<int32_t>(vrk::simdLevel()), l.ceiling) << l.value;
        EXPECT_EQ(vrk::ceilingOfProcessorType(l.value), l.ofType) << l.value;
    }
    // The forced ceiling is process-wide, so it is released before the other tests run.
    vrk::releaseSimdLevel();

    // The plain lanes convert as the registers do at every value.
    for (float value :
         {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
          -std::numeric_limits<float>::infinity(), 3e9f, -3e9f, 2147483520.0f, -2147483648.0f,
          -0.5f, 0.5f, 2.5f}) {
        // 2147483520.0f is the largest float below 2^31 and -2147483648.0f is exactly INT_MIN, so
        // both lie at the edge of the int range. 2.5f tests how halves round. Each pair compares
        // the plain result with lane 0 of SSE2.
        int32_t plain[2] = {};
        int32_t lanes[2][4] = {};
        vrk::simd::PlainLanes::truncatedInts(value, &plain[0]);
        vrk::simd::PlainLanes::roundedInts(value, &plain[1]);
        vrk::simd::Sse2Lanes::truncatedInts(vrk::simd::Sse2Lanes::splat(value), lanes[0]);
        vrk::simd::Sse2Lanes::roundedInts(vrk::simd::Sse2Lanes::splat(value), lanes[1]);
        EXPECT_EQ(plain[0], lanes[0][0]) << value;
        EXPECT_EQ(plain[1], lanes[1][0]) << value;
    }

    // All-ones registers give the largest fields the rows expect. Family 270 is base 15 plus
    // extended 255, and model 255 joins the extended and base nibbles. The name must be "Unknown",
    // and the 12-byte vendor must be terminated.
    vrk::CpuidRegisters all;
    for (uint32_t& word : all.vendor) word = 0xFFFFFFFF;
    all.signature = all.features = all.highestExtendedLeaf = all.extendedFeatures = 0xFFFFFFFF;
    const vrk::CpuidRegisters none;
    const struct {
        const vrk::CpuidRegisters* registers;
        int bits, family, model, stepping;
    } processors[] = {{&all, 15, 270, 255, 15}, {&none, 0, 0, 0, 0}};
    for (const auto& p : processors) {
        ProcessorInfo info;
        std::memset(&info, 0x5A, sizeof info);
        // A null info pointer must still return the same feature bits.
        EXPECT_EQ(vrk::decodeCpuidRegisters(*p.registers, &info), p.bits);
        EXPECT_EQ(vrk::decodeCpuidRegisters(*p.registers, nullptr), p.bits);
        EXPECT_EQ(info.family, p.family);
        EXPECT_EQ(info.model, p.model);
        EXPECT_EQ(info.stepping, p.stepping);
        EXPECT_STREQ(info.modelName, "Unknown");
        EXPECT_EQ(info.vendor[12], '\0');
    }
    // The host is expected to report SSE2 through the real CPUID path.
    EXPECT_NE(_cpuid(nullptr) & CPU_FEATURE_SSE2, 0);
}

// A promise can be set only once, so startedWith must run only once per process.
std::promise<void*> g_started;

void startedWith(void* argument) {
    g_started.set_value(argument);
}

// thread_create reports failure as ~0UL.
TEST(HostileValues, KernelServices) {
    // Null handles are refused by every call.
    EXPECT_FALSE(OsUtilities::mtx_lock(nullptr, -1));
    EXPECT_FALSE(OsUtilities::mtx_unlock(nullptr));
    EXPECT_FALSE(OsUtilities::mtx_close(nullptr));
    EXPECT_FALSE(OsUtilities::evt_wait(nullptr, -1));
    EXPECT_FALSE(OsUtilities::evt_set(nullptr));
    EXPECT_FALSE(OsUtilities::evt_reset(nullptr));
    EXPECT_FALSE(OsUtilities::evt_close(nullptr));
    EXPECT_EQ(OsUtilities::thread_create(nullptr, nullptr), ~0UL);
    const vrk::ScopedOsMutex none(nullptr);
    EXPECT_FALSE(none.held());

    // Time-outs at their ends on a free mutex and a set event: each is had
    // at once.
    void* mutex = OsUtilities::mtx_create();
    void* event = OsUtilities::evt_create(true, true);
    // Each of the five locks succeeds, so the mutex can be taken again by the thread that holds
    // it: five unlocks succeed and a sixth is refused. Every wait returns at once, so the event
    // stays set until evt_reset. Sleeps use only timeouts below 2, so INT_MAX is never slept.
    for (int timeout : {INT_MIN, -1, 0, 1, INT_MAX}) {
        EXPECT_TRUE(OsUtilities::mtx_lock(mutex, timeout)) << timeout;
        EXPECT_TRUE(OsUtilities::evt_wait(event, timeout)) << timeout;
        OsUtilities::sleep(timeout < 2 ? timeout : 0);
    }
    for (int unlocks = 0; unlocks < 5; ++unlocks) EXPECT_TRUE(OsUtilities::mtx_unlock(mutex));
    EXPECT_FALSE(OsUtilities::mtx_unlock(mutex));
    EXPECT_TRUE(OsUtilities::evt_reset(event));
    EXPECT_FALSE(OsUtilities::evt_wait(event, 0));
    EXPECT_TRUE(OsUtilities::mtx_close(mutex));

    // A thread started with a null argument gets it as it is.
    auto started = g_started.get_future();
    EXPECT_NE(OsUtilities::thread_create(nullptr, startedWith), ~0UL);
    ASSERT_EQ(started.wait_for(std::chrono::seconds(120)), std::future_status::ready);
    EXPECT_EQ(started.get(), nullptr);
    EXPECT_TRUE(OsUtilities::evt_close(event));

    // Sleeps pass their time to an installed clock unchanged.
    static std::vector<int> asked;
    // asked is static, so the lambda reads it without a capture. setSleepFunction returns the
    // previous clock, which is put back before checking that each value arrived unchanged.
    const vrk::SleepFunction before = vrk::setSleepFunction([](int ms) { asked.push_back(ms); });
    for (int ms : {INT_MIN, -1, 0, 1, INT_MAX}) OsUtilities::sleep(ms);
    vrk::setSleepFunction(before);
    EXPECT_EQ(asked, (std::vector<int>{INT_MIN, -1, 0, 1, INT_MAX}));

    const HiResTimer timer;
    // A timer's elapsed time must never be negative.
    EXPECT_GE(timer.end(), 0.0);
}

}  // namespace
