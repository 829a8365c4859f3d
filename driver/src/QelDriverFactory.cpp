/*
 * Creates the driver for board generation 2 or 3; any other generation, or a failed allocation,
 * returns null.
 */
#include <vrk_driver/QelDriverFactory.h>
#include <vrk_driver/QelDriver_v2.h>
#include <vrk_driver/QelDriver_v3.h>

#include <new>

QelDriver* QelDriverFactory::newDriver(int generation) {
    switch (generation) {
        case 2:
            return new (std::nothrow) QelDriver_v2();
        case 3:
            return new (std::nothrow) QelDriver_v3();
        default:
            return nullptr;
    }
}
