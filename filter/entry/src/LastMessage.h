#pragma once

// The text of the entry layer's last failure: at most 511 characters, empty
// until a failure is recorded and after every QZIE_Init. Process-wide and
// unguarded, like the rest of the layer.

// Records text, cut to 511 characters; null empties the record.
void QZIE_SetLastMessage(const char* text);
// The recorded text (empty when none); valid until the next change.
const char* QZIE_LastMessage();

namespace vrk::qzie {

// Records a printf-style text, cut to 511 characters.
[[gnu::format(printf, 1, 2)]] void setLastMessagef(const char* format, ...);

}  // namespace vrk::qzie
