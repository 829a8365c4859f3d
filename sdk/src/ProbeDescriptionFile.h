#pragma once

#include <vrk_utils/QelProbe.h>

namespace vrk::sdk {

// Reads the description of probe `probeId` from the probe description file
// at `path` ("probes.xml" of the settings directory) into `probe`.
//
// The first "probe" element whose "id" attribute is the probe id supplies
// the name, the array type and the geom, freq, limits and motor figures.
// Fields the element does not give keep what `probe` held before, so a caller
// that wants a probe described by the file alone passes a cleared record.
// Returns false, leaving `probe` untouched, when the file cannot be read or
// parsed, holds no such probe, or gives motor steps that no motor memory
// holds (vrk::driver::motorStepsUsable). Prints nothing.
bool readProbeDescription(int probeId, const char* path, QelProbe* probe);

}  // namespace vrk::sdk
