/*
 * Exercises the low-level register paths of the generation 2 and 3 drivers through their exposed
 * test classes on the simulated board, judging them by the board's access trace. open()
 * initialises a driver and restarts the trace, so only the test's own accesses appear.
 * registerWrites() reduces the trace to FPGA register writes. expectBracketed() checks that each
 * register access happens while the select word opens only the register window, and that the
 * window is closed at the end. The tests cover board registers, the serial port, main and FIFO
 * shadows, bank selection, FPGA and motor memories, block transfers and an unopened board.
 */
#include "DriverTestSupport.h"

using vrk::board::BoardAccess;
using vrk::test::ExposedV2;
using vrk::test::ExposedV3;
using vrk::test::SimulatedBoardTest;

namespace {

// Space address whose writes set the board's select word; writeRegister(1, x) reaches the same
// word.
constexpr uint32_t kSelectWord = 0x0800000;

class RegisterAccessTest : public SimulatedBoardTest {
  protected:
    // init runs first, so its own setup accesses are cleared before recording restarts.
    template <typename Driver>
    void open(Driver& driver) {
        ASSERT_TRUE(driver.init(true));
        board().clearTrace();
        board().startTrace();
    }

    // The FPGA register writes of the trace as (bank, sub-register, register, value).
    std::vector<std::array<uint32_t, 4>> registerWrites() {
        std::vector<std::array<uint32_t, 4>> writes;
        for (const auto& access : board().trace()) {
            if (access.kind == BoardAccess::RegisterWrite) {
                writes.push_back({access.bank, access.sub, access.address, access.value});
            }
        }
        return writes;
    }

    // Every window access must lie between a select word and the
    // all-inactive select word.
    void expectBracketed() {
        // Starts all-inactive, so a register access made before any select write fails the check.
        uint32_t select = 0xFFFFFFFF;
        for (const auto& access : board().trace()) {
            if (access.kind == BoardAccess::SpaceWrite && access.address == kSelectWord) {
                select = access.value;
            } else if (access.kind == BoardAccess::RegisterRead ||
                       access.kind == BoardAccess::RegisterWrite) {
                // 0xFFFFFF7F clears only bit 7 of the select word.
                EXPECT_EQ(select, 0xFFFFFF7Fu);
            }
        }
        EXPECT_EQ(board().selectWord(), 0xFFFFFFFFu);
    }
};

TEST_F(RegisterAccessTest, BoardRegistersAndTheConfigurationPort) {
    useGeneration(2);
    ExposedV2 driver;
    open(driver);
    // Only indices 0 and 1 exist; 2 and -1 are dropped without any board access.
    driver.writeRegister(2, 5);
    driver.writeRegister(-1, 5);
    EXPECT_TRUE(board().trace().empty());

    driver.writeRegister(0, 0x3C);
    EXPECT_EQ(board().controlWord(), 0x3Cu);
    driver.writeRegister(1, 0x12345678);
    EXPECT_EQ(board().selectWord(), 0x12345678u);

    board().clearTrace();
    // 0xA5 goes out as eight single-bit writes to address 0x1000000, most significant bit first:
    // 1010 0101.
    driver.writeSerialFpgaData(0xA5);
    std::vector<uint32_t> bits;
    for (const auto& access : board().trace()) {
        ASSERT_EQ(access.address, 0x1000000u);
        bits.push_back(access.value);
    }
    EXPECT_EQ(bits, (std::vector<uint32_t>{1, 0, 1, 0, 0, 1, 0, 1}));
}

TEST_F(RegisterAccessTest, RegisterReadsAreBracketedAndEightBitsWide) {
    useGeneration(2);
    ExposedV2 driver;
    open(driver);
    // The register keeps all 16 bits, but a read returns only the low eight, 0x34.
    driver.writeFpgaRegister(6, 0x1234);
    EXPECT_EQ(board().registerValue(0, 0, 6), 0x1234u);
    EXPECT_EQ(driver.readFpgaRegister(6), 0x34);
    expectBracketed();
}

TEST_F(RegisterAccessTest, MainAndFifoShadowsAreWrittenWhole) {
    useGeneration(2);
    ExposedV2 driver;
    open(driver);
    EXPECT_EQ(driver.m_mainRegister, 2);
    // Each call merges value under mask into the shadow and writes the whole shadow: 2 | 0x09 =
    // 0x0B, clearing the already clear bit 5 still writes 0x0B, and setting it gives 0x2B.
    driver.writeMainRegister(0x09, 0x09);
    driver.writeMainRegister(0, 0x20);
    driver.writeMainRegister(0x20, 0x20);
    EXPECT_EQ(driver.m_mainRegister, 0x2B);
    const auto writes = registerWrites();
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0][3], 0x0Bu);
    EXPECT_EQ(writes[1][3], 0x0Bu);
    EXPECT_EQ(writes[2][3], 0x2Bu);
    EXPECT_EQ(board().mainRegister(), 0x2Bu);

    // Setting 0x800, setting 0x1000 and clearing 0x1000 leaves 0x800, held on generation 2 as
    // register 15.
    driver.writeFifoRegister(0x800, 0x800);
    driver.writeFifoRegister(0x1000, 0x1000);
    driver.writeFifoRegister(0, 0x1000);
    EXPECT_EQ(board().fifoRegister(), 0x800u);
    EXPECT_EQ(board().registerValue(0, 0, 15), 0x800u);
    expectBracketed();
}

TEST_F(RegisterAccessTest, ControlRegisterCarriesTheCwBits) {
    useGeneration(2);
    ExposedV2 second;
    open(second);
    second.m_cwBits = 0x80;
    // On generation 2 the cw bits are ORed into register 11 only: 0x21 | 0x80 = 0xA1, while
    // register 12 keeps 0x21.
    second.writeFpgaRegister(11, 0x21);
    second.writeFpgaRegister(12, 0x21);
    EXPECT_EQ(board().registerValue(0, 0, 11), 0xA1u);
    EXPECT_EQ(board().registerValue(0, 0, 12), 0x21u);
    second.shutdown(true);

    useGeneration(3);
    ExposedV3 third;
    open(third);
    third.m_cwBits = 0x80;
    // On generation 3 they are added only at register 2 of bank 2, sub-register 1; register 3
    // there and register 2 of sub-register 2 keep 0x40.
    third.writeBankReg(2, 1);
    // Register 0 selects the bank (the trace shows the selection before the write).
    EXPECT_EQ(registerWrites().front(), (std::array<uint32_t, 4>{0, 0, 0, 0x41}));
    third.writeFpgaRegister(2, 0x40);
    third.writeFpgaRegister(3, 0x40);
    EXPECT_EQ(board().registerValue(2, 1, 2), 0xC0u);
    EXPECT_EQ(board().registerValue(2, 1, 3), 0x40u);
    third.writeBankReg(2, 2);
    third.writeFpgaRegister(2, 0x40);
    EXPECT_EQ(board().registerValue(2, 2, 2), 0x40u);
}

TEST_F(RegisterAccessTest, ThirdGenerationMainAndFifoGoThroughBankZero) {
    ExposedV3 driver;
    open(driver);
    // Even with bank 2, sub-register 4 selected, the main register is written at bank 0, register
    // 1 and the FIFO register at register 5.
    driver.writeBankReg(2, 4);
    driver.enableExternalBus();
    // Enabling the external bus adds 0x08 to the initial 0x02; disabling it restores 0x02.
    EXPECT_EQ(board().registerValue(0, 0, 1), 0x0Au);
    driver.writeFifoRegister(0x08, 0x08);
    EXPECT_EQ(board().registerValue(0, 0, 5), 0x08u);
    driver.disableExternalBus();
    EXPECT_EQ(board().mainRegister(), 0x02u);
    expectBracketed();
}

TEST_F(RegisterAccessTest, FpgaMemoriesHoldTheirWordWidth) {
    {
        useGeneration(2);
        ExposedV2 driver;
        open(driver);
        // Generation 2 keeps the whole 16-bit word at address 2053, but a read returns only its
        // low eight bits.
        driver.writeFpgaMemory(2, 2048 + 5, 0x1234);
        EXPECT_EQ(board().area<vrk::board::FpgaMemoryPort>().word(2, 2053), 0x1234u);
        // Reads come back through an eight-bit register.
        EXPECT_EQ(driver.readFpgaMemory(2, 2053, 0xFF), 0x34);
        EXPECT_EQ(board().mainRegister() & 0x08, 0u);
        expectBracketed();
        driver.shutdown(true);
    }
    useGeneration(3);
    ExposedV3 driver;
    open(driver);
    // Generation 3 memory 16 keeps eight bits, so 0x1FE is stored as 0xFE and even a 0xFFFF mask
    // reads back 0xFE.
    driver.writeFpgaMemory(16, 300, 0x1FE);
    EXPECT_EQ(board().area<vrk::board::FpgaMemoryPort>().word(16, 300), 0xFEu);
    EXPECT_EQ(driver.readFpgaMemory(16, 300, 0xFFFF), 0xFE);
    expectBracketed();
}

TEST_F(RegisterAccessTest, MotorMemoryReadsBackWhatWasWritten) {
    for (int generation : {2, 3}) {
        useGeneration(generation);
        // The motor memory calls exist only on the exposed classes, so the base pointer is cast
        // back to the type made for the generation.
        std::unique_ptr<QelDriver> owner(generation == 2 ? static_cast<QelDriver*>(new ExposedV2)
                                                         : static_cast<QelDriver*>(new ExposedV3));
        auto write = [&](int address, int value) {
            if (generation == 2) {
                static_cast<ExposedV2*>(owner.get())->writeFpgaMotorMemory(address, value);
            } else {
                static_cast<ExposedV3*>(owner.get())->writeFpgaMotorMemory(address, value);
            }
        };
        auto read = [&](int address) {
            return generation == 2
                       ? static_cast<ExposedV2*>(owner.get())->readFpgaMotorMemory(address, 0xFF)
                       : static_cast<ExposedV3*>(owner.get())->readFpgaMotorMemory(address, 0xFF);
        };
        ASSERT_TRUE(owner->init(true));
        // Writing 255 - address gives each cell a distinct value, so a misrouted address shows on
        // read-back.
        for (int address = 0; address < 256; ++address) {
            write(address, 255 - address);
        }
        for (int address = 0; address < 256; ++address) {
            ASSERT_EQ(read(address), 255 - address) << generation << " " << address;
        }
        EXPECT_EQ(board().area<vrk::board::MotorController>().memory().writes(), 256u);
    }
}

TEST_F(RegisterAccessTest, ThirdGenerationMotorReadsUseTheLastHighAddressByte) {
    ExposedV3 driver;
    open(driver);
    // Generation 3 reads take the high address byte from the last write: after 0x005 a read of
    // 0x05 gets 0x22, and after 0x1FF it gets 0x11, the value stored at 0x105.
    driver.writeFpgaMotorMemory(0x105, 0x11);
    driver.writeFpgaMotorMemory(0x005, 0x22);
    EXPECT_EQ(driver.readFpgaMotorMemory(0x05, 0xFF), 0x22);
    driver.writeFpgaMotorMemory(0x1FF, 0x33);
    EXPECT_EQ(driver.readFpgaMotorMemory(0x05, 0xFF), 0x11);
}

TEST_F(RegisterAccessTest, BlocksGoToTheSelectedMemory) {
    ExposedV3 driver;
    open(driver);
    std::vector<int> table(0x100);
    for (size_t i = 0; i < table.size(); ++i) {
        table[i] = static_cast<int>(i * 3);
    }
    // Clearing bit 2 of the select word routes the block transfers to the table memories; the
    // select word is restored afterwards.
    driver.writeRegister(1, 0xFFFFFFFB);
    driver.writeDWordBlock(0x10, table.data(), static_cast<int>(table.size()));
    std::vector<int> back(table.size());
    driver.readDWordBlock(0x10, back.data(), static_cast<int>(back.size()));
    driver.writeRegister(1, 0xFFFFFFFF);
    EXPECT_EQ(back, table);
    const auto& memories = board().area<vrk::board::TableMemories>();
    // Entry 5 holds 5 * 3 = 15 at 0x10 + 5 in the Shoot table.
    EXPECT_EQ(memories.word(vrk::board::TableMemories::Shoot, 0x10 + 5), 15u);
    // One block transfer each way.
    int blocks = 0;
    // The 256 words go out as one block write and come back as one block read, not word by word.
    for (const auto& access : board().trace()) {
        blocks += access.kind == BoardAccess::BlockWrite || access.kind == BoardAccess::BlockRead;
    }
    EXPECT_EQ(blocks, 2);
}

TEST_F(RegisterAccessTest, ClosedBoardIsNeverTouched) {
    ExposedV3 driver;
    board().startTrace();
    // Before init every call is dropped, and a register read returns 0xFF.
    driver.writeRegister(1, 0);
    driver.writeFpgaRegister(3, 1);
    driver.writeFpgaMemory(1, 1, 1);
    EXPECT_EQ(driver.readFpgaRegister(3), 0xFF);
    int word = 0;
    driver.writeDWordBlock(0, &word, 1);
    EXPECT_TRUE(board().trace().empty());

    ASSERT_TRUE(driver.init(true));
    // After shutdown(false) the board is again never touched.
    ASSERT_TRUE(driver.shutdown(false));
    board().clearTrace();
    driver.writeFpgaRegister(3, 1);
    EXPECT_TRUE(board().trace().empty());
}

}  // namespace
