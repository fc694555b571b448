#pragma once
// Choosing the image of a restore when the program carries none: Tk's
// open-file dialog, the chosen file read and checked whole by the image
// reader, an error box for a file that does not fit and a confirmation box
// for one that does. Nothing here touches the port: the restore starts only
// with the image this gives.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "ui/shell/app.h"
#include "resources/firmware_image.h"

namespace vm {

// The dialog's words.
inline constexpr const char* kFirmwareDialogTitle = "Выберите файл прошивки";
inline constexpr const char* kFirmwareHexFiles = "Файлы прошивки Intel HEX";
inline constexpr const char* kFirmwareAllFiles = "Все файлы";
// Title of the error and confirmation boxes.
inline constexpr const char* kRestoreBoxTitle = "Восстановление ПО";

// The error box's text for a file that cannot be used: the file as the
// dialog named it, the line at fault (0: none, the whole file) and why.
std::string firmware_refusal_text(const std::string& file, std::size_t line, const std::string& why);

// The confirmation box's text: the file, its size in bytes, the image's
// short checksum and the port the restore will write to.
std::string firmware_confirmation_text(const std::string& file, std::size_t size, const FirmwareImage& image,
                                       const std::string& port);

// The chooser the Service tab gives App::choose_firmware: asks with the
// dialog (in the folder chosen last in this run), reads and checks the file,
// shows the error box or asks for confirmation. The image once the
// technician confirmed it; nullopt for a cancelled dialog, a file that does
// not fit, or "Нет". UI thread.
std::function<std::optional<FirmwareImage>(const std::string& port)> firmware_file_chooser(App& app);

}  // namespace vm
