#include <gtest/gtest.h>
#include <qzqavconv/ConvControl.h>
#include <qzqavconv/ConvSession.h>
#include <qzqavconv/KernelQueries.h>
#include <qzrestore/qzrestore.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "AngleTables.h"
#include "CodePathFlags.h"
#include "ConvolutionLock.h"
#include "ConvolverThread.h"
#include "CpuDetection.h"
#include "EngineStartup.h"
#include "EngineTestSupport.h"

namespace {

using vrk::qz::testing::convolverThreadCount;

std::vector<std::pair<std::string, std::string>> g_reports;

void recordReport(const char* routine, const char* message) {
    g_reports.emplace_back(routine, message);
}

// What the convolution library gives for its loaded slots, the W stage's
// group: true for floats. The first result of a flat filter over a flat
// image is 9000 in either format.
bool slotsGiveFloats() {
    static const std::vector<int16_t> kernel(9, 256);
    const std::vector<uint16_t> image(4 * 8, 1000);
    const int16_t* kernels[] = {kernel.data()};
    const int32_t sides[] = {3};
    std::vector<int32_t> plane(4 * (8 + 16), 0);
    void* out[] = {plane.data()};
    // Without SIMD the library says so on the standard output.
    testing::internal::CaptureStdout();
    const bool convolved = Conv_kernels_load(16, 0, kernels, sides, 1, 10) == 0 &&
                           Conv_ibuf_sized_load(1, image.data(), 4, 8, 2) == 0 &&
                           Conv_convolve(1, 160, 1, out, 0) == 0;
    Conv_CloseConvSession();
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(convolved);
    float first = 0.0f;
    std::memcpy(&first, &plane[8], sizeof first);
    EXPECT_TRUE(first == 9000.0f || plane[8] == 9000) << plane[8];
    return first == 9000.0f;
}

// Every case starts and ends with the engine down and detection automatic.
class EngineStartupTest : public ::testing::Test {
  protected:
    void SetUp() override {
        QZ_ImageRestoreDLLExit();
        g_reports.clear();
        QZ_SetupErrorTraceCallback(recordReport);
    }
    void TearDown() override {
        QZ_ImageRestoreDLLExit();
        QZ_SetupErrorTraceCallback(nullptr);
        QZ_SetCPUType(0);
        int32_t automatic = 0;
        Conv_err_info(25, &automatic, nullptr);
    }
};

TEST(AngleTables, KnownEntries) {
    const int32_t* cosine = QZ_CosTable();
    const int32_t* sine = QZ_SinTable();
    EXPECT_EQ(sine, cosine + 256) << "the sine table lies behind the cosine table";
    EXPECT_EQ(cosine[0], 32768);
    EXPECT_EQ(cosine[32], 23170);
    EXPECT_EQ(cosine[64], 0);
    EXPECT_EQ(cosine[128], -32768);
    EXPECT_EQ(cosine[192], 0);
    EXPECT_EQ(sine[0], 0);
    EXPECT_EQ(sine[64], 32768);
    EXPECT_EQ(sine[128], 0);
    EXPECT_EQ(sine[192], -32768);
    // Mirror symmetry of the rounding: halves away from zero on both sides.
    for (int m = 1; m < 256; ++m) {
        EXPECT_EQ(cosine[m], cosine[256 - m]) << m;
        EXPECT_EQ(sine[m], -sine[256 - m]) << m;
    }
}

TEST_F(EngineStartupTest, SecondInitialisationStartsNoSecondThread) {
    const int before = convolverThreadCount();
    ASSERT_EQ(QZ_ImageRestoreDLLInit(), 0);
    EXPECT_EQ(convolverThreadCount(), before + 1);
    EXPECT_EQ(QZ_ImageRestoreDLLInit(), 0);
    EXPECT_EQ(convolverThreadCount(), before + 1);
    EXPECT_TRUE(vrk::qz::convolutionLock().created());
    EXPECT_EQ(QZ_ImageRestoreDLLExit(), 0);
    EXPECT_EQ(convolverThreadCount(), before);
    EXPECT_FALSE(vrk::qz::convolutionLock().created());
    EXPECT_TRUE(g_reports.empty());
}

TEST_F(EngineStartupTest, RefusedLockLeavesNoThreadBehind) {
    const int before = convolverThreadCount();
    vrk::qz::ConvolutionLock::refuseNextCreate();
    EXPECT_EQ(QZ_ImageRestoreDLLInit(), 17);
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0].first, "QZ_InitQAV");
    EXPECT_EQ(g_reports[0].second, "Failed initalizing mutex handle.");
    EXPECT_EQ(convolverThreadCount(), before);

    EXPECT_EQ(QZ_ImageRestoreDLLInit(), 0) << "a retry starts in full";
    EXPECT_EQ(convolverThreadCount(), before + 1);
}

// A convolver thread the system refuses, or a convolution library that
// refuses to open or to initialise: the start-up fails with its status and
// report, leaves no thread behind, a restore passes the status on, and a
// retry starts in full.
TEST_F(EngineStartupTest, RefusedStartupStepsFailWithTheirStatus) {
    using vrk::qz::StartupStep;
    const struct {
        StartupStep step;
        int32_t status;
        const char* routine;
        const char* message;
    } cases[] = {
        {StartupStep::ConvolverThread, 17, "QZ_InitConvolver",
         "Failed initializing convolver threads."},
        {StartupStep::LibraryOpen, 22, "QZ_BoardStartup", "Failed opening convolver."},
        {StartupStep::LibraryInitialize, 23, "QZ_BoardStartup", "Failed initializing convolver."},
    };
    const std::vector<uint8_t> image(64 * 64, 77);
    std::vector<uint8_t> result(image.size(), 0);
    QZ_WPar w{};
    std::strcpy(w.wFilter, "w3");
    w.wPar[0] = 1.0f;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        QZ_ImageRestoreDLLExit();
        g_reports.clear();
        const int before = convolverThreadCount();
        vrk::qz::refuseNextStartupStep(c.step);
        EXPECT_EQ(QZ_ImageRestoreDLLInit(), c.status);
        ASSERT_EQ(g_reports.size(), 1u);
        EXPECT_EQ(g_reports[0].first, c.routine);
        EXPECT_EQ(g_reports[0].second, c.message);
        const int expectedThreads = c.step == StartupStep::ConvolverThread ? before : before + 1;
        EXPECT_EQ(convolverThreadCount(), expectedThreads);

        QZ_ImageRestoreDLLExit();
        g_reports.clear();
        std::fill(result.begin(), result.end(), 0);
        vrk::qz::refuseNextStartupStep(c.step);
        EXPECT_EQ(QZ_WRestore(image.data(), result.data(), 0, &w, 64, 64, 3), c.status);
        ASSERT_EQ(g_reports.size(), 2u);
        EXPECT_EQ(g_reports[1].second, "Failed Initializing DLL");
        EXPECT_EQ(result, std::vector<uint8_t>(image.size(), 0));

        EXPECT_EQ(QZ_ImageRestoreDLLInit(), 0) << "a retry starts in full";
        EXPECT_EQ(QZ_WRestore(image.data(), result.data(), 0, &w, 64, 64, 3), 0);
        EXPECT_EQ(result, image);
    }
}

TEST_F(EngineStartupTest, ForcedProcessorTypes) {
    struct Case {
        int32_t type;
        int32_t sse;
        int32_t sse2;
    };
    for (const Case& c : {Case{2, 0, 0}, Case{3, 1, 0}, Case{4, 1, 1}}) {
        int32_t type = c.type;
        EXPECT_EQ(QZ_BoardErrorInfo(100, &type, nullptr), -1) << "the library's answer to 25";
        EXPECT_EQ(QZ_HasSSE(), c.sse) << c.type;
        EXPECT_EQ(QZ_HasSSE2(), c.sse2) << c.type;
        EXPECT_EQ(QZ_HasCPUID(), c.type == 2 ? 0 : 1) << c.type;
    }
}

TEST_F(EngineStartupTest, IllegalProcessorTypeReturnsToDetection) {
    int32_t forced = 2;
    QZ_BoardErrorInfo(100, &forced, nullptr);
    ASSERT_EQ(QZ_HasSSE(), 0);
    int32_t illegal = 7;
    testing::internal::CaptureStderr();
    EXPECT_EQ(QZ_BoardErrorInfo(100, &illegal, nullptr), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "QZ_BoardErrorInfo: Illegal CPU type '7'\n");
    EXPECT_EQ(QZ_HasSSE(), 1) << "every x86-64 processor has SSE";
    EXPECT_EQ(QZ_HasSSE2(), 1);
    EXPECT_EQ(QZ_BoardErrorInfo(100, nullptr, nullptr), -1) << "no type to read";
}

TEST_F(EngineStartupTest, CodesOutsideTheQueriesTouchNothing) {
    int32_t number = 4;
    EXPECT_EQ(QZ_BoardErrorInfo(150, &number, nullptr), -1);
    EXPECT_EQ(number, 4);
    EXPECT_EQ(QZ_BoardErrorInfo(31, &number, nullptr), -1) << "the library refuses codes above 30";
    EXPECT_EQ(QZ_BoardErrorInfo(8, nullptr, nullptr), 0) << "passed on to the library";
}

TEST_F(EngineStartupTest, CodePathsFollowTheProcessor) {
    ASSERT_EQ(QZ_ImageRestoreDLLInit(), 0);
    const QZ_CodePathFlags& flags = vrk::qz::codePathFlags();
    EXPECT_EQ(flags.softConvolver, 1);
    EXPECT_EQ(flags.convModeAccepted, 1);
    EXPECT_EQ(flags.orientSimd + flags.preEnhSimd + flags.enhanceSimd + flags.wsFloatResults +
                  flags.wsSimd,
              5);
    EXPECT_EQ(flags.modeWord, 0x2A0017);
    QZ_ImageRestoreDLLExit();

    int32_t noSse = 2;
    QZ_BoardErrorInfo(100, &noSse, nullptr);
    ASSERT_EQ(QZ_ImageRestoreDLLInit(), 0);
    EXPECT_EQ(flags.orientSimd + flags.preEnhSimd + flags.enhanceSimd + flags.wsFloatResults +
                  flags.wsSimd,
              0);
    EXPECT_EQ(vrk::qz::orientThreeDirections(), Conv_err_info(26, nullptr, nullptr));
}

// The shape of the loaded orientation set is the set's own: after the
// library refused the convolution mode request it is still told, so that a
// three-direction set before the angle form is refused as it is otherwise
// instead of being read as four pairs. The refusal cannot be taken back,
// so it is made in a child process.
TEST_F(EngineStartupTest, SetShapeOutlastsARefusedModeRequest) {
    fusebandPars band{};
    std::strcpy(band.oriFilter, "ori1_3s09");
    std::strcpy(band.oriAlgo, "stdtrq");
    std::strcpy(band.preFilter, "aver3");
    std::strcpy(band.preAlgo, "std");
    std::strcpy(band.enhFilter, "enh2a_s09");
    std::strcpy(band.enhAlgo, "std");
    band.oriPar[0] = 1.0f;
    band.prePar[0] = 4.0f;
    band.enhPar[0] = 0.3f;
    constexpr int32_t kSide = 64;
    std::vector<uint16_t> image(kSide * kSide);
    for (std::size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<uint16_t>(20000 + 9000 * ((i / 3 + i / kSide) % 4));
    }
    std::vector<uint16_t> result(image.size());
    auto restore = [&] {
        return QZ_ImageRestore3(image.data(), result.data(), 1, &band, kSide, kSide, 3, 0, nullptr,
                                nullptr);
    };
    ASSERT_EQ(QZ_ImageRestoreDLLInit(), 0);
    ASSERT_EQ(restore(), vrk::qz::kUnrecognizedParameterFile);
    ASSERT_EQ(vrk::qz::orientThreeDirections(), 1);
    QZ_ImageRestoreDLLExit();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Conv_err_info(23, nullptr, nullptr);
        const bool same = QZ_ImageRestoreDLLInit() == 0 &&
                          vrk::qz::codePathFlags().convModeAccepted == 0 &&
                          restore() == vrk::qz::kUnrecognizedParameterFile &&
                          vrk::qz::orientThreeDirections() == 1;
        _exit(same ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The convolution library keeps its output modes across a restart: each
// start-up tells it the format its switches read, integers as well as
// floats, whatever the session before left there. A refused mode request
// (which cannot be taken back, so in a child process) makes the stages read
// integers too.
TEST_F(EngineStartupTest, TheLibraryGivesTheFormatEachStartUpChose) {
    const QZ_CodePathFlags& flags = vrk::qz::codePathFlags();
    for (int32_t type : {4, 2, 3, 2, 4}) {
        SCOPED_TRACE("processor type " + std::to_string(type));
        QZ_BoardErrorInfo(100, &type, nullptr);
        ASSERT_EQ(QZ_ImageRestoreDLLInit(), 0);
        EXPECT_EQ(flags.wsFloatResults, type == 2 ? 0 : 1);
        EXPECT_EQ(slotsGiveFloats(), flags.wsFloatResults != 0);
        QZ_ImageRestoreDLLExit();
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Conv_err_info(23, nullptr, nullptr);
        const bool integers = QZ_ImageRestoreDLLInit() == 0 && flags.wsFloatResults == 0 &&
                              !slotsGiveFloats() && !::testing::Test::HasFailure();
        _exit(integers ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "after a refused mode request";
}

TEST_F(EngineStartupTest, ConvolverThreadTakesOneRequestAtATime) {
    EXPECT_EQ(QZ_ConvRequest(nullptr, 0), -1) << "no thread before start-up";
    ASSERT_EQ(QZ_ImageRestoreDLLInit(), 0);
    Conv_CloseConvSession();
    const int32_t libraryAnswer = Conv_get_convolved_lines();

    EXPECT_EQ(QZ_ConvBusy(), 0);
    ASSERT_EQ(QZ_ConvRequest(nullptr, 0), 0);
    EXPECT_EQ(QZ_ConvBusy(), 1);
    EXPECT_EQ(QZ_ConvRequest(nullptr, 0), -1) << "refused, never queued";
    EXPECT_EQ(QZ_ConvWait(), libraryAnswer);
    EXPECT_EQ(QZ_ConvBusy(), 0);
    ASSERT_EQ(QZ_ConvRequest(nullptr, 0), 0) << "the next request is taken";
    EXPECT_EQ(QZ_ConvWait(), libraryAnswer);
}

TEST_F(EngineStartupTest, ShutdownWithARequestOutstanding) {
    const int before = convolverThreadCount();
    ASSERT_EQ(QZ_ImageRestoreDLLInit(), 0);
    ASSERT_EQ(QZ_ConvRequest(nullptr, 0), 0);
    EXPECT_EQ(QZ_ImageRestoreDLLExit(), 0);
    EXPECT_EQ(convolverThreadCount(), before);
    EXPECT_EQ(QZ_ConvBusy(), 0);
}

}  // namespace
