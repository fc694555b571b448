/*
 * Turns link states and readings into widget changes, each handed to the UI thread through on_ui.
 * Values from the shared state are read before the hand-over, widget values inside it. Nondata
 * passes the disconnect to the link core, while show_link_lost resets what the window displays.
 */
#include "app/status.h"

#include <iterator>

#include "app/left_panel.h"
#include "link/sensor_core.h"
#include "sensor/level_bar.h"
#include "settings/settings_form.h"

namespace vm {

namespace {

struct StatusState {
    // These point at string literals, so a copied entry stays valid however late the UI thread
    // uses it.
    const char* text;
    const char* foreground;
    const char* background;
};

// The states in the order of Indicator. State 5 starts with a Latin C; state 6 with a Cyrillic Es.
const StatusState kStates[] = {
    {"нет подключения", "black", "white"},
    {"Подключен", "WHITE", "GREEN"},
    {"Параметры\nустановлены", "WHITE", "#3c58ea"},
    {"Некорректный\nпараметр", "WHITE", "#3c58ea"},
    {"Cтабилизация", "WHITE", "#ff6f18"},
    {"Стабилизирован", "WHITE", "GREEN"},
    {"Переподключите\nустройство", "WHITE", "#ff6f18"},
    {"Ожидайте", "WHITE", "#3c58ea"},
    {"Ошибка", "WHITE", "#ff3c00"},
    {"Подключите\nустройство", "WHITE", "#3c58ea"},
    {"Отключите\nустройство", "WHITE", "#3c58ea"},
    {"Некорректный\nпароль", "WHITE", "#3c58ea"},
    {"Нет доступных\nCOM портов", "WHITE", "#ff3c00"},
    {"Смена сетевого\nадреса", "WHITE", "#3c58ea"},
};

}  // namespace

void infwin(App& app, Indicator state) {
    const int type = static_cast<int>(state);
    // Indicator counts from 1 and the table from 0: Stabilised is 6 and reads kStates[5], while 0
    // or 15 would leave the label as it was.
    if (type < 1 || type > static_cast<int>(std::size(kStates))) return;
    const StatusState s = kStates[type - 1];
    try {
        // Captured by value, because a posted call can run after this function has returned.
        app.on_ui([s](Tcl& tcl) {
            tcl.configure(".textConnect",
                          {{"-text", s.text}, {"-foreground", s.foreground}, {"-background", s.background}});
        });
    } catch (const UiClosed&) {
        // The window is gone: let go of the port and end the asking thread.
        app.link.close_at_once();
        throw;
    }
}

void ProgressBar(App& app, double level) {
    const SensorKind kind = app.st.kind();
    const int range = app.st.progressbar_Diapazon.load();
    app.on_ui([kind, range, level](Tcl& tcl) {
        // Only the addressed kind is scaled by range and output choice; other kinds pass level
        // through as a percentage.
        const double value =
            kind == SensorKind::Addressed ? addressed_level_bar(level, frequency_output_chosen(tcl), range) : level;
        show_level_bar(tcl, value);
    });
}

void set_find_button_idle(App& app) {
    app.on_ui([](Tcl& tcl) {
        tcl.configure(".btnFindCom", {{"-background", kIdleFindButton}, {"-activebackground", kActiveBackground}});
    });
}

void set_find_button_greyed(App& app) {
    app.on_ui([](Tcl& tcl) {
        // Both colours match, so the button doesn't light up under the pointer; its enabled state
        // is not changed here.
        tcl.configure(".btnFindCom", {{"-background", kGreyed}, {"-activebackground", kGreyed}});
    });
}

void Nondata(App& app) { lose_link(app.core); }

void show_link_lost(App& app) {
    // Comes first because, with the window gone, it closes the port and throws, skipping the
    // remaining steps.
    infwin(app, Indicator::NotConnected);
    set_find_button_idle(app);
    ProgressBar(app, 0);
    clear_readouts(app);
}

}  // namespace vm
