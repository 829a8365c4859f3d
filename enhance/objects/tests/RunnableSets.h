#pragma once

#include <gtest/gtest.h>
#include <qzrestore/qzrestore.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "ParameterRoundTrip.h"

// Sets of every kind that the engine runs, made from the shipped samples
// with their numbers moved by steps that a parameter file's six decimals
// hold exactly, so that a set read back is the set written, bit for bit.
// What a file does not carry (bytes past a name, table entries past their
// count, bands past theirs, the gaps) is left random, as a caller's set may
// hold anything there.
namespace vrk::qz::testing {

class RunnableSetMaker {
  public:
    explicit RunnableSetMaker(std::mt19937& random) : m_random(random) {
        const std::string samples = QZ_EXAMPLES_FILTER_DIR;
        EXPECT_EQ(QZ_ReadParameters((samples + "/std.txt").c_str(), &m_std), 0);
        EXPECT_EQ(QZ_ReadParametersW((samples + "/w.txt").c_str(), &m_w), 0);
        EXPECT_EQ(QZ_ReadParametersFastEnh((samples + "/fastenh_identity.txt").c_str(), &m_band),
                  0);
    }

    GeneratedSet make(int32_t kind) {
        GeneratedSet g;
        g.kind = kind;
        g.set.reset(std::malloc(kSetBytes[kind]));
        auto* bytes = static_cast<unsigned char*>(g.set.get());
        for (size_t i = 0; i < kSetBytes[kind]; ++i) {
            bytes[i] = static_cast<unsigned char>(m_random());
        }
        void* set = g.set.get();
        switch (kind) {
            case 1:
                g.id = 1;
                std(*static_cast<QZ_StdPar*>(set));
                break;
            case 2: {
                auto& r = *static_cast<QZ_WEnhPar*>(set);
                g.id = r.id = pickOf({2, 0x102});
                w(r.w);
                std(r.std);
                break;
            }
            case 3:
                g.id = 3;
                w(*static_cast<QZ_WPar*>(set));
                break;
            case 4:
                g.id = pickOf({4, 0x4004, 0x8004});
                twoBand(*static_cast<QZ_DBEnhPar*>(set), g.id);
                break;
            case 5:
                g.id = pickOf({5, 0x205, 0x4005});
                latitude(*static_cast<QZ_LCEnhPar*>(set), g.id);
                break;
            case 6:
                g.id = pickOf({6, 0x106});
                multiBand(*static_cast<QZ_MBEnhPar*>(set), g.id);
                break;
            case 7:
                g.id = 7;
                fuse(*static_cast<QZ_FUSEPar*>(set));
                break;
            default:
                g.id = 8;
                band(*static_cast<fusebandPars*>(set));
                break;
        }
        return g;
    }

  private:
    int pick(int low, int high) {
        return low + static_cast<int>(m_random() % static_cast<unsigned>(high - low + 1));
    }
    template <typename T>
    T pickOf(std::initializer_list<T> values) {
        return values.begin()[pick(0, static_cast<int>(values.size()) - 1)];
    }
    // base moved by up to a quarter in steps of 1/16.
    float near(float base) { return base + static_cast<float>(pick(-4, 4)) / 16.0f; }

    // name into its field, the bytes past its terminator left as they were.
    static void name(char (&field)[16], const char* text) {
        std::memcpy(field, text, std::strlen(text) + 1);
    }

    template <typename Record, typename Base>
    void stdFields(Record& r, const Base& base) {
        for (int32_t& head : r.head) {
            head = pick(-100, 100);
        }
        name(r.oriFilter, pickOf({"orient1", "orient7", "orient9"}));
        r.oriMode = pickOf({0, 0, 1, 2});
        for (int i = 0; i < 3; ++i) {
            r.oriPar[i] = near(base.oriPar[i]);
        }
        name(r.preFilter, pickOf({"aver3", "aver5", "aver7:S", "aver3:B"}));
        for (int i = 0; i < 2; ++i) {
            r.prePar[i] = near(base.prePar[i]);
        }
        name(r.enhFilter, pickOf({"enh2", "enh10", "enh11", "enh2:N"}));
        for (int i = 0; i < 8; ++i) {
            r.enhPar[i] = near(base.enhPar[i]);
        }
        r.tailPar = static_cast<float>(pick(-640, 640)) / 64.0f;
    }

    void std(QZ_StdPar& r) { stdFields(r, m_std); }

    void w(QZ_WPar& r) {
        name(r.wFilter, pickOf({"w3", "w5", "w7"}));
        for (int i = 0; i < 6; ++i) {
            r.wPar[i] = m_w.wPar[i] + static_cast<float>(pick(-2, 2)) / 16.0f;
        }
    }

    void band(fusebandPars& r) {
        stdFields(r, m_band);
        const auto algos = pickOf<std::vector<const char*>>({{"stdtrq", "stdtrq", "stdtrq"},
                                                             {"std", "std", "std"},
                                                             {"nop", "nop", "nop"},
                                                             {"stdtrq", "std", "stdpol"}});
        name(r.oriAlgo, algos[0]);
        name(r.preAlgo, algos[1]);
        name(r.enhAlgo, algos[2]);
        for (float* carried : {&r.oriPar[3], &r.oriPar[4], &r.prePar[2], &r.enhPar[8]}) {
            *carried = static_cast<float>(pick(-64, 64)) / 64.0f;
        }
    }

    void twoBand(QZ_DBEnhPar& r, int32_t id) {
        r.id = id;
        std(r.lowBand);
        std(r.detailBand);
        r.smoothSize = pick(1, 3);
        r.scale = pickOf({50, 75});
        r.gain = near(1.0f);
        r.flags = pickOf({0, 0x1, 0x2, 0x4, 0x100});
        r.globalScale = pickOf({50, 100});
    }

    // Counts of none or less too, in turn: every band then runs with the
    // tables' first entries, which a file without level lines reads back
    // as 0: one count of none with other first entries, one below none with
    // first entries of 0.
    void latitude(QZ_LCEnhPar& r, int32_t id) {
        static constexpr int32_t kLevels[] = {0, 3, -2, 1, 2};
        twoBand(r.dbEnh, id);
        r.levels = kLevels[m_latitudes++ % std::size(kLevels)];
        for (int32_t i = 0; i < 3; ++i) {
            r.levelGain[i] = static_cast<float>(pick(8, 32)) / 16.0f;
            r.levelPower[i] = static_cast<float>(pick(8, 20)) / 16.0f;
        }
        if (r.levels < 0) {
            r.levelGain[0] = 0.0f;
            r.levelPower[0] = 0.0f;
        }
    }

    void multiBand(QZ_MBEnhPar& r, int32_t id) {
        r.id = id;
        r.resolution = 0.1;
        r.bandCount = pick(1, 4);
        const double limits[] = {0.05, 0.08, 0.15, 0.2};
        for (int32_t k = 0; k < r.bandCount; ++k) {
            QZ_MBEnhBand& b = r.bands[k];
            b.mode = pick(0, 3);
            b.amp = pickOf({1.0, 1.5, 0.75});
            b.sigmaFactor = pickOf({1.0, 0.75, 1.25});
            b.limit = limits[k];
            w(b.w);
            std(b.std);
        }
    }

    void fuse(QZ_FUSEPar& r) {
        r.id = 7;
        r.flags = pick(0, 3);
        r.spare = pick(-1000, 1000);
        r.speed = static_cast<float>(pick(0, 100));
        r.reduceSigma = pickOf({0.75f, 1.0f, 1.5f});
        r.downSamplFactor = pickOf({2.0f, 3.0f});
        r.expandS = pickOf({0.0f, 0.5f});
        r.expandT = pickOf({0.0f, 0.5f});
        r.gain = near(1.0f);
        band(r.bandA);
        band(r.bandB);
    }

    std::mt19937& m_random;
    QZ_StdPar m_std{};
    QZ_WPar m_w{};
    fusebandPars m_band{};
    size_t m_latitudes = 0;
};

}  // namespace vrk::qz::testing
