#pragma once

// Umbrella header of the enhancement engine qzrestore.
#include <qzrestore/QzCallbacks.h>
#include <qzrestore/QzElementType.h>
#include <qzrestore/QzEngine.h>
#include <qzrestore/QzStatus.h>
