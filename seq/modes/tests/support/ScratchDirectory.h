#pragma once

#include <vrk_test/PrivateDirectory.h>

namespace modestest {

// A fresh directory of this process alone, removed with everything in it when
// the object goes. text() ends with a separator, as a table directory text
// must.
using ScratchDirectory = vrk::test::PrivateDirectory;

}  // namespace modestest
