#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The restart tests' comparison with a fresh process: the helper program
// (RestartImages.cpp) runs an entry once in a fresh process and again after
// the calls of a way, each in a process of its own.
namespace vrk::filter::testing {

// Every image the helper prints for the way equals, in status and pixels,
// the one a fresh process gives with the same type, refusal and entry
// (arguments as the helper takes them); the way prints imagesPerWay images.
void expectFreshImages(int type, const std::string& refused, const std::string& entry,
                       const std::vector<std::string>& ways, std::size_t imagesPerWay);

}  // namespace vrk::filter::testing
