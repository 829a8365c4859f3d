/*
 * Stands in for sequencer hardware and builds the records that sequencer tests feed in.
 * RecordingDriver sets the driver's protected state so it looks like an open, idle board. Its
 * overrides log each table load into calls and keep copies of the words it was handed, so a test
 * can check both what was loaded and in what order. The free functions fill probe, transmit,
 * receive and line-option records with fixed values. recordBits reads a bit field back out of a
 * RaylineParameterSet buffer.
 */
#pragma once

#include <vrk_driver/QelDriver_v3.h>
#include <vrk_seq/FocusTable.h>
#include <vrk_seq/RaylineParameterSet.h>
#include <vrk_seq/ShootTable.h>
#include <vrk_seq/customSequenceInfo.h>
#include <vrk_utils/QelProbe.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vrk::seq::test {

// A driver that answers as an open, stopped board of the chosen generation
// without one, and records the table loads it is handed through its
// virtual operations, in order.
class RecordingDriver : public QelDriver_v3 {
  public:
    // Writes the base class's protected fields directly, so code that checks for an open, stopped,
    // enabled board goes ahead without any device; the channel count comes from the caller.
    explicit RecordingDriver(int generation = 3, int channels = 64) : m_generation(generation) {
        m_open = true;
        m_running = false;
        m_disabled = false;
        m_channelCount = channels;
        m_txMasterFirmwareId = 3;
    }

    int getUSModuleVersion() const override { return m_generation; }

    // A null table or a non-positive word count captures an empty vector. Setting raylineResult to
    // false lets a test make the load fail.
    bool loadRaylineInfoTable(const int* table, int lineCount, int wordCount) override {
        calls.push_back("rayline");
        raylineArgs = {lineCount, wordCount};
        raylineWords.assign(table, table + (table != nullptr && wordCount > 0 ? wordCount : 0));
        return raylineResult;
    }
    // The log entry carries the id, so filter 2 logs "filter2". filterWords keeps only the
    // coefficients of the latest call, because each call replaces the vector.
    bool loadFilter(int filterId, int count, int* coefficients) override {
        calls.push_back("filter" + std::to_string(filterId));
        filterWords.assign(coefficients, coefficients + (count > 0 ? count : 0));
        return true;
    }
    // Only the first word count is kept. The four tables themselves are not copied.
    bool loadFocusTables(const int*, const int*, const int*, const int*, int words0, int, int,
                         int) override {
        calls.push_back("focus");
        focusRows = words0;
        return true;
    }
    bool loadShootTable(const int*, int wordCount) override {
        calls.push_back("shoot");
        shootWords = wordCount;
        return true;
    }
    // motorResult lets a test make the motor load fail after it has been logged.
    bool loadMotorData(int* data, int count) override {
        calls.push_back("motor");
        motorWords.assign(data, data + (count > 0 ? count : 0));
        return motorResult;
    }
    // Unlike the other captures, vcaValues grows with every call, so it holds the whole history of
    // values.
    bool loadVCA(int value) override {
        calls.push_back("vca");
        vcaValues.push_back(value);
        return true;
    }

    // The envelope table reaches the board byte by byte through memory 16.
    void writeFpgaMemory(int memory, int address, int) override {
        // Only the write at address 0 is logged, so an upload of any length appears once as
        // "envelope".
        if (memory == 16 && address == 0) {
            calls.push_back("envelope");
        }
    }

    // Change the base state after construction, for example to make the board look busy before a
    // test calls the code under test.
    void setRunning(bool running) { m_running = running; }
    void setOpen(bool open) { m_open = open; }
    bool cwRunning() const { return m_cwRunning; }
    std::pair<bool, int> homeParams() const { return {m_homeBeforeRun, m_homeSteps}; }
    int motorSpeed() const { return m_motorParam2; }
    bool motorRunning() const { return m_motorRunning; }
    // The supply levels the last setPower chose.
    std::pair<int, int> powerLevels() const { return {m_powerPosIndex, m_powerNegIndex}; }

    // Operation names in arrival order, for comparison against an expected load sequence.
    std::vector<std::string> calls;
    std::vector<int> vcaValues;
    std::vector<int32_t> filterWords;
    std::vector<int32_t> motorWords;
    std::vector<int32_t> raylineWords;
    std::pair<int, int> raylineArgs{};
    int focusRows = 0;
    int shootWords = 0;
    bool raylineResult = true;
    bool motorResult = true;

  private:
    // The value that getUSModuleVersion reports. It is 3 unless the constructor is given another
    // generation.
    int m_generation;
};

inline QelProbe linearProbe(int elements = 128) {
    // Value-initialised, so every field not set below is zero.
    QelProbe probe{};
    std::snprintf(probe.name, sizeof probe.name, "%s", "L128");
    probe.id = 7;
    probe.type = PROBE_LINEAR;
    probe.elements = elements;
    probe.pitch = 300;
    probe.centerFrequency = 5000000;
    probe.maxFocusDistance = 60000;
    probe.motorTbp = 500;
    return probe;
}

inline shootInfo transmitAt(int element) {
    // initInfo fills the defaults first, and the lines below then override the fields these tests
    // depend on.
    shootInfo info;
    ShootTable::initInfo(&info);
    // The element index is scaled by 10, so element 64 becomes 640.
    info.centerElement = element * 10;
    info.focusDistance = 20000;
    info.aperture = 16;
    info.soundSpeed = 1540;
    info.frequency = 5000000;
    std::snprintf(info.pulseCode, sizeof info.pulseCode, "%s", "+-");
    return info;
}

inline focusInfo receiveAt(int element) {
    // Value-initialised here rather than through an init call, so the unset fields are zero.
    focusInfo info{};
    info.centerElement = element * 10;
    info.focusDistance = 20000;
    info.aperture = 16;
    info.soundSpeed = 1540;
    info.channels = 64;
    return info;
}

// A line of type-independent options: new entries, TGC entry 0, 1540 m/s.
inline customSequenceInfo lineOptions(int acquisitionDepth) {
    customSequenceInfo options{};
    options.shootIndex = -1;
    options.focusIndex = -1;
    options.acquisitionDepth = acquisitionDepth;
    // -1 sets every bit of both mask halves, so all channels are enabled.
    options.channelMaskLow = -1;
    options.channelMaskHigh = -1;
    options.soundSpeed = 1540;
    return options;
}

// Bits of a record in the word form: byte b of record n in the low 8 bits
// of word n x W + W - 1 - b.
inline uint32_t recordBits(const RaylineParameterSet& table, int line, int bit, int width) {
    const int words = table.getWordsPerRecord();
    const int* buffer = table.getBuffer();
    uint32_t value = 0;
    // The value is built least significant bit first. For example, with W = 4, bit 10 is bit 2 of
    // word line × 4 + 2.
    for (int i = 0; i < width; ++i) {
        const int b = bit + i;
        const int word = buffer[line * words + words - 1 - b / 8];
        value |= static_cast<uint32_t>((word >> (b % 8)) & 1) << i;
    }
    return value;
}

}  // namespace vrk::seq::test
