#pragma once
// The running program: shared state, the interpreter with its window, the UI
// bridge and the worker's task table.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "link/sensor_core.h"
#include "platform/settings.h"
#include "ui/tk/tcl.h"
#include "ui/tk/ui_bridge.h"
#include "resources/firmware_image.h"

namespace vm {

class SensorWindow;

struct App {
    // The sensor core; the six names below are its fields under the names
    // the window's code uses.
    SensorCore core;
    Link& link = core.link;
    AppState& st = core.st;
    std::chrono::milliseconds& poll_pause = core.poll_pause;
    PortProbe& port_probe = core.port_probe;
    Settings& settings = core.settings;
    std::map<Task, std::function<void(const LinkScope&)>>& task_table = core.task_table;
    // The core shown in the window (ui/window/sensor_window.h), once it is built.
    std::shared_ptr<SensorWindow> window;
    std::unique_ptr<Tcl> tcl;     // UI thread only
    std::unique_ptr<UiBridge> ui;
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
