#pragma once

#include <vrk_driver/DmaBufferLock.h>
#include <vrk_driver/MotorSweepLimit.h>
#include <vrk_driver/QelDriver.h>
#include <vrk_driver/QelDriverFactory.h>
#include <vrk_driver/QelDriver_v1.h>
#include <vrk_driver/QelDriver_v2.h>
#include <vrk_driver/QelDriver_v3.h>
#include <vrk_driver/hwTest.h>
#include <vrk_driver/motorInformation.h>
