/*
 * Runs a tile worker's convolution session: the set-up checks the filter ids, takes the
 * convolution lock, loads the tile and starts the convolution; the results come back in line
 * blocks, through the convolver thread, on the calling thread, or alternating between two areas;
 * the shut-down collects what is outstanding, closes the session and releases the lock. Per-thread
 * state holds the delivery area and when the lock was taken, so one session's set-up and shut-down
 * run on the same thread.
 */
#include "ConvGlue.h"

#include <qzqavconv/ConvSession.h>
#include <qzrestore/QzCallbacks.h>
#include <qzrestore/QzStatus.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "ConvolutionLock.h"
#include "ConvolutionTimes.h"
#include "ConvolverThread.h"
#include "FilterOptionSwitches.h"

namespace {

using vrk::qz::kConvolveFailed;
using vrk::qz::kSuccess;

// The countCode that asks for the bare filter count.
constexpr int32_t kPlainCount = 32;

// The delivery area of a worker's next stored-area session. Each worker
// thread keeps its own, so that a worker setting its area cannot change the
// area of a session another worker is starting.
struct DeliveryArea {
    void* area = nullptr;
    int32_t lines = 0;
};
thread_local DeliveryArea t_delivery;

// When this thread took the convolution lock, and for which stage.
struct LockHold {
    std::chrono::steady_clock::time_point since;
    vrk::qz::ConvolutionStage stage = vrk::qz::ConvolutionStage::Orientation;
};
thread_local LockHold t_hold;

bool takeConvolutionLock(int32_t firstId) {
    if (!vrk::qz::convolutionLock().lock()) {
        return false;
    }
    t_hold = {std::chrono::steady_clock::now(), vrk::qz::convolutionStageOfId(firstId)};
    return true;
}

void releaseConvolutionLock() {
    // Adds the time since this thread took the lock; it reads this thread's hold, so the thread
    // that locked must be the one that releases.
    vrk::qz::addConvolutionTime(t_hold.stage, std::chrono::steady_clock::now() - t_hold.since);
    vrk::qz::convolutionLock().unlock();
}

// Until dismissed, closes the library session and releases the convolution
// lock when the set-up leaves.
class SetupRollback {
  public:
    SetupRollback() = default;
    SetupRollback(const SetupRollback&) = delete;
    SetupRollback& operator=(const SetupRollback&) = delete;
    ~SetupRollback() {
        if (m_armed) {
            Conv_CloseConvSession();
            releaseConvolutionLock();
        }
    }
    void dismiss() { m_armed = false; }

  private:
    bool m_armed = true;
};

}  // namespace

int32_t QZ_ConvSetup(QZ_FilterObject& object, int32_t mode, int32_t countCode) {
    constexpr const char* kRoutine = "QZ_ConvSetup";
    for (int32_t k = 0; k < object.count; ++k) {
        // The ids must run consecutively from the first, e.g. 16, 17, 18; the library is given
        // only the first id and a count.
        if (object.ids[k] != object.ids[0] + k) {
            QZ_LogMessage(kRoutine, "Invalid filter object");
            return vrk::qz::kInvalidFilter;
        }
    }
    if (!takeConvolutionLock(object.ids[0])) {
        QZ_LogMessage(kRoutine, "Convolution lock not available");
        return kConvolveFailed;
    }
    SetupRollback rollback;
    const QZ_ImageBuffer& tile = *object.tile;
    // Bounds are inclusive: minY 0 and maxY 63 give 64 rows.
    const int32_t rows = tile.maxY - tile.minY + 1;
    const int32_t rowLength = tile.maxX - tile.minX + 1;
    const bool dump = vrk::qz::bufferDumps();
    if (dump) {
        std::printf("!! QZ_ConvSetup minY=%d maxY=%d minX=%d maxX=%d  hgh=%d wid=%d\n", tile.minY,
                    tile.maxY, tile.minX, tile.maxX, rows, rowLength);
    }
    int32_t format = 0;
    const void* first = nullptr;
    if (tile.type == QZ_IM_EL_SS) {
        format = 1;
        first = &tile.ss[tile.minY][tile.minX];
    } else if (tile.type == QZ_IM_EL_US) {
        format = 2;
        first = &tile.us[tile.minY][tile.minX];
    } else {
        QZ_LogMessage(kRoutine, "Invalid input image type");
        return vrk::qz::kInvalidImageFormat;
    }
    if (dump) {
        std::printf("!! Conv_ibuf_load:: hgh=%d  wid=%d  mode=%d\n", rows, rowLength, format);
    }
    if (Conv_ibuf_sized_load(1, first, rows, rowLength, format) != 0) {
        QZ_LogMessage(kRoutine, "Failed loading image into convolver");
        return vrk::qz::kImageLoadFailed;
    }
    if (mode == 2 || mode == 3) {
        // Registers this thread's delivery area inside the freshly loaded session, before the
        // convolution starts.
        Conv_spawn_convolution_request(t_delivery.area, t_delivery.lines);
    }
    int32_t countWord = countCode;
    // With count 3: countCode 32 gives 3, countCode 2 gives 3 + 512 = 515, and a negative code
    // such as -1 is sent as is.
    if (countCode == kPlainCount) {
        countWord = object.count;
    } else if (countCode >= 0) {
        countWord = object.count + countCode * 256;
    }
    if (Conv_convolve(1, object.ids[0], countWord, nullptr, mode) != 0) {
        QZ_LogMessage(kRoutine, "Failed to start convolving image");
        return kConvolveFailed;
    }
    // On success the lock stays held until QZ_ShutDownConv.
    rollback.dismiss();
    return kSuccess;
}

void QZ_ConvSetOutput(void* area, int32_t lines) {
    t_delivery.area = area;
    t_delivery.lines = lines;
}

int32_t QZ_ConvRequestLines(QZ_FilterObject& object, void* area, int32_t lines) {
    if (QZ_ConvRequest(area, lines) != 0) {
        return kConvolveFailed;
    }
    // pending is set only once the convolver thread took the request, so a refused request leaves
    // nothing to collect.
    object.pending = lines;
    return kSuccess;
}

int32_t QZ_GetConvLines(QZ_FilterObject& object) {
    if (object.pending == 0) {
        return kSuccess;
    }
    const int32_t result = QZ_ConvWait();
    // The request is collected whatever it gave: a second wait would block
    // on a signal that never comes.
    const int32_t lines = object.pending;
    object.pending = 0;
    if (result != 0) {
        QZ_LogMessage("QZ_GetConvLines", "Failed getting convolved lines");
        return kConvolveFailed;
    }
    object.retrieved += lines;
    return kSuccess;
}

int32_t QZ_ConvFetchLines(QZ_FilterObject& object, void* area, int32_t lines) {
    // The same two library calls the convolver thread makes, but on this thread, so nothing is
    // left pending.
    int32_t status = Conv_spawn_convolution_request(area, lines);
    if (status == 0) {
        status = Conv_get_convolved_lines();
    }
    if (status != 0) {
        QZ_LogMessage("QZ_GetConvLines", "Failed getting convolved lines");
        return kConvolveFailed;
    }
    object.retrieved += lines;
    return kSuccess;
}

void QZ_SetupDB(QZ_FilterObject& object, void* areaA, void* areaB, int32_t linesA, int32_t linesB) {
    object.bufferA = areaA;
    object.bufferB = areaB;
    object.linesA = linesA;
    object.linesB = linesB;
    // Counter 0 marks that the next QZ_GetNextDB is the first.
    object.blockCounter = 0;
}

int32_t QZ_GetNextDB(QZ_FilterObject& object) {
    constexpr const char* kRoutine = "QZ_GetNextDB";
    if (object.bufferA == nullptr) {
        QZ_LogMessage(kRoutine, "Invlid parameter buffer field empty");
        return vrk::qz::kInvalidConvolutionParameters;
    }
    const int32_t rows = object.tile->maxY - object.tile->minY + 1;
    // The first call both starts and collects the first block.
    int32_t steps = 1;
    // The first call starts at counter -1, whose low bit is set, so the first block goes to area A
    // and the second to area B.
    if (object.blockCounter == 0) {
        object.blockCounter = -1;
        steps = 2;
    }
    // With 100 rows and 40 lines per area: the first call fetches 40 into A, collects them and
    // starts 40 into B; the second collects B and starts 20 into A; the third collects A and, with
    // nothing left, starts nothing.
    for (int32_t step = 0; step < steps; ++step) {
        if (const int32_t status = QZ_GetConvLines(object); status != kSuccess) {
            QZ_LogMessage(kRoutine, "Failed getting next block from convolver");
            return status;
        }
        const int32_t c = object.blockCounter++;
        const bool odd = (c & 1) != 0;
        void* area = odd ? object.bufferA : object.bufferB;
        const int32_t lines = odd ? object.linesA : object.linesB;
        // remaining counts only collected lines, which is exact because the collection above ran
        // first.
        const int32_t remaining = rows - object.retrieved;
        if (remaining > 0) {
            const int32_t status = QZ_ConvRequestLines(object, area, std::min(remaining, lines));
            if (status != kSuccess) {
                QZ_LogMessage(kRoutine, "Failed spawning next block to convolver");
                return status;
            }
        }
    }
    return kSuccess;
}

int32_t QZ_ShutDownConv(QZ_FilterObject& object) {
    constexpr const char* kRoutine = "QZ_ShutDownConv";
    // The outstanding request is collected first, so the convolver thread is done with the session
    // before it closes.
    if (object.pending != 0) {
        if (const int32_t status = QZ_GetConvLines(object); status != kSuccess) {
            // A failed collection still closes the session and releases the lock, then reports the
            // collection's status.
            Conv_CloseConvSession();
            releaseConvolutionLock();
            QZ_LogMessage(kRoutine, "Failed getting lines from convolver");
            return status;
        }
    }
    const int32_t closed = Conv_CloseConvSession();
    releaseConvolutionLock();
    if (closed != 0) {
        QZ_LogMessage(kRoutine, "Failed closing convolution session");
        return kConvolveFailed;
    }
    return kSuccess;
}

namespace vrk::qz {

int32_t ConvSessionGuard::open(int32_t mode, int32_t countCode) {
    const int32_t status = QZ_ConvSetup(m_object, mode, countCode);
    // A failed set-up has already rolled itself back, so only a successful one marks the guard
    // open.
    m_open = status == kSuccess;
    return status;
}

int32_t ConvSessionGuard::close() {
    if (!m_open) {
        return kSuccess;
    }
    // Cleared first, so the destructor's later close does nothing even when this shut-down fails.
    m_open = false;
    return QZ_ShutDownConv(m_object);
}

}  // namespace vrk::qz
