// Images of one entry of the enhancement engine, as a process of its own
// gives them after the calls of one of these ways:
//
//   fresh           the processor type forced (unless automatic), then the
//                   entry, on the start-up that comes with it;
//   forced-first    the same, but a session that leaves the convolution
//                   library's switches as a Std restore and the path
//                   keywords of a packed restore leave them, then
//                   QZ_ImageRestoreDLLExit(), before the entry;
//   forced-running  a session on automatic detection that leaves the same
//                   and tiled output for every group besides, the type
//                   forced on the running engine, QZ_ImageRestoreDLLExit(),
//                   the entry;
//   client-modes    the type forced, the session, then for each of the
//                   client's output modes (RestartImages.h) in turn: the
//                   modes written, the entry; QZ_ImageRestoreDLLExit(), the
//                   modes written, the entry.
//
// The mode requests are refused (code 23) never, first thing, or after the
// entry's set-up (the client's or the entry layer's start of the engine)
// and before its run. Arguments: the sample filter folder, the type (0, 2,
// 3, 4), when the requests are refused (none, first, after-setup), the way,
// the entry (RestartImages.h). Prints "image <status> <pixels in hex>" on a
// line of its own for every run of the entry (the convolution library may
// print notices of its own); exit status 0 unless the arguments are wrong.
#include "RestartImages.h"

#include <kelda/kelda.h>
#include <qzie/QzieObjects.h>
#include <qzqavconv/KernelQueries.h>
#include <qzrestore/qzrestore.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using vrk::filter::testing::kClientModeSettings;
using vrk::filter::testing::kRestartHgh;
using vrk::filter::testing::kRestartWid;

// The sets of the sample files (the Std set with smaller kernels, and on
// the packed path), a W-first and a Std-first WEnh set, a multi-band set of
// two bands that W alone filters and one whose bands Std filters, alone and
// after W.
struct Sets {
    explicit Sets(const std::string& folder) : container(folder + "/container.txt") {
        ok = QZ_ReadParameters((folder + "/std.txt").c_str(), &std) == 0 &&
             QZ_ReadParametersW((folder + "/w.txt").c_str(), &w) == 0;
        // Small kernels: the portable forms under the thread sanitizer are
        // slow enough with them.
        std::strcpy(std.oriFilter, "ori1_s05");
        std::strcpy(std.enhFilter, "enh2a_s07");
        packedStd = std;
        std::strcpy(packedStd.preFilter, "aver3:S");
        wEnh = QZ_WEnhPar{2, w, std};
        stdFirstWEnh = QZ_WEnhPar{0x102, w, std};
        mb.id = 6;
        mb.resolution = 0.2;
        mb.bandCount = 2;
        mb.bands[0] = QZ_MBEnhBand{1, 1.5, 1.0, 0.1, w, std};
        mb.bands[1] = QZ_MBEnhBand{1, 1.0, 1.0, 1.0, w, std};
        stdBandsMb = mb;
        stdBandsMb.bands[0].mode = 2;
        stdBandsMb.bands[1].mode = 3;
    }

    std::string container;
    bool ok = false;
    QZ_StdPar std{};
    QZ_StdPar packedStd{};
    QZ_WPar w{};
    QZ_WEnhPar wEnh{};
    QZ_WEnhPar stdFirstWEnh{};
    QZ_MBEnhPar mb{};
    QZ_MBEnhPar stdBandsMb{};
};

// Edges and texture over the whole range of the type.
std::vector<uint8_t> sourceImage() {
    std::vector<uint8_t> image(static_cast<size_t>(kRestartHgh) * kRestartWid);
    for (size_t i = 0; i < image.size(); ++i) {
        const size_t row = i / kRestartWid;
        const size_t column = i % kRestartWid;
        image[i] = static_cast<uint8_t>(12 + column * 2 + (row % 11) * 7 +
                                        ((row / 6 + column / 8) % 2) * 70);
    }
    return image;
}

bool knownEntry(const std::string& entry) {
    for (const char* known : vrk::filter::testing::kRestartEntries) {
        if (entry == known) {
            return true;
        }
    }
    return false;
}

// One entry: its set-up (a client's init, an object of the entry layer),
// which starts the engine where the entry has one, and its run.
class Entry {
  public:
    Entry(const std::string& name, Sets& sets) : m_name(name), m_sets(sets) {}
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;
    ~Entry() {
        if (m_object != nullptr) {
            QZIE_IEObjectDestroy(&m_object);
        }
    }

    bool setUp() {
        if (m_name == "kelda" || m_name == "kelda_std") {
            m_client = std::make_unique<kelda>();
            return m_client->init(m_sets.container.c_str());
        }
        if (m_name == "entryLayerPacked") {
            return QZIE_IEObjectCreate(&m_object) == 0 &&
                   QZ_IEObjectAddParameter(m_object, 1, &m_sets.packedStd) == 0;
        }
        return true;
    }

    int32_t run(const std::vector<uint8_t>& src, std::vector<uint8_t>& dst) {
        Sets& s = m_sets;
        if (m_name == "QZ_WRestore") {
            return QZ_WRestore(src.data(), dst.data(), 0, &s.w, kRestartHgh, kRestartWid, 3);
        }
        if (m_name == "QZ_WRestore2") {
            return QZ_WRestore2(src.data(), dst.data(), 0, &s.w, kRestartHgh, kRestartWid, 3,
                                0x100);
        }
        if (m_name == "WEnh" || m_name == "stdFirstWEnh") {
            QZ_WEnhPar& set = m_name == "WEnh" ? s.wEnh : s.stdFirstWEnh;
            return QZ_ImageEnhancement2(src.data(), dst.data(), 0, kRestartHgh, kRestartWid, &set,
                                        set.id, 0.0);
        }
        if (m_name == "QZ_MBEnhancement" || m_name == "stdBandsMb") {
            QZ_MBEnhPar& set = m_name == "QZ_MBEnhancement" ? s.mb : s.stdBandsMb;
            return QZ_MBEnhancement(src.data(), 0, kRestartHgh, kRestartWid, set.resolution, &set,
                                    dst.data());
        }
        if (m_client) {
            // The container's first entry is its Std set, the second its W set.
            const int index = m_name == "kelda" ? 1 : 0;
            return m_client->apply(src.data(), dst.data(), kRestartWid, kRestartHgh, index, true)
                       ? 0
                       : -1;
        }
        if (m_object != nullptr) {
            return QZIE_IEObjectEnhance(m_object, src.data(), dst.data(), QZIE_DATA_GRAY8,
                                        kRestartHgh, kRestartWid, 0, 0, 0, QZIE_MODE_INDEX);
        }
        const QZ_StdPar& std = m_name == "packedStd" ? s.packedStd : s.std;
        return QZ_ImageRestore2(src.data(), dst.data(), 0, &std, kRestartHgh, kRestartWid, 3, 0);
    }

  private:
    std::string m_name;
    Sets& m_sets;
    std::unique_ptr<kelda> m_client;
    IEObject* m_object = nullptr;
};

// What a session of a program may leave: the engine started by the entry
// layer, and in the convolution library the output modes of a Std
// restore's kernel load, the integer path and the prescaled averaging; with
// clientModes, tiled output for every group too. The restore's image does
// not count: it runs on a corner of the image.
void sessionLeavingSwitches(const Sets& sets, const std::vector<uint8_t>& src, bool clientModes) {
    constexpr int16_t kCorner = 16;
    IEObject* object = nullptr;
    if (QZIE_IEObjectCreate(&object) == 0) {
        QZIE_IEObjectDestroy(&object);
    }
    std::vector<uint8_t> scratch(src.size());
    QZ_ImageRestore2(src.data(), scratch.data(), 0, &sets.std, kCorner, kCorner, 3, 0);
    QZ_GetOverlap("PMA_CONV");
    QZ_GetOverlap("PMA_PMK");
    if (clientModes) {
        int32_t allTiled = 0x80 | 0x1F;
        QZ_BoardErrorInfo(27, &allTiled, nullptr);
    }
}

// The client's output modes of the given setting (RestartImages.h).
void writeClientModes(int32_t setting) {
    if (setting == 2) {
        int32_t allTiled = 0x80 | 0x1F;
        QZ_BoardErrorInfo(27, &allTiled, nullptr);
        return;
    }
    int32_t word = setting == 0 ? 0 : 0x2A0017;
    QZ_BoardErrorInfo(21, &word, nullptr);
}

void refuseModeRequests() {
    QZ_BoardErrorInfo(23, nullptr, nullptr);
}

void printImage(int32_t status, const std::vector<uint8_t>& dst) {
    std::string line = "image " + std::to_string(status) + " ";
    static const char kDigits[] = "0123456789abcdef";
    for (const uint8_t pixel : dst) {
        line += kDigits[pixel >> 4];
        line += kDigits[pixel & 15];
    }
    std::printf("\n%s\n", line.c_str());
}

struct Program {
    Sets& sets;
    std::string entry;
    bool refuseAfterSetUp;
    std::vector<uint8_t> src;

    // The entry set up and run once, its image printed.
    void runEntry() const {
        Entry run(entry, sets);
        const bool ready = run.setUp();
        if (refuseAfterSetUp) {
            refuseModeRequests();
        }
        std::vector<uint8_t> dst(src.size(), 0);
        printImage(ready ? run.run(src, dst) : -1, dst);
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s <filter folder> <type> <refused> <way> <entry>\n", argv[0]);
        return 2;
    }
    Sets sets(argv[1]);
    int32_t type = std::atoi(argv[2]);
    const std::string refused = argv[3];
    const std::string way = argv[4];
    const Program program{sets, argv[5], refused == "after-setup", sourceImage()};
    if (!sets.ok || !knownEntry(program.entry) ||
        (refused != "none" && refused != "first" && refused != "after-setup") ||
        (way != "fresh" && way != "forced-first" && way != "forced-running" &&
         way != "client-modes")) {
        std::fprintf(stderr, "cannot read the sets, or no such entry, refusal or way\n");
        return 2;
    }
    if (refused == "first") {
        refuseModeRequests();
    }
    if (way != "forced-running" && type != 0) {
        QZ_BoardErrorInfo(100, &type, nullptr);
    }
    if (way == "forced-first" || way == "forced-running") {
        sessionLeavingSwitches(sets, program.src, way == "forced-running");
        if (way == "forced-running") {
            QZ_BoardErrorInfo(100, &type, nullptr);
        }
        QZ_ImageRestoreDLLExit();
    }
    if (way != "client-modes") {
        program.runEntry();
        return 0;
    }
    sessionLeavingSwitches(sets, program.src, false);
    for (int32_t setting = 0; setting < kClientModeSettings; ++setting) {
        writeClientModes(setting);
        program.runEntry();
        QZ_ImageRestoreDLLExit();
        writeClientModes(setting);
        program.runEntry();
    }
    return 0;
}
