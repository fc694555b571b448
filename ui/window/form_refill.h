#pragma once
// The window's one refill from what the sensor reports: the settings form, the
// left panel's captions and the calibration points, all in one UI event, so
// nothing in between sees half of it.
//
// Callable from any thread; throws UiClosed once the window is gone.

#include "protocol/addressed.h"
#include "protocol/block.h"
#include "protocol/bytes.h"
#include "ui/shell/app.h"

namespace vm {

// Fills the form and the calibration points from an accepted reply: the
// status reply of an addressed sensor or the block-2 image of a block sensor,
// read for the current sensor kind; nothing for NoSensor.
void fill_form_from_reply(App& app, const Bytes& reply);
// The same from a reply the poll has already read: the fields of an addressed
// status reply, or a block sensor's block 2. A value that does not fit the
// current sensor kind changes nothing.
void fill_form_from_status(App& app, const StatusFields& fields);
void fill_form_from_block(App& app, const ConfigBlock& block);

// The refill from an accepted reply under its established name.
inline void establishParameter(App& app, const Bytes& answerB) { fill_form_from_reply(app, answerB); }

}  // namespace vm
