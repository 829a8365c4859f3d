#pragma once

#include <vrk_utils/vrk_utils_export.h>

#include <cstdint>

// Ring of equal-sized frames of one image space, laid over two memory areas
// that belong to somebody else. Every per-area operation takes a bool: true
// the collection area the board fills by DMA, false the cine area clients
// read. Frame k of an area starts at begin + k x frame size; the first 16-bit
// word of a frame (little-endian) is its frame number, 0 to 16000.
class VRK_UTILS_EXPORT DataBlock {
  public:
    DataBlock();
    // Copies every field but the mutex: a new block makes its own, an
    // assigned one keeps its own.
    DataBlock(const DataBlock& other);
    DataBlock& operator=(const DataBlock& other);
    virtual ~DataBlock();

    // Stores size, offset, begin, end and actual end of one area.
    void Init(bool area, int size, int offset, unsigned char* begin, unsigned char* end,
              unsigned char* actualEnd);
    // Trims both areas to the given frame counts and sizes; false, changing
    // nothing, when either does not fit its area.
    bool SetEOB(int cineFrames, int collectionFrames, int cineFrameSize, int collectionFrameSize);
    // Trims both areas to whole frames of the current frame size.
    void SetEOB();

    // Lines x line size + tag size; -1 when lines or line size is negative,
    // or the sum does not fit an int or is shorter than a frame number. Such
    // a block holds no frames.
    int GetFrameSize(bool area) const;
    int GetNumFitFrames(bool area) const;
    // Frames present in the area, judged by their frame numbers.
    int GetFrameCount(bool area) const;

    // Move *frame forward or back by n frames inside the area. Past an end
    // the pointer wraps to the other end (wrap true) or stops at this end.
    // Return the signed number of frames moved.
    int Increment(unsigned char** frame, int n, bool wrap, bool area);
    int Decrement(unsigned char** frame, int n, bool wrap, bool area);
    // Finds the frame with the given index behind the read pointer.
    bool SetFrameOffset(unsigned char** out, int frameIndex, bool area, int offset);

    // Forgets the run: read and current-frame pointers null, no valid
    // frames, frame id 0.
    void Clear();
    // Stamps every cine slot empty, then Clear().
    void Erase();

    void Lock();
    void Unlock();

    // A tag shorter than the 2-byte frame number is refused: the size stays.
    static void SetTagSize(int size);
    static int GetTagSize();

    unsigned char* GetBegin(bool area) const { return m_begin[index(area)]; }
    unsigned char* GetEnd(bool area) const { return m_end[index(area)]; }
    unsigned char* GetActualEnd(bool area) const { return m_actualEnd[index(area)]; }
    int GetSize(bool area) const { return m_size[index(area)]; }
    int GetOffset(bool area) const { return m_offset[index(area)]; }

    unsigned char* GetReadBuffer(bool area) const { return m_readBuffer[index(area)]; }
    void SetReadBuffer(bool area, unsigned char* frame) { m_readBuffer[index(area)] = frame; }
    unsigned char** GetReadBufferPtr(bool area) { return &m_readBuffer[index(area)]; }
    unsigned char* GetCurFrameToProcess(bool area) const { return m_curFrame[index(area)]; }
    void SetCurFrameToProcess(bool area, unsigned char* frame) { m_curFrame[index(area)] = frame; }
    unsigned char** GetCurFrameToProcessPtr(bool area) { return &m_curFrame[index(area)]; }

    int GetCurFrameID() const { return m_curFrameID; }
    void SetCurFrameID(int id) { m_curFrameID = id; }
    // Adds n (also negative); frame ids count 0 to 16000 and then start again
    // at 0.
    void StepCurFrameID(int n);

    // Lines and line size are kept as given. A pair whose frame has no size
    // (GetFrameSize -1) is refused with one line on the standard error
    // stream: the block holds no frames until lines and line size make one.
    int GetNumLines() const { return m_numLines; }
    void SetNumLines(int lines);
    int GetLineSize() const { return m_lineSize; }
    void SetLineSize(int bytes);
    int GetMLA() const { return m_mla; }
    void SetMLA(int mla) { m_mla = mla; }
    int GetNumValidFrames() const { return m_numValidFrames; }
    void SetNumValidFrames(int frames) { m_numValidFrames = frames; }
    void IncNumValidFrames() { ++m_numValidFrames; }
    float GetCinePercentage() const { return m_cinePercentage; }
    void SetCinePercentage(float share) { m_cinePercentage = share; }

    // Frame number the frame collector expects next at the collection read
    // pointer, and the cine slot it fills next; the collector keeps them.
    int32_t m_nextFrameNumber = 0;
    int32_t m_cineWriteIndex = 0;

    // Bytes of the tag in front of every frame's line data.
    static int32_t m_tagSize;

  private:
    static int index(bool area) { return area ? 0 : 1; }
    // GetFrameSize in 64 bits; -1: the block holds no frames.
    int64_t frameBytes() const;
    // Writes the refusal of lines and line size that make no frame.
    void reportUnfitFrame(const char* call) const;
    // Bytes from begin to end and to the actual end of an area, 0 where those
    // pointers describe no area (a null begin, an end before it, an actual
    // end outside the two).
    int64_t roomBytes(int i) const;
    int64_t usedBytes(int i) const;
    void copyFields(const DataBlock& other);
    // Increment (forward) and Decrement: steps of n frames inside an area.
    int moveFrame(unsigned char** frame, int n, bool wrap, bool area, bool forward) const;

    void* m_mutex = nullptr;
    int32_t m_mla = 1;
    int32_t m_numLines = 0;
    int32_t m_lineSize = 0;
    int32_t m_curFrameID = 0;
    int32_t m_numValidFrames = 0;
    int32_t m_size[2] = {};
    int32_t m_offset[2] = {};
    unsigned char* m_begin[2] = {};
    unsigned char* m_end[2] = {};
    unsigned char* m_actualEnd[2] = {};
    unsigned char* m_readBuffer[2] = {};
    unsigned char* m_curFrame[2] = {};
    float m_cinePercentage = 0.0f;
};
