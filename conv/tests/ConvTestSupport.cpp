/*
 * Closes any open session, then replaces the library state with a default-constructed one.
 */
#include "ConvTestSupport.h"

#include <qzqavconv/ConvSession.h>

#include "ConvState.h"

void resetConvLibrary() {
    Conv_CloseConvSession();
    convState() = ConvLibraryState{};
}
