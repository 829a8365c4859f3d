#include "BandWorkers.h"

#include <qzrestore/QzStatus.h>

#include <system_error>
#include <thread>

namespace vrk::multires {

int32_t runOnTwoWorkers(const std::function<int32_t(RowRange)>& work, RowRange first,
                        RowRange second) {
    // Each status word reads "not started" until its worker overwrites it.
    int32_t status[2] = {qz::kThreadCreateFailed, qz::kThreadCreateFailed};
    const RowRange ranges[2] = {first, second};
    std::thread workers[2];
    int32_t started = 0;
    for (; started < 2; ++started) {
        try {
            workers[started] =
                std::thread([&, started] { status[started] = work(ranges[started]); });
        } catch (const std::system_error&) {
            break;
        }
    }
    for (int32_t w = 0; w < started; ++w) {
        workers[w].join();
    }
    if (started < 2) {
        return qz::kThreadCreateFailed;
    }
    return status[1] != qz::kSuccess ? status[1] : status[0];
}

}  // namespace vrk::multires
