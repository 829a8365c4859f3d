#pragma once

#include <vrk_seq/DynamicReceptionFunction.h>
#include <vrk_seq/GainTable.h>

namespace vrk::seq {

// The Doppler and colour modes join their gain entries: a curve that leads
// from one kind of line to the next ends at the level the next one starts
// at. An entry that is missing or empty starts at 0 and takes no end.
inline int analogCurveStart(GainTable& gains, int entry) {
    const DynamicReceptionFunction* curve = gains.getAnalogTGC(entry);
    return curve != nullptr ? curve->GetValue(0) : 0;
}

inline void setAnalogCurveEnd(GainTable& gains, int entry, int value) {
    DynamicReceptionFunction* curve = gains.getAnalogTGC(entry);
    if (curve != nullptr && curve->GetSize() > 0) {
        curve->SetValue(curve->GetSize() - 1, value);
    }
}

}  // namespace vrk::seq
