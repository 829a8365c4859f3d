/*
 * Times our Huffman and run-length coders against zlib's deflate restricted to Huffman coding,
 * both ways, on two scenes of eight frames each that are built once and shared. The compress
 * benchmarks cycle through the frames and report bytes per second on the input together with the
 * out/in size ratio. The decompress benchmarks compress every frame before the timed loop and then
 * cycle through those blocks, so only decoding is timed. Throughput is always counted in
 * uncompressed bytes, so the two directions and the peers compare directly.
 */
#include <benchmark/benchmark.h>
#include <vrk_utils/HuffmanCompression.h>
#include <vrk_utils/RLEEncoder.h>
#include <zlib.h>

#include <cstdlib>
#include <vector>

#include "BenchFrames.h"

namespace {

using vrk::bench::Frame;

enum class Scene { Speckle, SlowlyChanging };

constexpr int kFramesPerScene = 8;

// Both statics are built on the first call, whichever scene is asked for, and are reused
// afterwards; the speckle frames use seeds 100 to 107, apart from the seed 1 of the changing
// scene.
const std::vector<Frame>& framesOf(Scene scene) {
    static const std::vector<Frame> speckle = [] {
        std::vector<Frame> frames;
        for (unsigned seed = 0; seed < kFramesPerScene; ++seed) {
            frames.push_back(vrk::bench::speckleFrame(100 + seed));
        }
        return frames;
    }();
    static const std::vector<Frame> changing = vrk::bench::slowlyChangingFrames(kFramesPerScene);
    return scene == Scene::Speckle ? speckle : changing;
}

// zlib's deflate restricted to Huffman coding, the peer of our coders.
class ZlibHuffmanOnly {
  public:
    ZlibHuffmanOnly() {
        // Window bits 15 and memLevel 8 with the Z_HUFFMAN_ONLY strategy: no string matching, only
        // entropy coding, as our coders do.
        deflateInit2(&m_stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15, 8, Z_HUFFMAN_ONLY);
    }
    ~ZlibHuffmanOnly() { deflateEnd(&m_stream); }

    Frame compress(const Frame& frame) {
        // The reset lets one stream serve every frame without reallocating its state, and it
        // restarts total_out, so out is trimmed to this frame's bytes only.
        deflateReset(&m_stream);
        // deflateBound sizes out so that the single Z_FINISH call below fits the whole stream.
        Frame out(deflateBound(&m_stream, frame.size()));
        m_stream.next_in = const_cast<Bytef*>(frame.data());
        m_stream.avail_in = static_cast<uInt>(frame.size());
        m_stream.next_out = out.data();
        m_stream.avail_out = static_cast<uInt>(out.size());
        deflate(&m_stream, Z_FINISH);
        out.resize(m_stream.total_out);
        return out;
    }

  private:
    z_stream m_stream{};
};

class ZlibInflate {
  public:
    ZlibInflate() { inflateInit(&m_stream); }
    ~ZlibInflate() { inflateEnd(&m_stream); }

    // out must already hold the uncompressed size, since inflate writes at most out.size() bytes.
    void uncompress(const Frame& block, Frame& out) {
        inflateReset(&m_stream);
        m_stream.next_in = const_cast<Bytef*>(block.data());
        m_stream.avail_in = static_cast<uInt>(block.size());
        m_stream.next_out = out.data();
        m_stream.avail_out = static_cast<uInt>(out.size());
        inflate(&m_stream, Z_FINISH);
    }

  private:
    z_stream m_stream{};
};

void reportSizes(benchmark::State& state, size_t in, size_t out) {
    state.SetBytesProcessed(static_cast<int64_t>(in));
    // Example: 262,144 bytes in and 131,072 out give 0.5.
    state.counters["out/in"] = static_cast<double>(out) / static_cast<double>(in);
}

void HuffmanCompress(benchmark::State& state, Scene scene) {
    const auto& frames = framesOf(scene);
    HuffmanCompression huffman;
    size_t in = 0;
    size_t out = 0;
    for (auto _ : state) {
        // Every frame holds 256 × 1024 = 262,144 bytes, so in divided by the frame size counts the
        // frames done: 0 picks frame 0, 262,144 picks frame 1, and so on modulo 8.
        const Frame& frame = frames[in / frames[0].size() % frames.size()];
        unsigned char* block = nullptr;
        int length = 0;
        huffman.compress(frame.data(), static_cast<int>(frame.size()), &block, length);
        benchmark::DoNotOptimize(block);
        // The coder hands back a block that is released here with std::free after every call, so
        // the allocation sits inside the timing, as in the other benchmarks.
        std::free(block);
        in += frame.size();
        out += static_cast<size_t>(length);
    }
    reportSizes(state, in, out);
}

void HuffmanUncompress(benchmark::State& state, Scene scene) {
    HuffmanCompression huffman;
    std::vector<Frame> blocks;
    for (const Frame& frame : framesOf(scene)) {
        unsigned char* block = nullptr;
        int length = 0;
        huffman.compress(frame.data(), static_cast<int>(frame.size()), &block, length);
        // The block is copied into a Frame so that the coder's buffer can be freed at once.
        blocks.emplace_back(block, block + length);
        std::free(block);
    }
    size_t bytes = 0;
    size_t n = 0;
    for (auto _ : state) {
        const Frame& block = blocks[n++ % blocks.size()];
        unsigned char* frame = nullptr;
        int length = 0;
        huffman.uncompress(block.data(), static_cast<int>(block.size()), &frame, length);
        benchmark::DoNotOptimize(frame);
        std::free(frame);
        // Counts the decoded length, so throughput is measured in uncompressed bytes, as on the
        // compress side.
        bytes += static_cast<size_t>(length);
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void RLEEncode(benchmark::State& state, Scene scene) {
    const auto& frames = framesOf(scene);
    RLEEncoder rle;
    size_t in = 0;
    size_t out = 0;
    size_t n = 0;
    for (auto _ : state) {
        const Frame& frame = frames[n++ % frames.size()];
        unsigned char* block = nullptr;
        int length = 0;
        rle.encode(frame.data(), static_cast<int>(frame.size()), &block, length, 0);
        benchmark::DoNotOptimize(block);
        std::free(block);
        in += frame.size();
        out += static_cast<size_t>(length);
    }
    reportSizes(state, in, out);
}

void RLEDecode(benchmark::State& state, Scene scene) {
    RLEEncoder rle;
    std::vector<Frame> blocks;
    for (const Frame& frame : framesOf(scene)) {
        unsigned char* block = nullptr;
        int length = 0;
        rle.encode(frame.data(), static_cast<int>(frame.size()), &block, length, 0);
        blocks.emplace_back(block, block + length);
        std::free(block);
    }
    size_t bytes = 0;
    size_t n = 0;
    for (auto _ : state) {
        const Frame& block = blocks[n++ % blocks.size()];
        unsigned char* frame = nullptr;
        int length = 0;
        rle.decode(block.data(), static_cast<int>(block.size()), &frame, length);
        benchmark::DoNotOptimize(frame);
        std::free(frame);
        bytes += static_cast<size_t>(length);
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void ZlibHuffmanOnlyCompress(benchmark::State& state, Scene scene) {
    const auto& frames = framesOf(scene);
    ZlibHuffmanOnly zlib;
    size_t in = 0;
    size_t out = 0;
    size_t n = 0;
    for (auto _ : state) {
        const Frame& frame = frames[n++ % frames.size()];
        // The returned vector is allocated on every iteration, which matches the per-call
        // allocation of our coders.
        const Frame block = zlib.compress(frame);
        benchmark::DoNotOptimize(block.data());
        in += frame.size();
        out += block.size();
    }
    reportSizes(state, in, out);
}

void ZlibHuffmanOnlyUncompress(benchmark::State& state, Scene scene) {
    ZlibHuffmanOnly deflater;
    std::vector<Frame> blocks;
    for (const Frame& frame : framesOf(scene)) blocks.push_back(deflater.compress(frame));
    ZlibInflate zlib;
    // Sized from the first frame; all frames share that size.
    Frame frame(framesOf(scene)[0].size());
    size_t bytes = 0;
    size_t n = 0;
    for (auto _ : state) {
        zlib.uncompress(blocks[n++ % blocks.size()], frame);
        benchmark::DoNotOptimize(frame.data());
        // Adds the full frame size whatever inflate produced.
        bytes += frame.size();
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

}  // namespace

// The capture names form "HuffmanCompress/speckle" and so on, the names the pairs in main look up.
BENCHMARK_CAPTURE(HuffmanCompress, speckle, Scene::Speckle);
BENCHMARK_CAPTURE(ZlibHuffmanOnlyCompress, speckle, Scene::Speckle);
BENCHMARK_CAPTURE(RLEEncode, speckle, Scene::Speckle);
BENCHMARK_CAPTURE(HuffmanUncompress, speckle, Scene::Speckle);
BENCHMARK_CAPTURE(ZlibHuffmanOnlyUncompress, speckle, Scene::Speckle);
BENCHMARK_CAPTURE(RLEDecode, speckle, Scene::Speckle);
BENCHMARK_CAPTURE(HuffmanCompress, changing, Scene::SlowlyChanging);
BENCHMARK_CAPTURE(ZlibHuffmanOnlyCompress, changing, Scene::SlowlyChanging);
BENCHMARK_CAPTURE(RLEEncode, changing, Scene::SlowlyChanging);
BENCHMARK_CAPTURE(HuffmanUncompress, changing, Scene::SlowlyChanging);
BENCHMARK_CAPTURE(ZlibHuffmanOnlyUncompress, changing, Scene::SlowlyChanging);
BENCHMARK_CAPTURE(RLEDecode, changing, Scene::SlowlyChanging);
