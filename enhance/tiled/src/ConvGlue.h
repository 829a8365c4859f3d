#pragma once

#include <cstdint>

#include "FilterObject.h"

// A tile worker's convolution session. QZ_ConvSetup takes the process-wide
// convolution lock, registers the tile with the convolution library and
// starts the convolution; QZ_ShutDownConv closes the library session and
// releases the lock. In between the worker fetches the results through the
// convolver thread, directly or double-buffered. Every failure of the set-up
// closes the session and releases the lock before it returns.

// Starts a session of the object's filters. mode 2 and 3 deliver into the
// area given to QZ_ConvSetOutput on this thread; other modes keep the
// results in the library for retrieval. countCode: 32 for the plain count,
// 0 or more for count + countCode * 256, otherwise the count word itself.
// Success returns 0 with the lock held.
int32_t QZ_ConvSetup(QZ_FilterObject& object, int32_t mode, int32_t countCode);
// The delivery area and line count for this thread's next set-up of mode 2
// or 3; the set-up registers them with the library inside the session.
void QZ_ConvSetOutput(void* area, int32_t lines);
// Asks the convolver thread for the next lines into area; 26 when a request
// is outstanding.
int32_t QZ_ConvRequestLines(QZ_FilterObject& object, void* area, int32_t lines);
// Collects the outstanding request, if any.
int32_t QZ_GetConvLines(QZ_FilterObject& object);
// Fetches the next lines into area on the calling thread, for a caller that
// would only wait for the convolver thread to fetch them.
int32_t QZ_ConvFetchLines(QZ_FilterObject& object, void* area, int32_t lines);
// The double buffer: blocks alternate between areaA and areaB.
void QZ_SetupDB(QZ_FilterObject& object, void* areaA, void* areaB, int32_t linesA, int32_t linesB);
// Completes the next block and starts fetching the one after it into the
// other area: when it returns, one block lies complete in its area.
int32_t QZ_GetNextDB(QZ_FilterObject& object);
// Collects an outstanding request, closes the library session and releases
// the lock.
int32_t QZ_ShutDownConv(QZ_FilterObject& object);

namespace vrk::qz {

// Holds a filter object's session: a stage opens it and every way out of
// the stage, failures included, closes it, so that no failure leaves the
// convolution lock held, the library session open or a request outstanding.
class ConvSessionGuard {
  public:
    explicit ConvSessionGuard(QZ_FilterObject& object) : m_object(object) {}
    ConvSessionGuard(const ConvSessionGuard&) = delete;
    ConvSessionGuard& operator=(const ConvSessionGuard&) = delete;
    ~ConvSessionGuard() { close(); }

    int32_t open(int32_t mode, int32_t countCode);
    // The shut-down's status; 0 when no session is open.
    int32_t close();
    bool isOpen() const { return m_open; }

  private:
    QZ_FilterObject& m_object;
    bool m_open = false;
};

}  // namespace vrk::qz
