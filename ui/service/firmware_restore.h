#pragma once
// The "Восстановить ПО" button: the window's side of a firmware restore. It
// reads the chosen port and the typed password, lets the sensor core check
// them (link/firmware_restore.h), settles the image (the one built into the
// program, or else the one App::choose_firmware gives) and hands the core
// its records. The conversation with the bootloader is the core's; the
// window shows what it tells (the indicator, the bar through
// SensorWindow::restore_progress).

#include <string>

#include "ui/shell/app.h"
#include "link/firmware_restore.h"

namespace vm {

// "Восстановить ПО", on the UI thread. Nothing while a restore runs; the
// core's checks (check_restore_start) with the port list's choice and the
// password entry's text. Once they pass, the image: the built-in one, or
// else App::choose_firmware is asked (meanwhile the restore holds the link,
// so a search or a list refresh does nothing); no image, or a window closed
// meanwhile, gives the link back with nothing sent. With an image, the core
// starts the firmware thread with its records.
void restore_button(App& app);

// The error box of a restore whose transfer stopped short of the image
// (SensorWindow::restore_incomplete): the record refused or the record at
// which the port failed, k of N, and that the sensor needs a new restore.
inline constexpr const char* kRestoreIncompleteTitle = "Ошибка";
std::string restore_incomplete_text(const RestoreBreak& at);

}  // namespace vm
