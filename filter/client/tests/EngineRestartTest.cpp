// After an engine restart every path works on the switches its start-up
// chose: for each forced processor type, every entry that runs the W stage
// and a Std restore give, after a session that changed the convolution
// library's switches and a QZ_ImageRestoreDLLExit, the image a fresh
// process forcing the same type gives. Each image comes from a process of
// its own (the helper RestartImages.cpp): a start-up before which nothing
// ran can be had only there.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>

#include "RestartComparison.h"

namespace {

using vrk::filter::testing::expectFreshImages;

class EngineRestart : public ::testing::TestWithParam<std::tuple<int32_t, std::string>> {};

TEST_P(EngineRestart, GivesTheImageOfAFreshProcessForcingTheSameType) {
    const auto [type, entry] = GetParam();
    expectFreshImages(type, "none", entry, {"forced-first", "forced-running"}, 1);
}

INSTANTIATE_TEST_SUITE_P(TypesAndEntries, EngineRestart,
                         ::testing::Combine(::testing::Values(2, 3, 4),
                                            ::testing::Values("QZ_WRestore", "QZ_WRestore2", "WEnh",
                                                              "QZ_MBEnhancement", "kelda",
                                                              "QZ_ImageRestore2")),
                         [](const ::testing::TestParamInfo<EngineRestart::ParamType>& info) {
                             return "Type" + std::to_string(std::get<0>(info.param)) + "_" +
                                    std::get<1>(info.param);
                         });

}  // namespace
