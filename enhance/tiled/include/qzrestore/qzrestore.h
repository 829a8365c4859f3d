#pragma once

// Umbrella header of the enhancement engine qzrestore.
#include <qzrestore/QzCallbacks.h>
#include <qzrestore/QzStatus.h>
#include <qzrestore/QzElementType.h>
