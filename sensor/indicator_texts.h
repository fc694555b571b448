#pragma once
// The status indicator's texts, one per state, as the window's label shows
// them (\n is the label's line break). velmora-cli names a reading's state
// with the same words.

#include "sensor/events.h"

namespace vm {

// The text of `state`; empty for a value outside the fourteen states.
const char* indicator_text(Indicator state);

}  // namespace vm
