// A client of the installed libraries: brings the scanner up with a settings
// directory, names the probe on connector 0 and shuts down.
//
//   vrk_client <settings-directory>
//
// Without a board in the machine, run it with VRK_SIMULATED_BOARD=3 (or 2)
// for the simulated board of the third (or second) generation.
#include <ravo/ravo.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    constexpr const char* kUsage = "usage: vrk_client <settings-directory>\n";
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc != 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // The simulated board of the second generation is asked for by
    // generation 2; any other board here is taken to be of the third.
    const char* simulated = std::getenv("VRK_SIMULATED_BOARD");
    const int generation = simulated != nullptr && std::strcmp(simulated, "2") == 0 ? 2 : 3;
    ravo scanner;
    if (!scanner.init(argv[1], 3, generation, 0, 1, 1, 0, 64)) {
        return 1;
    }
    char probeName[64] = {};
    const bool named =
        scanner.activateProbeConnector(0) && scanner.getProbeName(0, probeName, sizeof probeName);
    if (named) {
        std::printf("vrk_client: probe %s with %d elements on connector 0\n", probeName,
                    scanner.getProbeNumElements());
    }
    const bool down = scanner.shutdown();
    return named && down ? 0 : 1;
}
