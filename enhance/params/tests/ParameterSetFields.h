#pragma once

#include <qzrestore/QzParameterSets.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

// The fields of each kind of parameter set that a parameter file carries, in
// record order, for tests and fuzz targets that make sets field by field and
// compare what a file gave back. Only what a file holds is visited: the
// level-table entries below `levels` and the bands below `bandCount`, never
// the gaps or the entries past the counts.
//
// A visitor has `operator()(T&)` for int32_t, float, double and char[16]
// fields, `id(int32_t&)` for the ID field of the kinds that hold one, and
// `count(int32_t&, int32_t most)` for the table counts; the field visitors
// may change the fields (a count is read back after its visit).
namespace vrk::qz::testing {

constexpr int32_t kMostLevels = 1000;
constexpr int32_t kMostBands = 20;

template <typename Record, typename Visitor>
void visitStdFields(Record& r, Visitor& v) {
    for (auto& head : r.head) {
        v(head);
    }
    v(r.oriFilter);
    v(r.oriMode);
    for (int i = 0; i < 3; ++i) {
        v(r.oriPar[i]);
    }
    v(r.preFilter);
    for (int i = 0; i < 2; ++i) {
        v(r.prePar[i]);
    }
    v(r.enhFilter);
    for (int i = 0; i < 8; ++i) {
        v(r.enhPar[i]);
    }
    v(r.tailPar);
}

template <typename W, typename Visitor>
void visitW(W& w, Visitor& v) {
    v(w.wFilter);
    for (auto& value : w.wPar) {
        v(value);
    }
}

template <typename Band, typename Visitor>
void visitBand(Band& b, Visitor& v) {
    visitStdFields(b, v);
    v(b.oriAlgo);
    v(b.oriPar[3]);
    v(b.oriPar[4]);
    v(b.preAlgo);
    v(b.prePar[2]);
    v(b.enhAlgo);
    v(b.enhPar[8]);
}

template <typename DB, typename Visitor>
void visitDBEnh(DB& db, Visitor& v) {
    v.id(db.id);
    visitStdFields(db.lowBand, v);
    visitStdFields(db.detailBand, v);
    v(db.smoothSize);
    v(db.scale);
    v(db.gain);
    v(db.flags);
    v(db.globalScale);
}

// The fields of a set of kind 1 to 8; Set is void or const void.
template <typename Set, typename Visitor>
void visitSetFields(int32_t kind, Set* set, Visitor& v) {
    constexpr bool kConst = std::is_const_v<Set>;
    auto as = [set]<typename Record>() {
        return static_cast<std::conditional_t<kConst, const Record*, Record*>>(set);
    };
    switch (kind) {
        case 1:
            visitStdFields(*as.template operator()<QZ_StdPar>(), v);
            break;
        case 2: {
            auto& r = *as.template operator()<QZ_WEnhPar>();
            v.id(r.id);
            visitStdFields(r.std, v);
            visitW(r.w, v);
            break;
        }
        case 3:
            visitW(*as.template operator()<QZ_WPar>(), v);
            break;
        case 4:
            visitDBEnh(*as.template operator()<QZ_DBEnhPar>(), v);
            break;
        case 5: {
            auto& r = *as.template operator()<QZ_LCEnhPar>();
            visitDBEnh(r.dbEnh, v);
            v.count(r.levels, kMostLevels);
            for (int32_t i = 0; i < std::min(r.levels, kMostLevels); ++i) {
                v(r.levelGain[i]);
                v(r.levelPower[i]);
            }
            break;
        }
        case 6: {
            auto& r = *as.template operator()<QZ_MBEnhPar>();
            v.id(r.id);
            v.count(r.bandCount, kMostBands);
            v(r.resolution);
            for (int32_t i = 0; i < std::min(r.bandCount, kMostBands); ++i) {
                auto& band = r.bands[i];
                v(band.mode);
                v(band.amp);
                v(band.sigmaFactor);
                v(band.limit);
                visitW(band.w, v);
                visitStdFields(band.std, v);
            }
            break;
        }
        case 7: {
            auto& r = *as.template operator()<QZ_FUSEPar>();
            v.id(r.id);
            v(r.flags);
            v(r.spare);
            for (auto* value :
                 {&r.speed, &r.reduceSigma, &r.downSamplFactor, &r.expandS, &r.expandT, &r.gain}) {
                v(*value);
            }
            visitBand(r.bandA, v);
            visitBand(r.bandB, v);
            break;
        }
        case 8:
            visitBand(*as.template operator()<fusebandPars>(), v);
            break;
        default:
            break;
    }
}

// The set as a file gives it back: every field a file carries, a real
// number as its six-decimal text (a file holds no more of it), a name up to
// its terminator.
class FieldList {
  public:
    template <typename T>
    void operator()(const T& field) {
        char text[512];
        if constexpr (std::is_same_v<T, int32_t>) {
            std::snprintf(text, sizeof text, "%d", field);
        } else if constexpr (std::is_same_v<T, float>) {
            std::snprintf(text, sizeof text, "%f", static_cast<double>(field));
        } else if constexpr (std::is_same_v<T, double>) {
            std::snprintf(text, sizeof text, "%lf", field);
        } else {
            m_values.emplace_back(field, strnlen(field, sizeof field));
            return;
        }
        m_values.emplace_back(text);
    }
    void id(const int32_t& field) { (*this)(field); }
    void count(const int32_t& field, int32_t) { (*this)(field); }

    const std::vector<std::string>& values() const { return m_values; }

  private:
    std::vector<std::string> m_values;
};

inline std::vector<std::string> fieldList(int32_t kind, const void* set) {
    FieldList list;
    visitSetFields(kind, set, list);
    return list.values();
}

// Puts id into the ID field of a set of a kind that holds one.
class IdStamp {
  public:
    explicit IdStamp(int32_t id) : m_id(id) {}
    template <typename T>
    void operator()(T&) {}
    void id(int32_t& field) { field = m_id; }
    void count(int32_t&, int32_t) {}

  private:
    int32_t m_id;
};

inline void stampId(int32_t kind, void* set, int32_t id) {
    IdStamp stamp(id);
    visitSetFields(kind, set, stamp);
}

}  // namespace vrk::qz::testing
