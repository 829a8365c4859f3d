#pragma once

#include <vrk_board/BoardArea.h>
#include <vrk_board/FrameGenerator.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace vrk::board {

class SimulatedBoard;
class TableMemories;

// The bridge's DMA channel 0 with the board's frame generator behind it.
//
// Starting the channel (DMACSR0 enable and start, with DMAMODE0 in chained
// mode) makes it fetch 16-byte descriptors from host memory at DMADPR0:
// {bus address, local address, byte count, next descriptor | flags}, bit 1
// of the last word ending the chain. While the board runs (main register
// bit 0 set and bit 1 clear) the frame generator makes frames from the
// rayline table loaded before the start, numbered 0, 1, ... 16000, 0, ...
// from the start on, and the channel pours them through the chain; a frame's
// data is written before its number, which is stored last with release
// ordering. Descriptors and their targets must lie in memory locked for DMA;
// anything else is recorded as an anomaly and stops the channel (a first
// descriptor out of reach keeps it from starting at all).
//
// Frames come at the sequence's frame rate from a worker thread, or with
// BoardConfig::stepFrames only when a test calls step(). An abort (DMACSR0
// bit 2) or a local reset of the bridge stops the channel before the write
// that asked for it returns.
class VRK_BOARD_EXPORT DmaEngine : public BoardArea {
  public:
    // The frame generator reads the rayline table from the board's table
    // memories.
    DmaEngine(SimulatedBoard& board, const TableMemories& memories);
    ~DmaEngine() override;

    const char* name() const override { return "DMA engine"; }
    void claim(BoardMap& map, int generation) override;
    bool readLocalConfig(BoardState& state, uint32_t offset, uint32_t& value) override;
    void localConfigWritten(BoardState& state, uint32_t offset, uint32_t value,
                            uint32_t previous) override;

    // The bridge's software reset stops the channel.
    void localReset();

    // Step mode: lets the generator make up to `frames` frames and waits for
    // them (bounded). Returns how many were written.
    int step(int frames);

    bool active() const;
    uint64_t framesWritten() const;  // since the last start
    uint32_t nextFrameNumber() const;
    FramePlan plan() const;
    int starts() const;
    int aborts() const;

  private:
    void start(BoardState& state);
    void halt();
    void work();
    void makeFrame(BoardState& state);
    bool pour(BoardState& state, const uint8_t* bytes, size_t count, size_t offset,
              const std::vector<size_t>& tagOffsets, std::vector<uint8_t*>& tagBytes);
    bool fetchDescriptor(BoardState& state);
    void fault(BoardState& state, const std::string& text);

    SimulatedBoard& m_board;
    const TableMemories& m_memories;
    const bool m_stepMode;

    mutable std::mutex m_mutex;  // taken after the board's lock, never before
    std::condition_variable m_wake;
    std::condition_variable m_progress;
    std::thread m_worker;
    bool m_quit = false;
    bool m_active = false;
    int m_grants = 0;
    uint64_t m_frames = 0;
    uint32_t m_frameNumber = 0;
    int m_starts = 0;
    int m_aborts = 0;
    FramePlan m_plan;
    std::chrono::steady_clock::time_point m_deadline;

    // The chain position.
    uint32_t m_descriptorAddress = 0;
    bool m_haveDescriptor = false;
    uint32_t m_descriptor[4] = {};
    uint32_t m_descriptorOffset = 0;
    bool m_chainEnded = false;

    // The run's frame, composed at the start, and where its tags go in host
    // memory for the frame being written.
    std::vector<uint8_t> m_frame;
    std::vector<size_t> m_tagOffsets;
    std::vector<uint8_t*> m_tagBytes;
};

}  // namespace vrk::board
