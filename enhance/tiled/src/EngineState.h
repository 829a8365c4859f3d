#pragma once

#include <mutex>

#include "CodePathFlags.h"
#include "ConvolutionLock.h"
#include "ConvolverThread.h"

namespace vrk::qz {

// What the engine's start-up brings up, in one place. Start-up and shutdown
// run under one lock, so concurrent first calls start the engine once. When
// the library unloads, the convolver thread is stopped and joined and the
// convolution library closed.
struct EngineState {
    EngineState() = default;
    EngineState(const EngineState&) = delete;
    EngineState& operator=(const EngineState&) = delete;
    ~EngineState();

    // Each half back to not started; the next start-up runs it in full.
    void stopConvolver();
    void stopBoard();

    // Start-up calls nest (initialisation runs the convolver and the board
    // start-up, each of which takes it too).
    std::recursive_mutex startup;
    bool convolverStarted = false;
    bool boardStarted = false;
    QZ_CodePathFlags flags;
    ConvolverThread convolver;
    ConvolutionLock convolutionLock;
};

EngineState& engineState();

}  // namespace vrk::qz
