#pragma once

#include <ravo/ravoTypes.h>
#include <vrk_seq/customSequenceInfo.h>
#include <vrk_seq/focusInfo.h>
#include <vrk_seq/shootInfo.h>

#include <cstdint>

namespace vrk::sdk {

// Turns the client's line records into the custom sequencer's. The
// sequencer records point into the client record they were made from
// (custom delays, element mask), so that record must outlive their use:
// it is the copy that the ravo call received.

// The sequencer's line type for a data format: formats 0 to 4 give line
// types 0, 2, 3, 1 and 0; any other value gives 0.
int32_t lineTypeOf(ravoDataFormat format);

shootInfo translateTransmit(ravoTransmitParams& transmit);
focusInfo translateReceive(ravoReceiveParams& receive);
// The per-line options of addLine: entry indices, depths, masks and timing.
customSequenceInfo translateLineOptions(const ravoTransmitParams& transmit,
                                        const ravoReceiveParams& receive);

// The value of a one-byte flag of a client record: any non-zero byte is
// true. Read as a byte so that a client that sets it from a plain integer
// is understood too.
bool flagSet(const bool& flag);

}  // namespace vrk::sdk
