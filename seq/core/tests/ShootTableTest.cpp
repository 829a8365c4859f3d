/*
 * Checks that ShootTable turns transmit records into firmware-specific word entries: pulse masks,
 * per-channel delay planes, continuous-wave entries, keys and addresses, growth, and the delay
 * dump. Local helpers build probes and transmit records and read single table words. channelValues
 * uses layoutOf and groupChannel to rebuild each channel's value from its bit planes.
 * expectedDelays recomputes the delays with TimeDelays on its own, so the tests can compare the
 * table against an independent result. Each test makes a fresh table, adds records, and then
 * inspects words at getAddress offsets.
 */
#include <gtest/gtest.h>
#include <vrk_seq/Shoot.h>
#include <vrk_seq/ShootTable.h>
#include <vrk_seq/TimeDelays.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

// Unset fields, including pinOffset, stay zero. A non-zero txChannels makes elements wrap over
// that many transmit channels.
QelProbe linearProbe(int elements = 128, int txChannels = 0) {
    QelProbe probe{};
    probe.id = 1;
    probe.type = PROBE_LINEAR;
    probe.elements = elements;
    probe.pitch = 300;
    probe.txChannelCount = txChannels;
    return probe;
}

// The centre is scaled by 10 in the same way the dump prints it, so element 64 gives "el:640".
shootInfo transmit(int centreElement, int aperture, int frequency, const char* pulse) {
    shootInfo info;
    ShootTable::initInfo(&info);
    info.centerElement = centreElement * 10;
    info.focusDistance = 20000;
    info.aperture = aperture;
    info.soundSpeed = 1540;
    info.frequency = frequency;
    std::snprintf(info.pulseCode, sizeof(info.pulseCode), "%s", pulse);
    return info;
}

// Unsigned view of a table word.
uint32_t word(const ShootTable& table, int entry, int w) {
    // The cast makes all-ones words compare equal to 0xFFFFFFFF instead of -1.
    return static_cast<uint32_t>(table.getData()[table.getAddress(entry) + w]);
}

// The shape of one entry. It begins with two pulse masks of maskWords words each. Then come groups
// of 32 channels, and each group stores planes words, one per bit of a channel value.
struct Layout {
    int maskWords;
    int groups;
    int planes;
};

// The entry size is 2 × maskWords + groups × planes. For firmware 3 that is 6 + 48 = 54 words, and
// for firmware 4 it is 6 + 72 = 78 words, which matches the addresses checked in later tests. Any
// firmware above 3 falls to the default layout.
Layout layoutOf(int firmware) {
    switch (firmware) {
        case 1:
            return {3, 2, 12};
        case 2:
            return {1, 2, 17};
        case 3:
            return {3, 4, 12};
        default:
            return {3, 4, 18};
    }
}

// Channel of value c in group g on firmware 3 and 4.
int groupChannel(int g, int c) {
    // Even values go to the lower 64 channels and odd values go to the upper 64. For example,
    // group 1 value 4 is 0 + 48 + 2 = 50, and value 5 is 64 + 48 + 2 = 114.
    const int base[4] = {16, 48, 0, 32};
    return (c % 2 == 0 ? 0 : 64) + base[g] + c / 2;
}

// Channel values rebuilt from the bit planes: by channel 0..63 on firmware 1
// and 2, by channel 0..127 on firmware 3 and 4.
std::vector<uint32_t> channelValues(const ShootTable& table, int entry, int firmware) {
    const Layout l = layoutOf(firmware);
    std::vector<uint32_t> values(l.groups * 32, 0);
    for (int g = 0; g < l.groups; ++g) {
        for (int c = 0; c < 32; ++c) {
            uint32_t v = 0;
            for (int j = 0; j < l.planes; ++j) {
                // Bit c of plane word j holds bit j of channel c's value. For example, on firmware
                // 1, group 1 plane 0 is word 6 + 12 = 18.
                v |= ((word(table, entry, 2 * l.maskWords + g * l.planes + j) >> c) & 1u) << j;
            }
            const int channel = l.groups == 2 ? g * 32 + c : groupChannel(g, c);
            values[channel] = v;
        }
    }
    return values;
}

// The delays the entry should carry: the aperture's delays raised so that
// the smallest bounding delay is 0.
std::vector<int> expectedDelays(const QelProbe& probe, const shootInfo& info, int osr) {
    // The osr passed in must match the firmware under test: the tests pass 2 for firmware 4 and 1
    // elsewhere.
    TimeDelays delays(&probe);
    delays.create(info.centerElement + 10 * probe.pinOffset, info.focusDistance, info.angle,
                  info.aperture, info.soundSpeed, osr, nullptr, 0);
    delays.offsetDelays(delays.getMinDelay());
    return std::vector<int>(delays.getDelays(), delays.getDelays() + 2 * info.aperture);
}

TEST(ShootTable, PulseMasksByFirmware) {
    const QelProbe probe = linearProbe();
    struct Case {
        int firmware;
        int frequency;
        std::vector<uint32_t> masks;
    } cases[] = {
        // Firmware 1 at 5 MHz: half period 4, four bits per character.
        {1, 5000000, {0xF, 0, 0, 0xFFFFFF0F, 0xFFFFFFFF, 0xFFFFFFFF}},
        // Firmware 2 at 2.5 MHz: half period 8, period code 7, one bit per character.
        {2, 2500000, {0x1, 0xFFFFFFFD}},
        // At 1 MHz: half period 20, period code 9, two bits per character.
        {2, 1000000, {0x3, 0xFFFFFFF3}},
        // Firmware 4 at 1 MHz (osr 2): half period 40, period code 15, two bits.
        {4, 1000000, {0x3, 0, 0, 0xFFFFFFF3, 0xFFFFFFFF, 0xFFFFFFFF}},
    };
    // Each case gets its own table, so the checked entry starts at address 0.
    for (const Case& c : cases) {
        ShootTable table(&probe, c.firmware);
        shootInfo info = transmit(64, 4, c.frequency, "+-");
        const Shoot* shoot = table.add(&info, false);
        ASSERT_NE(shoot, nullptr) << c.firmware;
        for (size_t w = 0; w < c.masks.size(); ++w) {
            EXPECT_EQ(word(table, 0, static_cast<int>(w)), c.masks[w])
                << "firmware " << c.firmware << " word " << w;
        }
    }
}

TEST(ShootTable, ShootDurationAndCentreTimeFollowTheDelays) {
    const QelProbe probe = linearProbe();
    ShootTable table(&probe, 1);
    shootInfo info = transmit(64, 8, 5000000, "+-");
    const Shoot* shoot = table.add(&info, false);
    ASSERT_NE(shoot, nullptr);

    TimeDelays delays(&probe);
    delays.create(640, 20000, 0, 8, 1540, 1, nullptr, 0);
    // The 8 is the length of "+-" on firmware 1 at 5 MHz: two characters of four bits each, per
    // the pulse-mask case above.
    EXPECT_EQ(shoot->getShootDuration(), 8 + delays.getMaxDelay() - delays.getMinDelay());
    EXPECT_EQ(shoot->getTimeTillCenterAperture(), delays.getTimeTillCenterAperture());
    EXPECT_GT(shoot->getTimeTillCenterAperture(), 0);
}

TEST(ShootTable, PeriodCodeIsAddedToEveryValueOnFirmware4) {
    const QelProbe probe = linearProbe();
    ShootTable table(&probe, 4);
    shootInfo info = transmit(64, 4, 1000000, "+-");
    ASSERT_NE(table.add(&info, false), nullptr);
    const std::vector<uint32_t> values = channelValues(table, 0, 4);
    const std::vector<int> delays = expectedDelays(probe, info, 2);
    // Every firmware 4 channel carries period code 15 in bits 11 and up, even when idle. Aperture
    // 4 around element 64 adds bit 16 and a delay only on channels 61 to 68.
    for (int ch = 0; ch < 128; ++ch) {
        uint32_t want = 15u << 11;
        if (ch >= 61 && ch <= 68) {
            want |= (1u << 16) | static_cast<uint32_t>(delays[ch - 61]);
        }
        EXPECT_EQ(values[ch], want) << "channel " << ch;
    }
}

// A transmit delay wider than the entry's delay field (10 bits on firmware
// 1, 11 on firmware 3) would spill into the enable bits or, cut to the
// field, fire its element at another time: the record is refused untouched.
TEST(ShootTable, DelaysWiderThanTheirFieldAreRefusedUntouched) {
    const QelProbe probe = linearProbe();
    struct Case {
        int firmware;
        int spread;  // ticks of the osr clock between the first element and the others
        bool accepted;
    };
    for (const Case c :
         {Case{1, 1022, true}, Case{1, 1023, false}, Case{3, 2046, true}, Case{3, 2047, false}}) {
        SCOPED_TRACE(testing::Message() << c.firmware << " " << c.spread);
        ShootTable table(&probe, c.firmware);
        shootInfo good = transmit(64, 4, 5000000, "+-");
        ASSERT_NE(table.add(&good, false), nullptr);
        // A snapshot of the first 200 words, so the test can show that a refused add leaves the
        // table unchanged.
        const std::vector<int> before(table.getData(), table.getData() + 200);

        // There are 80 values, twice the aperture of 40. Only the first is non-zero, so the spread
        // between it and the rest is exactly c.spread.
        std::vector<int32_t> delays(80, 0);
        delays[0] = c.spread;
        shootInfo wide = transmit(64, 40, 5000000, "+-");
        wide.customDelays = delays.data();
        const Shoot* shoot = table.add(&wide, false);
        if (!c.accepted) {
            EXPECT_EQ(shoot, nullptr);
            EXPECT_EQ(wide.aperture, 40);
            EXPECT_EQ(table.getShootCount(), 1u);
            EXPECT_EQ(std::vector<int>(table.getData(), table.getData() + 200), before);
            continue;
        }
        ASSERT_NE(shoot, nullptr);
        // After the offset every delay is at least 1: the widest is spread + 1,
        // written whole.
        const uint32_t delayMask = c.firmware == 1 ? 0x3FFu : 0x7FFu;
        uint32_t widest = 0;
        for (uint32_t value : channelValues(table, 1, c.firmware)) {
            widest = std::max(widest, value & delayMask);
        }
        EXPECT_EQ(widest, static_cast<uint32_t>(c.spread) + 1);
    }
}

TEST(ShootTable, OneWordMasksWrapWithinTheirWord) {
    const QelProbe probe = linearProbe();
    ShootTable table(&probe, 2);
    // 20 MHz: half period 1; characters 33 to 40 land on bits 0 to 7 again.
    shootInfo info = transmit(64, 4, 20000000, "................................++++++++");
    ASSERT_NE(table.add(&info, false), nullptr);
    EXPECT_EQ(word(table, 0, 0), 0xFFu);
    EXPECT_EQ(word(table, 0, 1), 0xFFFFFFFFu);
}

TEST(ShootTable, RecordsTheFirmwareCannotFireAreRefusedUntouched) {
    const QelProbe probe = linearProbe();
    ShootTable table(&probe, 1);
    shootInfo good = transmit(64, 4, 5000000, "+-");
    ASSERT_NE(table.add(&good, false), nullptr);
    // Every record below is either refused against this snapshot or added after the comparison.
    const std::vector<int> before(table.getData(), table.getData() + 200);

    const std::string longPulse(49, '+');  // 49 characters of 2 bits: 98 > 96 bits
    shootInfo tooLong = transmit(64, 40, 10000000, longPulse.c_str());
    shootInfo lowFrequency = transmit(64, 4, 5, "+-");
    shootInfo negative = transmit(64, -1, 5000000, "+-");
    EXPECT_EQ(table.add(&tooLong, false), nullptr);
    EXPECT_EQ(tooLong.aperture, 40);  // a refused record is not changed either
    EXPECT_EQ(table.add(&lowFrequency, false), nullptr);
    EXPECT_EQ(table.add(&negative, false), nullptr);
    shootInfo noFrequency = transmit(64, 4, 0, "+-");
    EXPECT_EQ(table.add(&noFrequency, true), nullptr);  // CW period divides by the frequency
    // A CW entry computes delays over its whole aperture.
    shootInfo wideCw = transmit(64, std::numeric_limits<int32_t>::max(), 5000000, "+-");
    EXPECT_EQ(table.add(&wideCw, true), nullptr);
    EXPECT_EQ(table.getShootCount(), 1u);
    EXPECT_EQ(std::vector<int>(table.getData(), table.getData() + 200), before);
    shootInfo widestCw = transmit(64, Shoot::kMaxCwAperture, 5000000, "+-");
    // Added to a separate table so the count and snapshot checks above stay valid. The largest
    // continuous-wave aperture is accepted.
    ASSERT_NE(ShootTable(&probe, 1).add(&widestCw, true), nullptr);

    // 48 characters fill the 96 bits exactly; frequency 0 sends no pulse on firmware 1.
    const std::string fullPulse(48, '+');
    shootInfo exact = transmit(64, 4, 10000000, fullPulse.c_str());
    ASSERT_NE(table.add(&exact, false), nullptr);
    EXPECT_EQ(word(table, 1, 2), 0xFFFFFFFFu);
    shootInfo silent = transmit(64, 4, 0, "+-");
    ASSERT_NE(table.add(&silent, false), nullptr);
    // This record is entry 2, because "exact" became entry 1.
    EXPECT_EQ(word(table, 2, 0), 0u);

    // Firmware 2 and 4 need a period for their period code.
    ShootTable coded(&probe, 2);
    shootInfo zero = transmit(64, 4, 0, "+-");
    EXPECT_EQ(coded.add(&zero, false), nullptr);

    // No layout for an unknown firmware: nothing is written.
    ShootTable unknown(&probe, 7);
    // Making a table for firmware 7 leaves Shoot's static entry size at 0, so add has no layout to
    // write into.
    EXPECT_EQ(Shoot::getSize(), 0);
    EXPECT_EQ(unknown.add(&good, false), nullptr);
}

TEST(ShootTable, ApertureIsCappedForTheFirmwareInTheCallersRecord) {
    const QelProbe probe = linearProbe();
    // The capped aperture is written back into the caller's record: 32 on firmware 1 and 40 on
    // firmware 3.
    for (const auto& [firmware, cap] : std::vector<std::pair<int, int>>{{1, 32}, {3, 40}}) {
        ShootTable table(&probe, firmware);
        shootInfo info = transmit(64, 40, 5000000, "+-");
        ASSERT_NE(table.add(&info, false), nullptr);
        EXPECT_EQ(info.aperture, cap) << firmware;
    }
}

TEST(ShootTable, ChannelCountWrapsElementsOverTheTransmitChannels) {
    const QelProbe probe = linearProbe(128, 64);
    ShootTable table(&probe, 1);
    shootInfo info = transmit(70, 4, 5000000, "+-");
    ASSERT_NE(table.add(&info, false), nullptr);
    const std::vector<uint32_t> values = channelValues(table, 0, 1);
    const std::vector<int> delays = expectedDelays(probe, info, 1);
    // Elements 67 to 74 drive channels 3 to 10.
    for (int ch = 0; ch < 64; ++ch) {
        // Element n drives channel n mod 64: centre 70 with aperture 4 gives elements 67 to 74.
        // Bit 10 sits just above firmware 1's 10-bit delay field.
        const uint32_t want =
            ch >= 3 && ch <= 10 ? (1u << 10) | static_cast<uint32_t>(delays[ch - 3]) : 0u;
        EXPECT_EQ(values[ch], want) << "channel " << ch;
    }
}

TEST(ShootTable, ApertureBeyondTheArrayStartDrivesNothingAndEnablesSwitchOff) {
    const QelProbe probe = linearProbe();
    ShootTable table(&probe, 1);
    shootInfo info = transmit(2, 4, 5000000, "+-");
    ASSERT_NE(table.add(&info, false), nullptr);
    std::vector<uint32_t> values = channelValues(table, 0, 1);
    const std::vector<int> delays = expectedDelays(probe, info, 1);
    // Channels 0 to 6 take entries 1 to 7; entry 0 (element -1) drives nothing.
    for (int ch = 0; ch < 64; ++ch) {
        const uint32_t want = ch <= 6 ? (1u << 10) | static_cast<uint32_t>(delays[ch + 1]) : 0u;
        EXPECT_EQ(values[ch], want) << "channel " << ch;
    }

    // Enables are indexed by element. Clearing elements 3 and 5 zeroes those whole channel values,
    // while element 4 stays active.
    std::vector<int32_t> enables(128, 1);
    enables[3] = 0;
    enables[5] = 0;
    shootInfo masked = transmit(2, 4, 5000000, "+-");
    masked.elementEnables = enables.data();
    ASSERT_NE(table.add(&masked, false), nullptr);
    values = channelValues(table, 1, 1);
    EXPECT_EQ(values[3], 0u);
    EXPECT_EQ(values[5], 0u);
    EXPECT_NE(values[4], 0u);
}

TEST(ShootTable, UpperElementsUseTheLowChannelWithTheUpperFlag) {
    const QelProbe probe = linearProbe();
    ShootTable table(&probe, 2);
    shootInfo info = transmit(100, 4, 2500000, "+-");
    ASSERT_NE(table.add(&info, false), nullptr);
    const std::vector<uint32_t> values = channelValues(table, 0, 2);
    const std::vector<int> delays = expectedDelays(probe, info, 1);
    // Elements 97 to 104 are channels 33 to 40 with the upper-element flag,
    // plus period code 7 on firmware 2.
    for (int ch = 0; ch < 64; ++ch) {
        uint32_t want = 0;
        if (ch >= 33 && ch <= 40) {
            // The delay, the two flag bits and period code 7 shifted by 10 together give the
            // expected value.
            want = static_cast<uint32_t>(delays[ch - 33]) | (1u << 14) | (1u << 15);
            want += 7u << 10;
        }
        EXPECT_EQ(values[ch], want) << "channel " << ch;
    }
}

TEST(ShootTable, ContinuousWaveEntries) {
    const QelProbe probe = linearProbe();
    {
        ShootTable table(&probe, 1);
        shootInfo info = transmit(64, 40, 5000000, "+-+-");
        const Shoot* shoot = table.add(&info, true);
        ASSERT_NE(shoot, nullptr);
        // For continuous wave on firmware 1, the duration is 32 and no delay adjustment is
        // applied. Unlike a normal entry, the aperture of 40 is kept rather than capped to 32.
        EXPECT_EQ(shoot->getShootDuration(), 4 * 8);
        EXPECT_EQ(shoot->getAdjustedDelay(), 0);
        for (int w = 0; w < 30; ++w) {
            EXPECT_EQ(word(table, 0, w), w >= 3 && w <= 5 ? 0xFFFFFFFFu : 0u) << w;
        }
        EXPECT_EQ(info.aperture, 40);
    }
    {
        ShootTable table(&probe, 2);
        shootInfo info = transmit(64, 40, 5000000, "+-");
        const Shoot* shoot = table.add(&info, true);
        ASSERT_NE(shoot, nullptr);
        EXPECT_EQ(word(table, 0, 0), 1u);
        EXPECT_EQ(word(table, 0, 1), 0xFFFFFFFDu);
        EXPECT_EQ(info.aperture, 32);

        TimeDelays delays(&probe);
        delays.create(640, 20000, 0, 40, 1540, 1, nullptr, 0);
        // The time to the aperture centre is the negated smallest delay, taken before the offset
        // below.
        EXPECT_EQ(shoot->getTimeTillCenterAperture(), -delays.getMinDelay());
        delays.offsetDelays(delays.getMinDelay());
        // Period 8: period code 7, phases modulo 16. Aperture 40: elements 25 to 104.
        const std::vector<uint32_t> values = channelValues(table, 0, 2);
        for (int c = 0; c < 64; ++c) {
            // Idle channels hold 0x10000. Active channels add their flags, the delay modulo 16
            // shifted by 6, and period code 7.
            uint32_t want = 0x10000u;
            if (c >= 25) {
                want = 0x14000u | static_cast<uint32_t>(delays.getDelays()[c - 25] % 16) << 6 | 7u;
            } else if (c + 64 <= 104) {
                want = 0x1C000u | static_cast<uint32_t>(delays.getDelays()[c + 64 - 25] % 16) << 6 |
                       7u;
            }
            EXPECT_EQ(values[c], want) << "channel " << c;
        }
    }
    {
        ShootTable table(&probe, 4);
        shootInfo info = transmit(64, 4, 5000000, "+-");
        ASSERT_NE(table.add(&info, true), nullptr);
        const std::vector<uint32_t> masks = {1, 0, 0, 0xFFFFFFFD, 0xFFFFFFFF, 0xFFFFFFFF};
        for (int w = 0; w < 6; ++w) {
            EXPECT_EQ(word(table, 0, w), masks[w]);
        }
        const std::vector<uint32_t> values = channelValues(table, 0, 4);
        EXPECT_EQ(values[0], 0x20000u);
        // The mask clears bits 7 to 13 so the comparison ignores the phase field, which varies
        // with the delays.
        EXPECT_EQ(values[61] & ~0x3F80u, 0x30000u | 7u);
        EXPECT_EQ(values[64] & ~0x3F80u, 0x34000u | 7u);  // upper channels add 0x4000
    }
}

TEST(ShootTable, KeysPositionsAndAddresses) {
    const QelProbe probe = linearProbe();
    ShootTable table(&probe, 3);
    shootInfo info = transmit(64, 4, 5000000, "+-");
    // Entry 0 gets the all-zero key, and entry 1 gets the key packed from the fields (5, 2, 1, 0,
    // 0).
    info.key = static_cast<int32_t>(ShootTable::createIndex(0, 0, 0, 0, 0));
    ASSERT_NE(table.add(&info, false), nullptr);
    info.key = static_cast<int32_t>(ShootTable::createIndex(5, 2, 1, 0, 0));
    info.focusDistance = 40000;
    const Shoot* m = table.add(&info, false);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->getType(), 2);
    // Each field fills one hex digit, giving 0x52100.
    EXPECT_EQ(ShootTable::createIndex(5, 2, 1, 0, 0), 0x52100u);
    EXPECT_EQ(table.find(5, 2, 1, 0, 0), 1);
    // A key that is not in the table also gives 0.
    EXPECT_EQ(table.find(9, 9, 9, 9, 9), 0);
    // The firmware 3 entry size is 54 words, so two entries make a 108-word table.
    EXPECT_EQ(table.getAddress(1), 54);
    EXPECT_EQ(table.getTableSize(), 108);
    // Type 2 reports its entry's time to the aperture centre. Type 3 has no entry, so it reports
    // 0.
    EXPECT_EQ(table.getMaxTxTime(2), m->getTimeTillCenterAperture());
    EXPECT_EQ(table.getMaxTxTime(3), 0);
    EXPECT_EQ(table.getShoot(2), nullptr);
    EXPECT_EQ(table.getAddress(2), -1);

    // The M line is replaced in place: its key keeps its position.
    ASSERT_TRUE(table.removeLastShoot());
    info.focusDistance = 60000;
    ASSERT_NE(table.add(&info, false), nullptr);
    EXPECT_EQ(table.find(5, 2, 1, 0, 0), 1);
    EXPECT_EQ(table.getShootCount(), 2u);

    // After deleteAll the table is empty, the size is 0, and removeLastShoot reports false.
    table.deleteAll();
    EXPECT_FALSE(table.removeLastShoot());
    EXPECT_EQ(table.getTableSize(), 0);
}

TEST(ShootTable, BlankLineSendsNoPulse) {
    const QelProbe probe = linearProbe();
    ShootTable table(&probe, 1);
    const Shoot* blank = table.addBlankLine();
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(blank->getType(), 7);
    // The blank line is entry 0, found under type 7. Its first mask words are zero and its second
    // are all ones.
    EXPECT_EQ(table.find(0, 7, 0, 0, 0), 0);
    for (int w = 0; w < 6; ++w) {
        EXPECT_EQ(word(table, 0, w), w < 3 ? 0u : 0xFFFFFFFFu);
    }
}

TEST(ShootTable, TableGrowsAndKeepsItsEntries) {
    const QelProbe probe = linearProbe();
    ShootTable table(&probe, 4);
    shootInfo first = transmit(64, 4, 5000000, "+-");
    ASSERT_NE(table.add(&first, false), nullptr);
    // Firmware 4 entries are 78 words. The first entry is copied so the test can show it survives
    // the table growing to 1000 entries.
    const std::vector<int> entry0(table.getData(), table.getData() + 78);
    for (int i = 1; i < 1000; ++i) {
        shootInfo info = transmit(10 + i % 100, 4, 5000000, "+");
        ASSERT_NE(table.add(&info, false), nullptr) << i;
    }
    EXPECT_EQ(table.getTableSize(), 1000 * 78);
    EXPECT_EQ(table.getAddress(999), 999 * 78);
    EXPECT_EQ(std::vector<int>(table.getData(), table.getData() + 78), entry0);
}

TEST(ShootTable, DumpGetsTheTransmitHeaderBeforeTheDelays) {
    const QelProbe probe = linearProbe();
    ShootTable table(&probe, 1);
    FILE* dump = std::tmpfile();
    ASSERT_NE(dump, nullptr);
    // TimeDelays writes its dump to this static FILE pointer during add. It is cleared again
    // before the file is read and closed, so later additions do not write into a closed file.
    TimeDelays::m_tdFileStorage = dump;
    shootInfo info = transmit(64, 4, 5000000, "+-");
    ASSERT_NE(table.add(&info, false), nullptr);
    TimeDelays::m_tdFileStorage = nullptr;

    std::rewind(dump);
    char line[128] = {};
    ASSERT_NE(std::fgets(line, sizeof(line), dump), nullptr);
    EXPECT_STREQ(line, "****TRANSMIT****\n");
    ASSERT_NE(std::fgets(line, sizeof(line), dump), nullptr);
    // The header reports "apt:8" for a record with aperture 4.
    EXPECT_STREQ(line, "el:640 dist:20000 ang:0 apt:8 osr:1\n");
    std::fclose(dump);
}

}  // namespace
