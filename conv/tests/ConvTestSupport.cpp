#include "ConvTestSupport.h"

#include "ConvState.h"

void resetConvLibrary() {
    convState() = ConvLibraryState{};
}
