/*
 * Carries the sensor core's events to the widgets and reads the user's choices back for it. Events
 * pass through on_window and inputs through from_window, which turn UiClosed into no action or
 * nullopt. ProgressBar and show_link_lost stand outside these wrappers and let the exception
 * through. show_sensor_in_window ties the two sides together at start-up.
 */
#include "ui/window/sensor_window.h"

#include <optional>

#include "sensor/level_bar.h"
#include "sensor/port_remedy.h"
#include "ui/calibration/calibration_view.h"
#include "ui/service/firmware_restore.h"
#include "ui/service/service_view.h"
#include "ui/settings/settings_form.h"
#include "ui/settings/settings_tab.h"
#include "ui/shell/left_panel.h"
#include "ui/shell/status.h"
#include "ui/tk/message_box.h"
#include "ui/window/form_refill.h"

namespace vm {

namespace {

// Runs fn, which changes the window; once the window is gone it does nothing.
template <class F>
void on_window(F&& fn) {
    // Other exceptions still reach the caller. If fn makes several UI calls and the window closes
    // between them, the remaining ones are skipped.
    try {
        fn();
    } catch (const UiClosed&) {
    }
}

// Reads through fn; nullopt once the window is gone.
template <class F>
auto from_window(F&& fn) -> std::optional<decltype(fn())> {
    // A false or an empty string from fn is still a value, so the caller can tell an unset choice
    // from a closed window.
    try {
        return fn();
    } catch (const UiClosed&) {
        return std::nullopt;
    }
}

}  // namespace

void SensorWindow::indicator(Indicator state) {
    on_window([&] { infwin(app_, state); });
}

void SensorWindow::reading(const Reading& r) {
    // An absent field skips its call: a reading that holds only a level leads to show_level alone.
    on_window([&] {
        if (r.temperature) show_temperature(app_, *r.temperature);
        if (r.level) show_level(app_, *r.level);
        if (r.bar) show_level_bar(app_, *r.bar);
        if (r.count) show_count(app_, *r.count);
    });
}

// The kind is checked again inside the refill, so fields that arrive after the sensor has stopped
// being Addressed are dropped.
void SensorWindow::reported(const StatusFields& fields) {
    on_window([&] { fill_form_from_status(app_, fields); });
}

void SensorWindow::reported(const ConfigBlock& block) {
    on_window([&] { fill_form_from_block(app_, block); });
}

void SensorWindow::self_generation_cleared() {
    on_window([&] { clear_self_generation(app_); });
}

void SensorWindow::address_entry_reset(const std::string& text) {
    on_window([&] { set_address_entry(app_, text); });
}

void SensorWindow::line_speed(const std::string& baud) {
    on_window([&] { show_line_speed(app_, baud); });
}

void SensorWindow::write_not_kept(const std::string& message) {
    on_window([&] {
        // The job holds its own copy of the text and does not depend on the caller's string when
        // it runs.
        app_.on_ui([message](Tcl& tcl) {
            show_message_box(tcl, {"error", "ok", kWriteNotKeptTitle, message});
        });
    });
}

void SensorWindow::searching() {
    on_window([&] { set_find_button_greyed(app_); });
}

void SensorWindow::search_ended() {
    on_window([&] { set_find_button_idle(app_); });
}

void SensorWindow::sensor_found(SensorKind, const std::string& port) {
    // The layout follows the kind the core has just stored.
    on_window([&] {
        changeintrf(app_);
        show_port_name(app_, port);
    });
}

void SensorWindow::linked() { indicator(Indicator::Connected); }

void SensorWindow::link_lost() {
    on_window([&] { show_link_lost(app_); });
}

void SensorWindow::no_port_found(const PortScan& scan) {
    on_window([&] {
        set_find_button_idle(app_);
        infwin(app_, Indicator::NoPorts);
        // Why, when the reason is one the user can remedy.
        const std::string message = no_port_message(scan);
        if (!message.empty())
            app_.on_ui([message](Tcl& tcl) {
                show_message_box(tcl, {"error", "ok", kNoPortTitle, message});
            });
    });
}

void SensorWindow::port_list(const std::vector<std::string>& ports) {
    on_window([&] { set_port_choices(app_, ports); });
}

void SensorWindow::restore_progress(double percent) {
    // The percentage goes to the bar directly, not through ProgressBar, whose scaling for an
    // addressed sensor would alter it.
    on_window([&] { show_level_bar(app_, percent); });
}

void SensorWindow::restore_incomplete(const RestoreBreak& at) {
    on_window([&] {
        // The text is made on the calling thread, and the job captures it instead of the reference
        // to the break.
        app_.on_ui([text = restore_incomplete_text(at)](Tcl& tcl) {
            show_message_box(tcl, {"error", "ok", kRestoreIncompleteTitle, text});
        });
    });
}

std::optional<SearchChoice> SensorWindow::search_choice(int fallback_speed) {
    return from_window([&] {
        // Port and speed are read in one UI job, so both come from the same state of the form.
        return app_.read_ui([fallback_speed](Tcl& tcl) {
            return SearchChoice{chosen_search_port(tcl), chosen_line_speed(tcl, fallback_speed)};
        });
    });
}

std::optional<bool> SensorWindow::frequency_output() {
    return from_window([&] { return frequency_output_chosen(app_); });
}

std::optional<std::string> SensorWindow::filter_level() {
    return from_window([&] { return chosen_filter_level(app_); });
}

std::optional<AddressedForm> SensorWindow::addressed_form() {
    return from_window([&] { return read_addressed_form(app_); });
}

std::optional<DigitalForm> SensorWindow::digital_form() {
    return from_window([&] { return read_digital_form(app_); });
}

std::optional<AnalogForm> SensorWindow::analog_form() {
    return from_window([&] { return read_analog_form(app_); });
}

std::optional<std::string> SensorWindow::address_entry() {
    return from_window([&] { return read_address_entry(app_); });
}

std::optional<std::string> SensorWindow::point_text(PointField field) {
    return from_window([&] { return point_field_text(app_, field); });
}

void show_sensor_in_window(App& app) {
    // Stored in app first, so the object outlives this function; the core then gets it twice, once
    // as events and once as inputs. The command comes last, so a click finds the core already
    // joined to its window.
    app.window = std::make_shared<SensorWindow>(app);
    app.core.show_on(*app.window, *app.window);
    app.tcl->create_command("::vm::FindCom", [&app](const std::vector<std::string>&) { find_sensor(app); });
}

void ProgressBar(App& app, double level) {
    // Kind and range are taken on the calling thread and copied into the job. The frequency choice
    // lives in the form, so it is read inside the job.
    const SensorKind kind = app.st.kind();
    const int range = app.st.progressbar_Diapazon.load();
    app.on_ui([kind, range, level](Tcl& tcl) {
        // For a kind other than Addressed a level of 35 is drawn as 35, and the range plays no
        // part.
        const double value =
            kind == SensorKind::Addressed ? addressed_level_bar(level, frequency_output_chosen(tcl), range) : level;
        show_level_bar(tcl, value);
    });
}

void show_link_lost(App& app) {
    infwin(app, Indicator::NotConnected);
    set_find_button_idle(app);
    ProgressBar(app, 0);
    clear_readouts(app);
}

}  // namespace vm
