#pragma once

// Umbrella header of the convolution library qzqavconv.
#include <qzqavconv/ConvControl.h>
#include <qzqavconv/ConvPool.h>
#include <qzqavconv/ConvSession.h>
#include <qzqavconv/KernelQueries.h>
#include <qzqavconv/SwitchHold.h>
