#include "ui/service/firmware_restore.h"

#include <optional>
#include <string>
#include <utility>

#include "platform/diagnostics.h"
#include "resources/firmware_image.h"
#include "ui/service/service_names.h"
#include "ui/shell/status.h"
#include "ui/tk/tcl.h"

namespace vm {

namespace {

void diagnostic(const std::string& line) { diagnostic_line("restore: " + line); }

// The image of this restore: the one built in, or else the technician's
// choice. While the technician chooses and confirms, the label holds no
// state of an earlier attempt (a wrong password's): no sensor is linked, and
// nothing is sent yet.
std::optional<FirmwareImage> restore_image(App& app, const std::string& port) {
    if (app.built_in_firmware) return app.built_in_firmware;
    if (!app.choose_firmware) return std::nullopt;
    infwin(app, Indicator::NotConnected);
    return app.choose_firmware(port);
}

}  // namespace

void restore_button(App& app) {
    if (app.link.restoring()) return;
    Tcl& tcl = *app.tcl;
    const std::string port = tcl.get_var(service::comFWUP);
    const std::string typed = tcl.run({kPasswordEntry, "get"});
    if (passok(app.core, port, typed) != RestoreStart::Begun) return;
    std::optional<FirmwareImage> image = restore_image(app, port);
    if (!image || !main_window_exists() || app.link.shutting_down() || app.ui->closed()) {
        diagnostic(image ? "the window closed before the restore began" : "no image chosen; nothing was sent");
        release_restore(app.core);
        return;
    }
    diagnostic("image " + firmware_checksum(*image) + " for " + port);
    start_restore(app.core, frame_firmware_records(*image));
}

std::string restore_incomplete_text(const RestoreBreak& at) {
    const std::string which = std::to_string(at.record) + " из " + std::to_string(at.records);
    const std::string what = at.cause == RestoreBreak::Cause::Refused
                                 ? "загрузчик датчика отклонил запись " + which
                                 : "связь через порт прервалась на записи " + which;
    return "Восстановление ПО не завершено: " + what +
           ".\n\nПрошивка в датчике записана не полностью: датчик не будет работать, пока ПО не восстановлено "
           "заново.";
}

}  // namespace vm
