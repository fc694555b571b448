#pragma once
// The sensor core shown in the window: the window's side of SensorEvents and
// SensorInputs (sensor/events.h), over the shell and the three tabs.
//
// Events are handed to the UI thread in order; once the window is gone they
// do nothing (the core meets its own end through the link, which is shut
// down before the window's bridge closes). Inputs are read on the UI thread
// in one hand-off each; once the window is gone they return nullopt.

#include <string>
#include <vector>

#include "sensor/events.h"
#include "ui/shell/app.h"
#include "ui/shell/search.h"

namespace vm {

class SensorWindow final : public SensorEvents, public SensorInputs {
public:
    explicit SensorWindow(App& app) : app_(app) {}

    void indicator(Indicator state) override;
    void reading(const Reading& r) override;
    void reported(const StatusFields& fields) override;
    void reported(const ConfigBlock& block) override;
    void self_generation_cleared() override;
    void address_entry_reset(const std::string& text) override;
    void line_speed(const std::string& baud) override;
    void write_not_kept(const std::string& message) override;
    void searching() override;
    void search_ended() override;
    void sensor_found(SensorKind kind, const std::string& port) override;
    void linked() override;
    void link_lost() override;
    void no_port_found(const PortScan& scan) override;
    void port_list(const std::vector<std::string>& ports) override;
    void restore_progress(double percent) override;
    void restore_incomplete(const RestoreBreak& at) override;

    std::optional<SearchChoice> search_choice(int fallback_speed) override;
    std::optional<bool> frequency_output() override;
    std::optional<std::string> filter_level() override;
    std::optional<AddressedForm> addressed_form() override;
    std::optional<DigitalForm> digital_form() override;
    std::optional<AnalogForm> analog_form() override;
    std::optional<std::string> address_entry() override;
    std::optional<std::string> point_text(PointField field) override;

private:
    App& app_;
};

// The title of the message box after a search that found no port; its text
// is no_port_message (sensor/port_remedy.h), shown only when not empty.
inline constexpr const char* kNoPortTitle = "Ошибка";
// The title of the message box that tells of a write the sensor did not keep.
inline constexpr const char* kWriteNotKeptTitle = "Ошибка";

// Shows app.core in the window: a SensorWindow as its events and inputs, and
// ::vm::FindCom, the find button's command. UI thread, at start-up, before
// any search.
void show_sensor_in_window(App& app);

// Sets the level bar from a level readout (addressed kind, scaled by
// addressed_level_bar with the form's frequency output) or a percentage.
// The poll tells its bar already scaled; this is for the empty bar of a lost
// link. Any thread; throws UiClosed once the window is gone.
void ProgressBar(App& app, double level);

// What the window shows of a lost link: state 1, find button idle again,
// bar empty, readouts "0". Any thread; throws UiClosed once the window is gone.
void show_link_lost(App& app);

}  // namespace vm
