// The orientation and enhancement kernel sets must agree on the handedness of
// the double angle: a thin bright line of any direction comes out of a Std
// restore brighter along the line than beside it. With the steering pair
// mirrored against the orientation sets, lines near the rows and columns
// were turned dark with bright flanks while the diagonals stayed bright.
#include <gtest/gtest.h>
#include <qzrestore/qzrestore.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int32_t kSide = 256;
constexpr double kBackground = 60.0;
constexpr double kSpread = 10.0;
constexpr double kLineContrast = 25.0;
constexpr int kHalfLength = 40;
constexpr int kMeasuredHalfLength = 20;
constexpr int kFlankDistance = 4;

struct Line {
    int directionDegrees;
    int centreRow;
    int centreColumn;
};

// One line per quadrant, directions counter-clockwise on the screen.
constexpr Line kLines[] = {{0, 64, 64}, {45, 64, 192}, {90, 192, 64}, {135, 192, 192}};

struct Direction {
    double column;
    double row;
};

Direction along(const Line& line) {
    const double t = line.directionDegrees * 3.14159265358979323846 / 180.0;
    return {std::cos(t), -std::sin(t)};
}

// Speckle-like noise with the four lines added (a Gaussian profile across).
std::vector<uint8_t> lineImage() {
    std::mt19937 generator(5u);
    std::uniform_real_distribution<double> noise(kBackground - kSpread, kBackground + kSpread);
    std::vector<double> image(static_cast<std::size_t>(kSide) * kSide);
    for (double& v : image) {
        v = noise(generator);
    }
    for (const Line& line : kLines) {
        const Direction d = along(line);
        for (int row = 0; row < kSide; ++row) {
            for (int column = 0; column < kSide; ++column) {
                const double x = column - line.centreColumn;
                const double y = row - line.centreRow;
                const double a = x * d.column + y * d.row;
                const double c = -x * d.row + y * d.column;
                if (std::abs(a) <= kHalfLength) {
                    image[static_cast<std::size_t>(row) * kSide + column] +=
                        kLineContrast * std::exp(-c * c / (2.0 * 0.8 * 0.8));
                }
            }
        }
    }
    std::vector<uint8_t> bytes(image.size());
    for (std::size_t i = 0; i < image.size(); ++i) {
        bytes[i] = static_cast<uint8_t>(std::lround(image[i]));
    }
    return bytes;
}

// Mean along the middle of the line less the mean of its two flanks.
double lineContrast(const std::vector<uint8_t>& image, const Line& line) {
    const Direction d = along(line);
    const auto at = [&image](double row, double column) {
        const long r = std::lround(row);
        const long c = std::lround(column);
        return static_cast<double>(image[static_cast<std::size_t>(r * kSide + c)]);
    };
    double on = 0.0;
    double flanks = 0.0;
    int count = 0;
    for (int a = -kMeasuredHalfLength; a <= kMeasuredHalfLength; ++a) {
        const double row = line.centreRow + a * d.row;
        const double column = line.centreColumn + a * d.column;
        on += at(row, column);
        for (const int side : {-kFlankDistance, kFlankDistance}) {
            flanks += at(row + side * d.column, column - side * d.row) / 2.0;
        }
        ++count;
    }
    return (on - flanks) / count;
}

struct SteeringCase {
    const char* name;
    const char* oriFilter;
    const char* preFilter;
    int32_t processorType;
};

// The double angle reaches the steering by three roads: the SSE form after
// the rotated orientation, the portable form, and the steered vector of the
// STD algorithm (letter S), also from a three-direction set.
constexpr SteeringCase kCases[] = {
    {"stdtrq with SSE2", "orient1", "aver3", 4},
    {"stdtrq portable", "orient1", "aver3", 2},
    {"std", "orient1", "aver3:S", 4},
    {"std three directions", "ori1_3s09", "aver3:S", 4},
};

// Detail only where the structure is oriented: enhPar[4] = 2 gives isotropic
// pixels no detail gain; no window on the level gain.
QZ_StdPar orientedSet(const SteeringCase& c) {
    QZ_StdPar set{};
    std::strcpy(set.oriFilter, c.oriFilter);
    set.oriMode = 0;
    set.oriPar[0] = 1.0f;
    set.oriPar[1] = 0.0f;
    set.oriPar[2] = 0.5f;
    std::strcpy(set.preFilter, c.preFilter);
    set.prePar[0] = 1.0f;
    set.prePar[1] = 0.0f;
    std::strcpy(set.enhFilter, "enh2");
    const float enhPar[8] = {1.0f, 0.0f, 1.0f, 0.0f, 2.0f, 0.0f, 0.0f, 0.0f};
    std::memcpy(set.enhPar, enhPar, sizeof(enhPar));
    return set;
}

class LineSteeringTest : public ::testing::TestWithParam<SteeringCase> {
  protected:
    void TearDown() override {
        QZ_ImageRestoreDLLExit();
        int32_t detect = 0;
        testing::internal::CaptureStderr();
        QZ_BoardErrorInfo(100, &detect, nullptr);
        testing::internal::GetCapturedStderr();
    }
};

TEST_P(LineSteeringTest, EveryDirectionComesOutBrighterAlongItsLine) {
    const SteeringCase& c = GetParam();
    int32_t type = c.processorType;
    QZ_BoardErrorInfo(100, &type, nullptr);
    ASSERT_EQ(QZ_ImageRestoreDLLInit(), 0);

    const std::vector<uint8_t> source = lineImage();
    std::vector<uint8_t> restored(source.size());
    const QZ_StdPar set = orientedSet(c);
    ASSERT_EQ(QZ_ImageRestore(source.data(), restored.data(), 0, &set, kSide, kSide, 3), 0);

    for (const Line& line : kLines) {
        SCOPED_TRACE(std::to_string(line.directionDegrees) + " degrees");
        ASSERT_GT(lineContrast(source, line), 0.8 * kLineContrast);
        EXPECT_GT(lineContrast(restored, line), 2.0 * kLineContrast) << "sharpened";
    }
}

INSTANTIATE_TEST_SUITE_P(Roads, LineSteeringTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SteeringCase>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name) {
                                 if (ch == ' ') {
                                     ch = '_';
                                 }
                             }
                             return name;
                         });

}  // namespace
