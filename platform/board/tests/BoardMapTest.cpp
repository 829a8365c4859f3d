/*
 * Checks the board map: each generation's printed map must match its file beside the tests, read
 * and write claims on one address belong to separate areas, every-bank claims reach any bank, and
 * two areas claiming one address for the same direction abort with a message naming both.
 */
#include <gtest/gtest.h>
#include <vrk_board/BoardConfig.h>
#include <vrk_board/BoardMap.h>
#include <vrk_board/SimulatedBoard.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

using namespace vrk::board;

std::string readFile(const std::string& path) {
    // Binary mode keeps line endings unchanged for the exact comparison with the printed map.
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The board's map, as the files beside the tests show it to a reader: a claim
// added or moved shows there too.
TEST(BoardMapTest, EachGenerationAnswersWhereItsMapFileSays) {
    for (const int generation : {2, 3}) {
        BoardConfig config;
        config.generation = generation;
        const SimulatedBoard board(config);
        const std::string path =
            VRK_BOARD_TEST_DATA "board-map-" + std::to_string(generation) + ".txt";
        // Streaming the path makes a failure name the generation whose file differs.
        EXPECT_EQ(board.map(), readFile(path)) << path;
    }
}

// An area that claims nothing itself, so tests drive the map's claims directly and only its name
// shows in messages.
class Claimer : public BoardArea {
  public:
    explicit Claimer(const char* name) : m_name(name) {}
    const char* name() const override { return m_name; }
    void claim(BoardMap&, int) override {}

  private:
    const char* m_name;
};

TEST(BoardMapTest, ReadingAndWritingAreClaimedApart) {
    BoardMap map;
    Claimer reader("reader");
    Claimer writer("writer");
    map.claimRegister(reader, {1, 0, 4}, BoardMap::Read);
    map.claimRegister(writer, {1, 0, 4}, BoardMap::Write);
    map.claimRegisterInEveryBank(writer, 0x40005, BoardMap::Write);
    EXPECT_EQ(map.fpgaRegister({1, 0, 4}, BoardMap::Read), &reader);
    EXPECT_EQ(map.fpgaRegister({1, 0, 4}, BoardMap::Write), &writer);
    // A claim in bank 1 does not reach bank 0.
    EXPECT_EQ(map.fpgaRegister({0, 0, 4}, BoardMap::Write), nullptr);
    EXPECT_EQ(map.fpgaRegister({2, 3, 0x40005}, BoardMap::Write), &writer);
    // The every-bank claim was write-only, so a read in any bank finds no owner.
    EXPECT_EQ(map.fpgaRegister({2, 3, 0x40005}, BoardMap::Read), nullptr);
}

// Each map is built inside the death block so the abort happens there. Claims conflict when their
// directions overlap: ReadWrite against Write clashes on write, and a single-bank read against an
// every-bank ReadWrite clashes on read.
TEST(BoardMapDeathTest, TwoAreasClaimingOneAddressAreRefused) {
    Claimer first("first area");
    Claimer second("second area");
    EXPECT_DEATH(
        {
            BoardMap map;
            map.claimRegister(first, {1, 0, 1}, BoardMap::ReadWrite);
            map.claimRegister(second, {1, 0, 1}, BoardMap::Write);
        },
        "FPGA register \\(1, 0, 0x1\\) \\(write\\) claimed by both the first area and the "
        "second area");
    EXPECT_DEATH(
        {
            BoardMap map;
            map.claimRegister(first, {2, 3, 0x40004}, BoardMap::Read);
            map.claimRegisterInEveryBank(second, 0x40004, BoardMap::ReadWrite);
        },
        "0x40004 in every bank \\(read\\) claimed by both");
    EXPECT_DEATH(
        {
            BoardMap map;
            map.claimLocalConfig(first, 0x6C, BoardMap::Read);
            map.claimLocalConfig(second, 0x6C, BoardMap::Read);
        },
        "bridge register 0x6C \\(read\\) claimed by both");
    EXPECT_DEATH(
        {
            BoardMap map;
            map.claimWindow(first, 0xFFFFFFEF, BoardMap::Write);
            map.claimWindow(second, 0xFFFFFFEF, BoardMap::ReadWrite);
        },
        "window under select word 0xFFFFFFEF \\(write\\) claimed by both");
}

}  // namespace
