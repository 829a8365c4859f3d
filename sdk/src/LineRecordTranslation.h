#pragma once

#include <ravo/ravoTypes.h>
#include <vrk_seq/customSequenceInfo.h>
#include <vrk_seq/focusInfo.h>
#include <vrk_seq/shootInfo.h>

#include <cstdint>
#include <vector>

namespace vrk::sdk {

// Turns the client's line records into the custom sequencer's. The
// sequencer records point into the client record they were made from
// (custom delays, element mask), so that record must outlive their use:
// it is the copy that the ravo call received.

// True for the formats of the enumeration.
bool isDataFormat(ravoDataFormat format);
// The sequencer's line type for a data format: formats 0 to 4 give line
// types 0, 2, 3, 1 and 0; any other value gives 0.
int32_t lineTypeOf(ravoDataFormat format);

shootInfo translateTransmit(ravoTransmitParams& transmit);
focusInfo translateReceive(ravoReceiveParams& receive);
// The sequencer reads two custom receive delays per element on each side of
// the widest aperture a receive's curve opens, up to its half aperture + 1,
// while the client's record holds 64. A receive wider than the record is given
// the record's delays followed by zeros, kept in `wider`, so that nothing past
// the record is read; any other receive keeps pointing at the record.
void boundReceiveDelays(focusInfo& focus, std::vector<int32_t>& wider);
// The per-line options of addLine: entry indices, depths, masks and timing.
customSequenceInfo translateLineOptions(const ravoTransmitParams& transmit,
                                        const ravoReceiveParams& receive);

// The value of a one-byte flag of a client record: any non-zero byte is
// true. Read as a byte so that a client that sets it from a plain integer
// is understood too.
bool flagSet(const bool& flag);

}  // namespace vrk::sdk
