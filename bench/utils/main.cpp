/*
 * Runs the compressor and ring-copy benchmarks with a reporter that, after the console table, sets
 * each of our benchmarks beside the peer it is paired with below.
 */
#include <benchmark/benchmark.h>

#include "RatioReporter.h"

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Exits with 1 on any flag the library did not consume, before any benchmark runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // Each pair is (ours, peer), by function name and capture name; both decoders are paired with
    // the zlib inflate run.
    vrk::bench::RatioReporter reporter(
        "compressors beside zlib's Huffman-only mode, the ring copy beside memcpy",
        {
            {"HuffmanCompress/speckle", "ZlibHuffmanOnlyCompress/speckle"},
            {"RLEEncode/speckle", "ZlibHuffmanOnlyCompress/speckle"},
            {"HuffmanUncompress/speckle", "ZlibHuffmanOnlyUncompress/speckle"},
            {"RLEDecode/speckle", "ZlibHuffmanOnlyUncompress/speckle"},
            {"HuffmanCompress/changing", "ZlibHuffmanOnlyCompress/changing"},
            {"RLEEncode/changing", "ZlibHuffmanOnlyCompress/changing"},
            {"HuffmanUncompress/changing", "ZlibHuffmanOnlyUncompress/changing"},
            {"RLEDecode/changing", "ZlibHuffmanOnlyUncompress/changing"},
            {"RingFrameCopy", "Memcpy"},
        });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
