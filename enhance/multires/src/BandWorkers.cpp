#include "BandWorkers.h"

#include <qzrestore/QzStatus.h>

#include "BandWorkerPool.h"

namespace vrk::multires {

namespace {

// One worker's share: its rows and the status it reports.
struct Share {
    const std::function<int32_t(RowRange)>* work;
    RowRange rows;
    int32_t status;
};

void runShare(void* context) {
    Share& share = *static_cast<Share*>(context);
    share.status = (*share.work)(share.rows);
}

}  // namespace

int32_t runOnTwoWorkers(const std::function<int32_t(RowRange)>& work, RowRange first,
                        RowRange second) {
    // The caller computes the first range while a helper of the band pool
    // computes the second (or the caller does, when no helper takes it in
    // time).
    Share shares[2] = {{&work, first, qz::kThreadCreateFailed},
                       {&work, second, qz::kThreadCreateFailed}};
    runBesideCaller(runShare, &shares[0], runShare, &shares[1]);
    return shares[1].status != qz::kSuccess ? shares[1].status : shares[0].status;
}

}  // namespace vrk::multires
