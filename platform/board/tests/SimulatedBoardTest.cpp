/*
 * Drives the simulated board through its address space as software does, by writing a select word
 * and then accessing the window, and checks what the register file, table memories and anomaly
 * list hold afterwards. The last test checks how the environment variable decides whether a card
 * is counted.
 */
#include <gtest/gtest.h>
#include <vrk_board/vrk_board.h>
#include <vrk_pci/vrk_pci.h>

namespace {

using namespace vrk::board;

constexpr int kSpace = vrk::pci::kBoardAddressSpace;

void selectWord(SimulatedBoard& board, uint32_t select) {
    board.writeSpace(kSpace, kSelectWordAddress, select);
}

// The window is deselected after each write, so a later window access in a test reaches only what
// it selects itself.
void writeRegister(SimulatedBoard& board, uint32_t reg, uint32_t value) {
    selectWord(board, kSelectRegisters);
    board.writeSpace(kSpace, kWindowAddress + 4 * reg, value);
    selectWord(board, kSelectNone);
}

TEST(SimulatedBoardTest, RegisterFileKeepsTheLastWriteAndReadsEightBits) {
    BoardConfig config;
    config.generation = 2;
    SimulatedBoard board(config);
    writeRegister(board, 6, 0x1A5);
    selectWord(board, kSelectRegisters);
    // A read gives only the low eight bits with all upper bits set, so 0x1A5 reads as 0xFFFFFFA5,
    // while the register file keeps all nine bits.
    EXPECT_EQ(board.readSpace(kSpace, kWindowAddress + 4 * 6), 0xFFFFFFA5u);
    EXPECT_EQ(board.registerValue(0, 0, 6), 0x1A5u);
    EXPECT_TRUE(board.anomalies().empty());
}

TEST(SimulatedBoardTest, ThirdGenerationRegistersLiveInBanks) {
    SimulatedBoard board(BoardConfig{});
    // Register 0 holds bank 2 in bits 5 and up and sub-register 3 below, so the next write to
    // register 4 lands at (2, 3, 4); writing 0 returns to bank 0.
    writeRegister(board, 0, 2 << 5 | 3);
    writeRegister(board, 4, 0x11);
    writeRegister(board, 0, 0);
    writeRegister(board, 4, 0x22);
    EXPECT_EQ(board.registerValue(2, 3, 4), 0x11u);
    EXPECT_EQ(board.registerValue(0, 0, 4), 0x22u);
}

TEST(SimulatedBoardTest, RaylineQuartersFollowTheMainRegister) {
    SimulatedBoard board(BoardConfig{});
    // Main register values setting neither bit, bit 2, bit 7 and both give quarters 0 to 3 in
    // order.
    const uint32_t quarters[] = {0, 4, 0x80, 0x84};
    for (uint32_t q = 0; q < 4; ++q) {
        writeRegister(board, 1, quarters[q]);  // bank 0, sub-register 0: main register
        selectWord(board, kSelectRayline);
        board.writeSpace(kSpace, kWindowAddress + 4 * 7, 100 + q);
        selectWord(board, kSelectNone);
    }
    const auto& memories = board.area<TableMemories>();
    for (uint32_t q = 0; q < 4; ++q) {
        // Window word 7 in quarter q lands at q * 0x20000 + 7.
        EXPECT_EQ(memories.word(TableMemories::Rayline, q * 0x20000 + 7), 100 + q);
    }
}

TEST(SimulatedBoardTest, MistakesAreRecordedNotFatal) {
    BoardConfig config;
    config.generation = 2;
    SimulatedBoard board(config);
    board.writeSpace(kSpace, kWindowAddress, 1);  // nothing selected
    selectWord(board, kSelectShoot);
    board.writeSpace(kSpace, kWindowAddress + 4 * 0x20000, 1);  // beyond the shoot memory
    board.writeSpace(1, 0, 1);
    board.readSpace(kSpace, 0x400000);
    // Four mistakes are recorded: the two marked above, a write to space 1 and a read at 0x400000,
    // and none stops the test.
    EXPECT_EQ(board.anomalies().size(), 4u);
}

TEST(SimulatedBoardTest, EnvironmentBoardNeedsTheVariable) {
    uninstallSimulatedBoard();
    unsetenv("VRK_SIMULATED_BOARD");
    // Without the variable no card is counted, though the kernel device is still present.
    EXPECT_EQ(vrk::pci::countCards(vrk::pci::kPlxVendorId, vrk::pci::kPlx9054DeviceId), 0);
    EXPECT_TRUE(vrk::pci::kernelDevicePresent());
    setenv("VRK_SIMULATED_BOARD", "2", 1);
    EXPECT_EQ(vrk::pci::countCards(vrk::pci::kPlxVendorId, vrk::pci::kPlx9054DeviceId), 1);
    // A value of 7 counts no card, where 2 counted one.
    setenv("VRK_SIMULATED_BOARD", "7", 1);
    EXPECT_EQ(vrk::pci::countCards(vrk::pci::kPlxVendorId, vrk::pci::kPlx9054DeviceId), 0);
    // Unset again so later tests start without it.
    unsetenv("VRK_SIMULATED_BOARD");
}

}  // namespace
