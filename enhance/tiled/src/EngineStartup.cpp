#include "EngineStartup.h"

#include <qzqavconv/ConvControl.h>
#include <qzrestore/QzCallbacks.h>
#include <qzrestore/QzEngine.h>
#include <qzrestore/QzStatus.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <optional>

#include "CpuDetection.h"
#include "EngineState.h"
#include "EnhancementRun.h"
#include "KeptSlotBlocks.h"
#include "ResultFormats.h"

namespace vrk::qz {

EngineState::~EngineState() {
    stopConvolver();
    stopBoard();
}

void EngineState::stopConvolver() {
    std::lock_guard<std::recursive_mutex> guard(startup);
    if (convolverStarted) {
        convolutionLock.close();
        convolver.stop();
        convolverStarted = false;
    }
}

void EngineState::stopBoard() {
    std::lock_guard<std::recursive_mutex> guard(startup);
    if (boardStarted) {
        Conv_close();
        boardStarted = false;
    }
}

EngineState& engineState() {
    static EngineState state;
    return state;
}

QZ_CodePathFlags& codePathFlags() {
    return engineState().flags;
}

namespace {

std::array<std::atomic<bool>, 3> g_refusedSteps{};

// Whether the step was to be refused, which it is then only once.
bool startupStepFails(StartupStep step) {
    return g_refusedSteps[static_cast<std::size_t>(step)].exchange(false);
}

void setUpCodePaths(QZ_CodePathFlags& flags) {
    flags.softConvolver = Conv_err_info(8, nullptr, nullptr) == 0 ? 1 : 0;
    if (flags.softConvolver == 0) {
        setResultFormats(flags, false);
        return;
    }
    flags.convModeAccepted = 0;
    int32_t one = 1;
    if (Conv_err_info(20, &one, nullptr) == 0) {
        flags.convModeAccepted = 1;
    }
    // The library is told integers as well as floats: it still holds the
    // output modes that an earlier start-up or restore of the process gave it.
    setResultFormats(flags, flags.convModeAccepted != 0 && QZ_HasSSE() == 1);
}

// The shape of the loaded orientation set is the set's own: whether the
// library accepted the convolution mode request says nothing about it, and
// a three-direction set read as four pairs gives a wrong image.
int32_t shapeQuery(int32_t code) {
    if (codePathFlags().softConvolver == 0) {
        return 0;
    }
    return Conv_err_info(code, nullptr, nullptr);
}

}  // namespace

void refuseNextStartupStep(StartupStep step) {
    g_refusedSteps[static_cast<std::size_t>(step)] = true;
}

void shutDownConvolver() {
    engineState().stopConvolver();
}

void shutDownBoard() {
    engineState().stopBoard();
}

int32_t orientThreeDirections() {
    return shapeQuery(26);
}

int32_t orientHpSet() {
    return shapeQuery(29);
}

int32_t orientHpThreeDirections() {
    return shapeQuery(30);
}

}  // namespace vrk::qz

int32_t QZ_InitConvolver() {
    vrk::qz::EngineState& state = vrk::qz::engineState();
    std::lock_guard<std::recursive_mutex> guard(state.startup);
    if (state.convolverStarted) {
        return vrk::qz::kSuccess;
    }
    if (vrk::qz::startupStepFails(vrk::qz::StartupStep::ConvolverThread) ||
        !state.convolver.start()) {
        QZ_LogMessage("QZ_InitConvolver", "Failed initializing convolver threads.");
        return vrk::qz::kThreadSyncFailed;
    }
    if (!state.convolutionLock.create()) {
        // The thread goes too: a later start-up would otherwise leave a
        // second convolver thread beside this one.
        state.convolver.stop();
        QZ_LogMessage("QZ_InitQAV", "Failed initalizing mutex handle.");
        return vrk::qz::kThreadSyncFailed;
    }
    state.convolverStarted = true;
    vrk::qz::setUpCodePaths(state.flags);
    return vrk::qz::kSuccess;
}

int32_t QZ_BoardStartup(int32_t a, int32_t b) {
    vrk::qz::EngineState& state = vrk::qz::engineState();
    std::lock_guard<std::recursive_mutex> guard(state.startup);
    if (state.boardStarted) {
        return vrk::qz::kSuccess;
    }
    if (vrk::qz::startupStepFails(vrk::qz::StartupStep::LibraryOpen) || Conv_open(a, b) != 0) {
        QZ_LogMessage("QZ_BoardStartup", "Failed opening convolver.");
        return vrk::qz::kConvolverOpenFailed;
    }
    if (vrk::qz::startupStepFails(vrk::qz::StartupStep::LibraryInitialize) ||
        Conv_initialize() != 0) {
        QZ_LogMessage("QZ_BoardStartup", "Failed initializing convolver.");
        Conv_close();
        return vrk::qz::kConvolverInitFailed;
    }
    state.boardStarted = true;
    return vrk::qz::kSuccess;
}

int32_t QZ_ImageRestoreUsrDLLInit(int32_t a, int32_t b) {
    std::lock_guard<std::recursive_mutex> guard(vrk::qz::engineState().startup);
    const int32_t status = QZ_InitConvolver();
    if (status != vrk::qz::kSuccess) {
        return status;
    }
    return QZ_BoardStartup(a, b);
}

int32_t QZ_ImageRestoreDLLInit() {
    return QZ_ImageRestoreUsrDLLInit(0, 0);
}

int32_t QZ_ImageRestoreDLLExit() {
    // The convolver thread and the library go only when no run needs them:
    // another thread's run is waited for, one in whose callback this is
    // called refuses.
    const vrk::qz::EnhancementRun claim("QZ_ImageRestoreDLLExit");
    if (const int32_t refused = claim.status(); refused != vrk::qz::kSuccess) {
        return refused;
    }
    std::lock_guard<std::recursive_mutex> guard(vrk::qz::engineState().startup);
    vrk::qz::shutDownConvolver();
    vrk::qz::shutDownBoard();
    vrk::qz::keptSlotBlocks().release();
    return 0;
}

int32_t QZ_BoardErrorInfo(int32_t code, int32_t* number, const char** text) {
    // The processor type and the library's modes hold for a whole run.
    std::optional<vrk::qz::EnhancementRun> claim;
    if (code == 100 || code == 21 || code == 23 || code == 25 || code == 27) {
        claim.emplace("QZ_BoardErrorInfo");
    }
    if (claim && claim->status() != vrk::qz::kSuccess) {
        return -1;
    }
    if (code < 100) {
        return Conv_err_info(code, number, text);
    }
    if (code > 100 || number == nullptr) {
        return -1;
    }
    int32_t type = *number;
    if (type == 2 || type == 3 || type == 4) {
        QZ_SetCPUType(type);
        return Conv_err_info(25, &type, nullptr);
    }
    std::fprintf(stderr, "QZ_BoardErrorInfo: Illegal CPU type '%d'\n", type);
    QZ_SetCPUType(0);
    return -1;
}
