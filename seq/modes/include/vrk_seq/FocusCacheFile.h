#pragma once

#include <vrk_seq/vrk_seq_export.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

class FocusTable;

namespace vrk {

// One focus cache file in the table directory: entries back to back, each a
// 56-byte header (14 little-endian int32 words: word 0 the byte count R of
// the records, words 1 to 13 the settings the foci depend on, word 13 the
// byte count K of the aperture curve), the aperture curve (K / 4 int32), then
// R / 17940 focus records. Entries are only ever appended; the first entry
// whose header and curve match is the one used.
//
// The reader trusts nothing it reads: an entry whose counts do not fit the
// file, whose record count is not the one asked for, or whose records are not
// whole focus records is never a hit. A store holds an exclusive lock on the
// file while it appends, so entries of two processes never interleave.
class VRK_SEQ_EXPORT FocusCacheFile {
  public:
    static constexpr int kHeaderWords = 14;
    static constexpr int kHeaderBytes = 4 * kHeaderWords;

    // Each kind of foci on a 32-channel board ("_A") and on any other board
    // ("_B"): a focus record holds the delays of every channel of its board.
    // The older single BX and colour files, "focus_bx.dat" and
    // "focus_col.dat", are no longer read: they mixed the foci of both kinds
    // of board, and their BX entries lack the deviation that steers the foci.
    static constexpr const char* kBFile32 = "focus_b_A.dat";
    static constexpr const char* kBFile = "focus_b_B.dat";
    static constexpr const char* kBXFile32 = "focus_bx_A.dat";
    static constexpr const char* kBXFile = "focus_bx_B.dat";
    static constexpr const char* kColorFile32 = "focus_col_A.dat";
    static constexpr const char* kColorFile = "focus_col_B.dat";

    enum class Kind { B, BX, Color };
    // The file of one kind of foci for a board of this many channels.
    static const char* fileName(Kind kind, int channelCount);

    // The header words of an entry. Words 0 (R) and 13 (K) are filled by
    // find and store; the builders below set the key words 1 to 12.
    using Header = std::array<int32_t, kHeaderWords>;

    struct FileCloser {
        void operator()(FILE* file) const { std::fclose(file); }
    };
    using File = std::unique_ptr<FILE, FileCloser>;

    // The B cache key; h = totalAngle / 2 (truncated toward zero).
    static Header makeBHeader(int lineDensity, int deviation, int totalAngle, int extensionAngle,
                              int probeId, int maxRxAperture, int soundVelocity);
    // The BX cache key; totalAngle is "BX Extension Angle" + "B Extension
    // Angle". Every sweep steers its foci from the B angles, so the deviation
    // is keyed as in the B cache.
    static Header makeBXHeader(int lineDensity, int deviation, int totalAngle, int probeId,
                               int maxRxAperture, int soundVelocity, int sweepCount,
                               int sweepAngle);
    // The colour cache key; h = totalAngle / 2 (truncated toward zero).
    static Header makeColorHeader(int colorSteer, int totalAngle, int extensionAngle, int probeId,
                                  int maxRxAperture, int soundVelocity, int colorLineDensity);

    // The file is the table directory text followed by the file name, with no
    // separator inserted (the directory text carries its own).
    FocusCacheFile(const char* lutPath, const char* fileName);

    // False when the table directory text is empty: nothing is read or written.
    bool enabled() const { return m_enabled; }
    const std::string& path() const { return m_path; }

    // The file positioned at the first of the `recordCount` records of the
    // first entry whose key words and aperture curve equal these, or none.
    // An empty curve never matches. Read the records with FocusTable::add,
    // one per focus, in order.
    File find(const Header& key, const std::vector<int>& apertureCurve, int recordCount) const;

    // Appends one entry: the key, the aperture curve, and the records of the
    // table's foci from `firstFocus` up to `endFocus` (by default, to the
    // last; a mode's own foci follow those of the kind cached). True when the entry was
    // completed. Nothing is stored for an empty curve (it could never be
    // found), an empty record list, or a table that could not build every
    // focus it was given (its entry, short of records, would never match);
    // an entry that cannot be completed is cut off again, and so is a
    // damaged end left by an interrupted store.
    bool store(const Header& key, const std::vector<int>& apertureCurve, const FocusTable& table,
               unsigned int firstFocus = 0, unsigned int endFocus = kToTheLastFocus) const;
    static constexpr unsigned int kToTheLastFocus = ~0u;

  private:
    std::string m_path;
    bool m_enabled;
};

}  // namespace vrk
