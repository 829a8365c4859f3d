// Prints a hash of what the enhancement engine, the convolution library,
// the filter client and the scan converter produce over the sample parameter
// sets and a fixed set of synthetic images, one line per case. A change
// meant to keep those outputs shows the same lines before and after.
// Run from the source tree (or give its path) so the sample files are found.
#include <string>

#include "OutputHash.h"

int main(int argc, char** argv) {
    const std::string root = argc > 1 ? argv[1] : ".";
    vrk::hashes::restoreHashes(root);
    vrk::hashes::multiresHashes(root);
    vrk::hashes::bandOperationHashes();
    vrk::hashes::convolutionHashes();
    vrk::hashes::filterClientHashes(root);
    vrk::hashes::scanConversionHashes();
    return 0;
}
