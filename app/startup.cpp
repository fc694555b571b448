#include "app/startup.h"


#include "ui/shell/main_window.h"
#include "ui/window/sensor_window.h"
#include "ui/calibration/calibration_tab.h"
#include "ui/calibration/tank_table.h"
#include "link/discovery.h"
#include "platform/diagnostics.h"
#include "platform/serial_port.h"
#include "platform/settings.h"
#include "protocol/crc.h"
#include "resources/built_in_firmware.h"
#include "ui/service/service_tab.h"
#include "ui/settings/settings_tab.h"

namespace vm {

namespace {

// Serial defaults applied just before the event loop starts.
constexpr int com_speed = 19200;
constexpr std::chrono::milliseconds t_out{1000};

void apply_serial_defaults(App& app) {
    app.link.with_port(LinkScope::until_shutdown(), [](LinkSession& port) {
        port.set_timeout(t_out);
        return port.set_speed(com_speed);
    });
}

}  // namespace

std::unique_ptr<App> create_app() {
    auto app = std::make_unique<App>();
    app->settings = load_settings();
    if (const FirmwareImage* image = built_in_firmware()) app->built_in_firmware = *image;
    build_crc16_table();
    app->tcl = std::make_unique<Tcl>();
    app->ui = std::make_unique<UiBridge>();
    return app;
}

void build_program(App& app) {
    build_main_window(app);
    build_settings_tab(app);
    build_calibration_tab(app);
    build_tank_table_tab(app);
    build_service_tab(app);
    show_sensor_in_window(app);
    apply_serial_defaults(app);
}

void run_event_loop(App&) {
    while (main_window_exists()) Tcl_DoOneEvent(0);
}

void shutdown(App& app) {
    app.link.shut_down();
    app.ui->close();
    // Closing is safe from any thread and cuts a read in progress short, so
    // the end of the program never waits for an exchange to finish.
    app.link.close_at_once();
}

int run_program() {
    std::unique_ptr<App> app;
    try {
        app = create_app();
    } catch (const TclError& e) {
        diagnostic_line(e.what());
        return 1;
    }
    build_program(*app);
    run_event_loop(*app);
    shutdown(*app);
    // Workers may still be finishing a pass; they find the bridge closed and
    // end. The process ends without waiting for them, so the state stays.
    app.release();
    return 0;
}

}  // namespace vm
