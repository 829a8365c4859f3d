/*
 * Checks the delay tables that TimeDelays builds for an aperture of half width n, which hold 2n
 * entries read back through getDelays. Each test makes a QelProbe with makeProbe, builds a
 * TimeDelays over it and reads the table with tableOf. The tables are compared against a reference
 * data file, hand-worked examples, zeroed and custom entries, offsets, refused or degenerate input
 * and the text dump. The estimators the sequencer never calls are reached through
 * TimeDelaysTestPeer. create and createTx return 1 when they accept their input and 0 when they
 * refuse it.
 */
#include <gtest/gtest.h>
#include <vrk_seq/TimeDelays.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Reaches the estimators that nothing in the sequencer calls.
class TimeDelaysTestPeer {
  public:
    // The same TimeDelays is reused across calls, so allocate(n) runs before each estimator.
    // Formulas 1 to 4 select their estimator and any other value runs formula 5; the raw m_delays
    // table is returned as a vector.
    static std::vector<int> phased(TimeDelays& t, int formula, int centre, int distance, int angle,
                                   int n, int osr, int speed) {
        t.allocate(n);
        switch (formula) {
            case 1:
                t.estimateTimeDelays_PhasedArray1(centre, distance, angle, n, osr, speed);
                break;
            case 2:
                t.estimateTimeDelays_PhasedArray2(centre, distance, angle, n, osr, speed);
                break;
            case 3:
                t.estimateTimeDelays_PhasedArray3(centre, distance, angle, n, osr, speed);
                break;
            case 4:
                t.estimateTimeDelays_PhasedArray4(centre, distance, angle, n, osr, speed);
                break;
            default:
                t.estimateTimeDelays_PhasedArray5(centre, distance, angle, n, osr, speed);
                break;
        }
        return t.m_delays;
    }
};

namespace {

using Values = std::vector<int>;

QelProbe makeProbe(int type, int pitch, int radius = 0, int elements = 128, int apex = 0) {
    QelProbe probe{};
    probe.type = type;
    probe.pitch = pitch;
    probe.radius = radius;
    probe.elements = elements;
    probe.apexOffset = apex;
    return probe;
}

// Reads both halves of the aperture, 2n entries. A missing table gives an empty vector, so a
// refused create compares unequal to any expected table.
Values tableOf(const TimeDelays& t, int n) {
    const int* d = t.getDelays();
    return d == nullptr ? Values{} : Values(d, d + 2 * n);
}

// Data files live in the directory given by the VRK_SEQ_CORE_TEST_DATA macro.
std::filesystem::path dataFile(const char* name) {
    return std::filesystem::path(VRK_SEQ_CORE_TEST_DATA) / name;
}

// Independent reference: element positions and path lengths in NumPy
// (tools/seq_time_delays.py).
TEST(TimeDelays, GeometriesMatchReference) {
    std::ifstream in(dataFile("time_delays.txt"));
    ASSERT_TRUE(in.is_open());
    std::string line;
    int cases = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        int type, pitch, radius, elements, apex, centre, distance, angle, n, speed, osr;
        std::string colon;
        // A line holds eleven integers in this order, one separator token, then the expected
        // delays.
        fields >> type >> pitch >> radius >> elements >> apex >> centre >> distance >> angle >> n >>
            speed >> osr >> colon;
        Values expected;
        for (int v; fields >> v;) {
            expected.push_back(v);
        }
        // A line whose delay count is not 2n would make every check after it meaningless, so the
        // test stops here.
        ASSERT_EQ(expected.size(), static_cast<size_t>(2 * n)) << line;

        const QelProbe probe = makeProbe(type, pitch, radius, elements, apex);
        TimeDelays t(&probe);
        ASSERT_EQ(t.create(centre, distance, angle, n, speed, osr, nullptr, 0), 1);
        EXPECT_EQ(tableOf(t, n), expected) << line;
        // The reported extremes lie one step outside the table: for min -7 and max 0 they read -8
        // and 1.
        EXPECT_EQ(t.getMinDelay(), *std::min_element(expected.begin(), expected.end()) - 1);
        EXPECT_EQ(t.getMaxDelay(), *std::max_element(expected.begin(), expected.end()) + 1);
        // The size is 8 per unit of half aperture, so n = 4 gives 32.
        EXPECT_EQ(t.getTableSize(), 8 * n);
        ++cases;
    }
    // Keeps an empty or cut-short data file from passing with no cases.
    EXPECT_GE(cases, 10);
}

TEST(TimeDelays, WorkedExamples) {
    const QelProbe linear = makeProbe(PROBE_LINEAR, 300);
    TimeDelays a(&linear);
    a.create(640, 10000, 0, 4, 1540, 4, nullptr, 0);
    EXPECT_EQ(tableOf(a, 4), (Values{-4, -1, 0, 0, 0, -1, -4, -7}));
    // The time to the centre is the mean of the two middle entries minus getMinDelay: (0 + 0) / 2
    // - (-8) = 8.
    EXPECT_EQ(a.getTimeTillCenterAperture(), 0 - (-8));
    TimeDelays b(&linear);
    b.create(645, 10000, 20000, 4, 1540, 1, nullptr, 0);
    EXPECT_EQ(tableOf(b, 4), (Values{8, 6, 3, 1, -1, -4, -7, -10}));

    const QelProbe phased = makeProbe(PROBE_PHASED, 200, 0, 64, 1);
    TimeDelays c(&phased);
    c.create(640, 10000, 20000, 4, 1540, 1, nullptr, 0);
    EXPECT_EQ(tableOf(c, 4), (Values{0, -2, -3, -5, -7, -9, -11, -13}));
    TimeDelays d(&phased);
    d.create(640, 10000, 0, 4, 1540, 4, nullptr, 0);
    EXPECT_EQ(tableOf(d, 4), (Values{0, 1, 2, 2, 2, 1, 0, -1}));

    // A phased probe without apex offset is treated as linear; createTx uses
    // the phased formula whatever the type.
    const QelProbe noApex = makeProbe(PROBE_PHASED, 300);
    TimeDelays e(&noApex);
    e.create(640, 10000, 0, 4, 1540, 4, nullptr, 0);
    // The phased probe with apex 0 yields exactly the linear table of the same pitch.
    EXPECT_EQ(tableOf(e, 4), tableOf(a, 4));
    const QelProbe linear200 = makeProbe(PROBE_LINEAR, 200);
    TimeDelays tx(&linear200);
    EXPECT_EQ(tx.createTx(640, 10000, 20000, 4, 1540, 1), 1);
    // A linear probe with pitch 200 gives through createTx the same table as the phased probe c.
    // Its extremes are -13 - 1 and 0 + 1.
    EXPECT_EQ(tableOf(tx, 4), tableOf(c, 4));
    EXPECT_EQ(tx.getMinDelay(), -14);
    EXPECT_EQ(tx.getMaxDelay(), 1);
    TimeDelays rx(&linear200);
    rx.createRx(640, 10000, 20000, 4, 1540, 1);
    EXPECT_EQ(tableOf(rx, 4), tableOf(c, 4));
}

TEST(TimeDelays, ZeroPairsAndCustomDelays) {
    const QelProbe linear = makeProbe(PROBE_LINEAR, 300);
    TimeDelays zeroed(&linear);
    // With a zero count of 2 and n = 4, the middle four entries are 0 and the outer entries keep
    // their values.
    zeroed.create(640, 10000, 20000, 4, 1540, 4, nullptr, 2);
    const Values z = tableOf(zeroed, 4);
    EXPECT_EQ((Values{z[2], z[3], z[4], z[5]}), (Values{0, 0, 0, 0}));
    EXPECT_NE(z[0], 0);
    EXPECT_NE(z[7], 0);

    TimeDelays all(&linear);
    // A zero count beyond n clears every entry, leaving the bounds at the ±1 margin around 0.
    all.create(640, 10000, 20000, 4, 1540, 4, nullptr, 10);
    EXPECT_EQ(tableOf(all, 4), Values(8, 0));
    EXPECT_EQ(all.getMinDelay(), -1);
    EXPECT_EQ(all.getMaxDelay(), 1);

    const int custom[8] = {5, 6, 7, 8, 9, 10, 11, 12};
    TimeDelays replaced(&linear);
    // Custom delays replace the computed ones, and the zero count of 10 leaves them untouched. The
    // bounds are 5 - 1 and 12 + 1.
    replaced.create(640, 10000, 20000, 4, 1540, 4, custom, 10);
    EXPECT_EQ(tableOf(replaced, 4), Values(custom, custom + 8));
    EXPECT_EQ(replaced.getMinDelay(), 4);
    EXPECT_EQ(replaced.getMaxDelay(), 13);
    EXPECT_EQ(replaced.getTimeTillCenterAperture(), (8 + 9) / 2 - 4);
}

TEST(TimeDelays, OffsetsAndBase) {
    const QelProbe linear = makeProbe(PROBE_LINEAR, 300);
    TimeDelays t(&linear);
    t.create(645, 10000, 20000, 4, 1540, 1, nullptr, 0);
    // Subtracting getMinDelay (-11 for this table) moves every entry up by 11: 8 becomes 19 and
    // -10 becomes 1.
    t.offsetDelays(t.getMinDelay());
    EXPECT_EQ(t.getMinDelay(), 0);
    EXPECT_EQ(t.getMaxDelay(), 8 + 11 + 1);
    EXPECT_EQ(tableOf(t, 4), (Values{19, 17, 14, 12, 10, 7, 4, 1}));

    // zeroBase(1) lowers every entry by 1, so the smallest entry becomes 0. getMinDelay also reads
    // 0 here, with no step below it.
    t.zeroBase(1);
    EXPECT_EQ(tableOf(t, 4), (Values{18, 16, 13, 11, 9, 6, 3, 0}));
    EXPECT_EQ(t.getMinDelay(), 0);

    // Extreme custom delays saturate instead of overflowing.
    const int extreme[2] = {2147483647, -2147483647 - 1};
    TimeDelays big(&linear);
    // With n = 1 the two custom entries are INT_MAX and INT_MIN. The bounds cannot move one step
    // beyond them, so they equal the entries.
    big.create(640, 10000, 0, 1, 1540, 1, extreme, 0);
    EXPECT_EQ(big.getMaxDelay(), 2147483647);
    EXPECT_EQ(big.getMinDelay(), -2147483647 - 1);
    // An offset of -10 would add 10 to INT_MAX; the entry stays at INT_MAX.
    big.offsetDelays(-10);
    EXPECT_EQ(tableOf(big, 1)[0], 2147483647);
}

TEST(TimeDelays, RefusedAndDegenerateInput) {
    // Without a probe both builders refuse and no table exists.
    TimeDelays none(nullptr);
    EXPECT_EQ(none.create(640, 10000, 0, 4, 1540, 1, nullptr, 0), 0);
    EXPECT_EQ(none.createTx(640, 10000, 0, 4, 1540, 1), 0);
    EXPECT_EQ(none.getDelays(), nullptr);

    const QelProbe linear = makeProbe(PROBE_LINEAR, 300);
    // A half aperture of zero or below is refused, and the size and centre time then read 0.
    for (int n : {0, -3}) {
        TimeDelays t(&linear);
        EXPECT_EQ(t.create(640, 10000, 0, n, 1540, 1, nullptr, 0), 0);
        EXPECT_EQ(t.getDelays(), nullptr);
        EXPECT_EQ(t.getTableSize(), 0);
        EXPECT_EQ(t.getTimeTillCenterAperture(), 0);
    }
    // The static form gives the size for any half aperture: 8 × 16 = 128.
    EXPECT_EQ(TimeDelays::getTableSize(16), 128);

    // An unknown array type leaves the table at 0.
    const QelProbe other = makeProbe(3, 300);
    TimeDelays unknown(&other);
    // Type 3 is accepted but leaves zeros, so the centre time is 0 - (-1) = 1.
    EXPECT_EQ(unknown.create(640, 10000, 0, 4, 1540, 1, nullptr, 0), 1);
    EXPECT_EQ(tableOf(unknown, 4), Values(8, 0));
    EXPECT_EQ(unknown.getMinDelay(), -1);
    EXPECT_EQ(unknown.getMaxDelay(), 1);
    EXPECT_EQ(unknown.getTimeTillCenterAperture(), 1);

    // The blank line's record has sound speed 0, a curved probe may lack its
    // radius, a phased focus may sit on the face: each gives a table of 0.
    const QelProbe curved = makeProbe(PROBE_CURVED, 330, 60000);
    const QelProbe flatCurved = makeProbe(PROBE_CURVED, 330, 0);
    const QelProbe phased = makeProbe(PROBE_PHASED, 200, 0, 64, 1);
    struct Case {
        const QelProbe* probe;
        int distance, speed;
    };
    const Case cases[] = {{&linear, 10000, 0},
                          {&curved, 10000, 0},
                          {&phased, 10000, 0},
                          {&flatCurved, 10000, 1540},
                          {&phased, 0, 1540}};
    for (const Case& c : cases) {
        TimeDelays t(c.probe);
        // Each degenerate case is accepted with 16 zeros for n = 8.
        EXPECT_EQ(t.create(0, c.distance, 0, 8, c.speed, 1, nullptr, 0), 1);
        EXPECT_EQ(tableOf(t, 8), Values(16, 0));
        TimeDelays tx(c.probe);
        EXPECT_EQ(tx.createTx(0, c.distance, 0, 8, c.speed, 1), 1);
        // createTx is checked for zeros only when the speed or distance is 0; its table for the
        // curved probe without radius is not asserted.
        if (c.speed == 0 || c.distance == 0) {
            EXPECT_EQ(tableOf(tx, 8), Values(16, 0));
        }
    }

    // A released table reads as none; the half aperture stays.
    TimeDelays released(&linear);
    released.create(640, 10000, 0, 4, 1540, 1, nullptr, 0);
    // After release the size still reflects n = 4 (32), while the centre time reads 0.
    released.release();
    EXPECT_EQ(released.getDelays(), nullptr);
    EXPECT_EQ(released.getTableSize(), 32);
    EXPECT_EQ(released.getTimeTillCenterAperture(), 0);
}

TEST(TimeDelays, ReadBackDump) {
    FILE* dump = std::tmpfile();
    ASSERT_NE(dump, nullptr);
    // While this static file is set, create writes a header line and then its table.
    TimeDelays::m_tdFileStorage = dump;
    const QelProbe linear = makeProbe(PROBE_LINEAR, 300);
    {
        TimeDelays t(&linear);
        // The dump shows the table as create wrote it, before offsetDelays shifts it.
        t.create(645, 10000, 20000, 4, 1540, 1, nullptr, 0);
        t.offsetDelays(t.getMinDelay());
        TimeDelays zeroed(&linear);
        zeroed.create(640, 12000, -500, 1, 1540, 4, nullptr, 1);
        TimeDelays silent(&linear);
        // createTx, createRx and the refused create below add nothing to the expected text.
        silent.createTx(640, 10000, 0, 4, 1540, 1);
        silent.createRx(640, 10000, 0, 4, 1540, 1);
        TimeDelays refused(&linear);
        refused.create(640, 10000, 0, 0, 1540, 1, nullptr, 0);
    }
    // Cleared before fclose so that no later TimeDelays writes to the closed file.
    TimeDelays::m_tdFileStorage = nullptr;

    std::rewind(dump);
    std::string text;
    for (int c; (c = std::fgetc(dump)) != EOF;) {
        text.push_back(static_cast<char>(c));
    }
    std::fclose(dump);
    // "apt" is the entry count 2n: 8 for n = 4 and 2 for n = 1, where a zero count of 1 blanks
    // both entries.
    EXPECT_EQ(text,
              "el:645 dist:10000 ang:20000 apt:8 osr:1\n"
              "8 6 3 1 -1 -4 -7 -10 \n"
              "el:640 dist:12000 ang:-500 apt:2 osr:4\n"
              "0 0 \n");
}

TEST(TimeDelays, UnusedPhasedFormulas) {
    const QelProbe phased = makeProbe(PROBE_PHASED, 200, 0, 64, 1);
    TimeDelays t(&phased);

    // Pure steering: linear in the element index, mirrored in formula 4.
    const Values plain = TimeDelaysTestPeer::phased(t, 5, 640, 40000, 20000, 8, 1, 1540);
    // Formula 4 equals formula 5 over the first eight entries, and its second half is the negated
    // mirror of them.
    const Values mirrored = TimeDelaysTestPeer::phased(t, 4, 640, 40000, 20000, 8, 1, 1540);
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(mirrored[k], plain[k]) << k;
        EXPECT_EQ(mirrored[15 - k], -plain[k]) << k;
    }
    // a0 = 7: element 7 is the centre; 200 um x sin(-20 deg) / 1540 m/s.
    EXPECT_EQ(plain[7], 0);
    EXPECT_EQ(plain[0], 12);
    EXPECT_EQ(plain[15], -14);

    // Far from the face the second-order expansion and the exact formula
    // agree once both are taken relative to entry 0.
    const Values exact = TimeDelaysTestPeer::phased(t, 1, 640, 200000, 20000, 8, 4, 1540);
    const Values expansion = TimeDelaysTestPeer::phased(t, 3, 640, 200000, 20000, 8, 4, 1540);
    for (int k = 0; k < 16; ++k) {
        EXPECT_NEAR(expansion[k] - expansion[0], exact[k], 1) << k;
    }

    // The parabolic fit starts at 0 and follows the steering slope.
    const Values parabola = TimeDelaysTestPeer::phased(t, 2, 640, 200000, 20000, 8, 4, 1540);
    EXPECT_EQ(parabola[0], 0);
    EXPECT_NEAR(parabola[15], exact[15], 2);
    // No steering and no distance are outside the fit: the table stays 0.
    EXPECT_EQ(TimeDelaysTestPeer::phased(t, 2, 640, 20000, 0, 8, 4, 1540), Values(16, 0));
    EXPECT_EQ(TimeDelaysTestPeer::phased(t, 3, 640, 0, 1000, 8, 4, 1540), Values(16, 0));
}

}  // namespace
