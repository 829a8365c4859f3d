// A band record whose stage carries an option letter it does not take is
// refused with the letter and the name that carries it.
#include <gtest/gtest.h>
#include <qzrestore/qzrestore.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "ObjectTestSupport.h"

namespace {

using OptionLetterRefusalTest = vrk::qz::testing::ObjectTest;
using vrk::qz::testing::traces;

TEST_F(OptionLetterRefusalTest, TheRefusalNamesTheLetterAndItsName) {
    constexpr int32_t kSide = 32;
    fusebandPars sample{};
    ASSERT_EQ(QZ_ReadParametersFastEnh(
                  (vrk::qz::testing::kFilterDir + "/fastenh_identity.txt").c_str(), &sample),
              0);
    struct Case {
        char (fusebandPars::*field)[16];
        const char* name;
        const char* message;
    };
    const Case cases[] = {
        {&fusebandPars::oriFilter, "orient1:B", "Option letter 'B' not allowed in \"orient1:B\""},
        {&fusebandPars::preFilter, "aver3:CM", "Option letter 'M' not allowed in \"aver3:CM\""},
        {&fusebandPars::enhAlgo, "nop:NS", "Option letter 'S' not allowed in \"nop:NS\""},
    };
    const std::vector<uint8_t> image(kSide * kSide, 90);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fusebandPars band = sample;
        char(&field)[16] = band.*c.field;
        std::memset(field, 0, sizeof field);
        std::strcpy(field, c.name);
        std::vector<uint8_t> out(image.size(), 5);
        traces().clear();
        EXPECT_EQ(QZ_ImageRestore3(image.data(), out.data(), 0, &band, kSide, kSide, 3, 0, nullptr,
                                   nullptr),
                  32);
        EXPECT_EQ(out, std::vector<uint8_t>(image.size(), 5));
        EXPECT_EQ(
            traces(),
            (std::vector<std::pair<std::string, std::string>>{{"QZ_ImageRestore", c.message}}));
    }
}

}  // namespace
