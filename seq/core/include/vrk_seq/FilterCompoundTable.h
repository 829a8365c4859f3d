#pragma once

#include <vrk_seq/DynamicReceptionFunction.h>
#include <vrk_seq/vrk_seq_export.h>

#include <vector>

// Depth curves with which the board mixes the outputs of its three receive
// filter stages, plus a fourth per-depth value. Each entry is four curves of
// equal length, packed one point per word (byte 0 the first stage's weight,
// byte 1 the second's, byte 2 the third's, byte 3 the fourth value). Values
// beyond a byte are held at 0 or 255, and an entry holds no more points than
// a line's size field reaches (4096).
class VRK_SEQ_EXPORT FilterCompoundTable {
  public:
    FilterCompoundTable() = default;
    FilterCompoundTable(const FilterCompoundTable&) = delete;
    FilterCompoundTable& operator=(const FilterCompoundTable&) = delete;
    virtual ~FilterCompoundTable();

    // Drops every entry and the built table; the base addresses and sizes of
    // the last build stay readable until the next build.
    void deleteAll();
    // Four constant curves of 3 points.
    void addConstant(int curve1, int curve2, int curve3, int curve4);
    // Curve 1 from a to b, curve 2 from b to a, curve 3 at 0, curve 4 at c,
    // each n points (at least 2).
    void addComplementLinear(int a, int b, int c, int points);
    // Three-stage crossfade: near, middle and far zone carried by the first,
    // second and third stage (or a fixed mix when `fixedMix` is set); the
    // fourth curve ramps up to its level first.
    void addTripleFilterCurve(int offLevel, int onLevel, int zone1End, int zone2End, int zone3End,
                              int crossfade, bool fixedMix, int mix2, int mix3, int unused1,
                              int unused2, int mix1, int unused3, int rampStartPercent,
                              int rampPoints, int unused4, int level4, int unused5, int unused6);

    // Packs all entries into a new table and records base addresses and sizes.
    void buildDataTableToLoad();
    // The built table; null before a build.
    int* getData();
    // 2 x the number of points of all entries: the table's length in words.
    int getSize() const;
    int getFilterBaseAddr(int entry) const;
    int getFilterSize(int entry) const;

  private:
    struct Entry {
        DynamicReceptionFunction curve1;
        DynamicReceptionFunction curve2;
        DynamicReceptionFunction curve3;
        DynamicReceptionFunction curve4;
    };

    std::vector<int> m_baseAddresses;
    std::vector<int> m_sizes;
    std::vector<Entry> m_entries;
    std::vector<int> m_table;
};
