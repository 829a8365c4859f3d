#pragma once

// Umbrella header of the enhancement engine qzrestore.
#include <qzrestore/QzCallbacks.h>
#include <qzrestore/QzElementType.h>
#include <qzrestore/QzEnhancement.h>
#include <qzrestore/QzEnhancementObjects.h>
#include <qzrestore/QzBandRestore.h>
#include <qzrestore/QzEngine.h>
#include <qzrestore/QzFuseMask.h>
#include <qzrestore/QzLatitude.h>
#include <qzrestore/QzMultiBand.h>
#include <qzrestore/QzMultiresFilters.h>
#include <qzrestore/QzParameterFiles.h>
#include <qzrestore/QzParameterSets.h>
#include <qzrestore/QzRestore.h>
#include <qzrestore/QzStatus.h>
