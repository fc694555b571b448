#pragma once
// The running program: shared state, the interpreter with its window, the UI
// bridge and the worker's task table.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "sensor/sensor_state.h"
#include "link/link.h"
#include "platform/serial_port.h"
#include "platform/settings.h"
#include "ui/tk/tcl.h"
#include "ui/tk/ui_bridge.h"
#include "resources/firmware_image.h"

namespace vm {

struct App {
    // The port and the link's life: every exchange with a sensor goes through here.
    Link link{std::make_unique<SerialPort>()};
    AppState st;
    // Write-access code, device password and restore password of this run.
    Settings settings;
    std::unique_ptr<Tcl> tcl;     // UI thread only
    std::unique_ptr<UiBridge> ui;
    // Task to operation, filled at start-up by the parts that own them; each
    // runs for the link its worker serves.
    std::map<Task, std::function<void(const LinkScope&)>> task_table;
    // The worker's pause between polls; tests shorten it.
    std::chrono::milliseconds poll_pause{1000};
    // How a search's scan tries one port name (open and close at once); empty:
    // the real serial ports. Tests script the outcome here.
    std::function<PortStatus(const std::string&)> port_probe;
    // The firmware image built into the program: none unless the build was
    // configured with one (tests put one in). Without it a restore asks
    // choose_firmware.
    std::optional<FirmwareImage> built_in_firmware;
    // Asks the technician for the image to restore onto the named port: the
    // checked image, or nullopt when the restore is to send nothing. Supplied
    // by the Service tab (an open-file dialog); tests may script it. UI thread.
    std::function<std::optional<FirmwareImage>(const std::string& port)> choose_firmware;

    // Runs fn with the interpreter on the UI thread: at once when called
    // there, otherwise posted in order. Throws UiClosed once the window is gone.
    void on_ui(std::function<void(Tcl&)> fn);

    // Runs fn on the UI thread and returns its result; for reading widget
    // values from another thread. Throws UiClosed once the window is gone.
    template <class F>
    auto read_ui(F&& fn) -> std::invoke_result_t<F, Tcl&> {
        Tcl* t = tcl.get();
        return ui->call([t, &fn] { return fn(*t); });
    }
};

}  // namespace vm
