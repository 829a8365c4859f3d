// A client of the installed libraries: brings the scanner up with a settings
// directory, names the probe on connector 0 and shuts down.
//
//   vrk_client <settings-directory>
//
// Without a board in the machine, run it with VRK_SIMULATED_BOARD=3 for the
// simulated board of the third generation.
#include <ravo/ravo.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vrk_client <settings-directory>\n");
        return 2;
    }
    ravo scanner;
    if (!scanner.init(argv[1], 3, 3, 0, 1, 1, 0, 64)) {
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
