// A restore tells the convolution library the formats its stages read,
// whatever output modes a client wrote before it: after integer, float or
// tiled output written on a running and on a restarted engine, with mode
// requests refused from the start or not, every entry that restores gives
// the image of a fresh process making the same calls. And the entry layer
// starts a restarted engine as it starts a fresh process's. Each image comes
// from a process of its own (the helper RestartImages.cpp).
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "RestartComparison.h"
#include "RestartImages.h"

namespace {

using vrk::filter::testing::expectFreshImages;
using vrk::filter::testing::kClientModeSettings;
using vrk::filter::testing::kEntryLayerEntries;
using vrk::filter::testing::kRestartEntries;

// Under a sanitizer automatic detection with mode requests refused only:
// every helper process is slow there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
const std::vector<std::string> kRefusals = {"first"};
const std::vector<int32_t> kTypes = {0};
#else
const std::vector<std::string> kRefusals = {"none", "first"};
const std::vector<int32_t> kTypes = {0, 2, 3, 4};
#endif

class ClientModes : public ::testing::TestWithParam<std::tuple<std::string, int32_t, std::string>> {
};

TEST_P(ClientModes, LeaveEveryRestoreTheImageOfAFreshProcess) {
    const auto [refused, type, entry] = GetParam();
    expectFreshImages(type, refused, entry, {"client-modes"}, 2 * kClientModeSettings);
}

INSTANTIATE_TEST_SUITE_P(
    RefusalsTypesAndEntries, ClientModes,
    ::testing::Combine(::testing::ValuesIn(kRefusals), ::testing::ValuesIn(kTypes),
                       ::testing::ValuesIn(std::vector<std::string>(std::begin(kRestartEntries),
                                                                    std::end(kRestartEntries)))),
    [](const ::testing::TestParamInfo<ClientModes::ParamType>& info) {
        return "Refused" + std::get<0>(info.param) + "_Type" +
               std::to_string(std::get<1>(info.param)) + "_" + std::get<2>(info.param);
    });

// Mode requests refused after the entry layer started the engine: a packed
// restore runs there, in a fresh process and after a restart alike.
class EntryLayerRestart : public ::testing::TestWithParam<std::tuple<int32_t, std::string>> {};

TEST_P(EntryLayerRestart, StartsTheEngineAsInAFreshProcess) {
    const auto [type, entry] = GetParam();
    expectFreshImages(type, "after-setup", entry, {"forced-first"}, 1);
}

INSTANTIATE_TEST_SUITE_P(
    TypesAndEntries, EntryLayerRestart,
    ::testing::Combine(::testing::ValuesIn(kTypes),
                       ::testing::ValuesIn(std::vector<std::string>(std::begin(kEntryLayerEntries),
                                                                    std::end(kEntryLayerEntries)))),
    [](const ::testing::TestParamInfo<EntryLayerRestart::ParamType>& info) {
        return "Type" + std::to_string(std::get<0>(info.param)) + "_" + std::get<1>(info.param);
    });

}  // namespace
