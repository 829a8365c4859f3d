#pragma once

// Umbrella header of the entry layer qzie.
#include <qzie/QzieEngineWait.h>
#include <qzie/QzieObjects.h>
#include <qzie/QzieStatus.h>
