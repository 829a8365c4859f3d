#pragma once

#include <vrk_driver/QelDriver.h>
#include <vrk_driver/vrk_driver_export.h>

// Creates the driver for a board generation: 2 or 3, anything else none. The
// caller owns the object.
class VRK_DRIVER_EXPORT QelDriverFactory {
  public:
    static QelDriver* newDriver(int generation);

  private:
    QelDriverFactory();
};
