#pragma once
// The two small interfaces between the sensor core and whoever shows it.
//
// SensorEvents: what the core pushes, from any of its threads (a search on
// the thread that started it, the worker, the firmware thread). Each call
// hands its values over and returns; a window shows them in order. Once the
// window is gone an event does nothing: the core learns that the program is
// ending from its own link (every scope is over), never from an exception.
//
// SensorInputs: what the core pulls between exchanges, never while holding
// the port, so the window may wait for the port without a deadlock. Each
// read returns nullopt when there is nobody left to ask (the window is
// gone); the core then stops as it does when its link ends.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/addressed.h"
#include "protocol/block.h"
#include "sensor/calibration_points.h"
#include "sensor/forms.h"
#include "sensor/port_scan.h"
#include "sensor/sensor_state.h"

namespace vm {

// The states of the status indicator, numbered 1..14 in the order the
// window's table gives their texts and colours.
enum class Indicator {
    NotConnected = 1,   // "нет подключения"
    Connected,          // "Подключен"
    SettingsApplied,    // "Параметры установлены"
    InvalidParameter,   // "Некорректный параметр"
    Stabilising,        // "Cтабилизация"
    Stabilised,         // "Стабилизирован"
    ReconnectDevice,    // "Переподключите устройство"
    Wait,               // "Ожидайте"
    Error,              // "Ошибка"
    ConnectDevice,      // "Подключите устройство"
    DisconnectDevice,   // "Отключите устройство"
    WrongPassword,      // "Некорректный пароль"
    NoPorts,            // "Нет доступных COM портов"
    AddressChanging,    // "Смена сетевого адреса"
};

// What a poll read, for the readouts and the level bar; only the values
// present change.
struct Reading {
    std::optional<int> temperature;     // degrees Celsius
    std::optional<std::string> level;   // the level readout's text
    std::optional<double> bar;          // the level bar: 0 empty, 100 full (not clamped)
    std::optional<std::uint32_t> count; // CNT
};

// Where a firmware restore's transfer stopped short of the image: the
// record the bootloader refused (or left unanswered), or the record at which
// the port failed. Records count from 1.
struct RestoreBreak {
    enum class Cause { Refused, PortFailed };
    Cause cause = Cause::Refused;
    std::size_t record = 0;
    std::size_t records = 0;  // in the image
};

class SensorEvents {
public:
    virtual ~SensorEvents() = default;

    // The indicator shows `state`.
    virtual void indicator(Indicator state) = 0;

    // A poll's reading; shown in the order temperature, level, bar, count.
    virtual void reading(const Reading& r) = 0;
    // The values a reply reported, for the form's one refill after a search
    // or a write: an addressed sensor's status fields, or a block sensor's
    // block 2. The whole refill is one change of the form.
    virtual void reported(const StatusFields& fields) = 0;
    virtual void reported(const ConfigBlock& block) = 0;

    // What a settings write changes in the form and the panel: the
    // self-generation box cleared (frequency output wins over it), the
    // address entry put back to the address kept, the line speed the sensor
    // was told to use.
    virtual void self_generation_cleared() = 0;
    virtual void address_entry_reset(const std::string& text) = 0;
    virtual void line_speed(const std::string& baud) = 0;
    // The poll that refilled the form after a write found values the sensor
    // did not keep; `message` names each field, the value written and the
    // value held (readback_message).
    virtual void write_not_kept(const std::string& message) = 0;

    // A search began: the find button is greyed while it runs.
    virtual void searching() = 0;
    // A search ended with no link made and the indicator left as it was.
    virtual void search_ended() = 0;
    // A sensor of `kind` answered on `port`: the form is laid out for that
    // kind and the port's name shown, before the search's first poll.
    virtual void sensor_found(SensorKind kind, const std::string& port) = 0;
    // The link is made (state 2); its worker starts next.
    virtual void linked() = 0;
    // The link ended: state 1, the find button usable again, the bar empty,
    // the readouts back to "0".
    virtual void link_lost() = 0;
    // No port could be opened; `scan` names the ports refused or held.
    virtual void no_port_found(const PortScan& scan) = 0;
    // The port list after a refresh: the ports found, or the single entry "Non COM".
    virtual void port_list(const std::vector<std::string>& ports) = 0;
    // A firmware restore's transfer: `percent` of the records sent and
    // answered (a refused record counts), shown on the level bar.
    virtual void restore_progress(double percent) = 0;
    // A firmware restore's transfer stopped short of the image, told after
    // state 9 (and after the closing poll and search of a refused record):
    // the sensor holds part of an image and needs a new restore to work.
    virtual void restore_incomplete(const RestoreBreak& at) = 0;
};

// What a search takes from the window: the one port to try (empty: every
// port found), the line speed to open it at, and whether a digital sensor
// it finds gets the block promotion (block 3 copied into block 2), as the
// window's search always does. Without it the search sends only frames that
// read, for a caller that must leave the sensor as it was. A caller that
// knows the sensor's kind may leave out the probe of the other kinds: the
// block kinds' ReadBlock 0, which an addressed sensor leaves unanswered for
// the whole read time-out, or the address probe. The window asks both.
struct SearchChoice {
    std::string port;
    int speed = 0;
    bool promote = true;
    bool askBlocks = true;   // ReadBlock 0: a digital or analogue sensor
    bool askAddress = true;  // the address probe (at 19200 only): an addressed sensor
};

class SensorInputs {
public:
    virtual ~SensorInputs() = default;

    // The search's choice; `fallback_speed` when the speed list holds no number.
    virtual std::optional<SearchChoice> search_choice(int fallback_speed) = 0;
    // Whether the form's frequency output is chosen.
    virtual std::optional<bool> frequency_output() = 0;
    // The filter level chosen in the form, as its list text.
    virtual std::optional<std::string> filter_level() = 0;
    // The settings form of each kind, as typed.
    virtual std::optional<AddressedForm> addressed_form() = 0;
    virtual std::optional<DigitalForm> digital_form() = 0;
    virtual std::optional<AnalogForm> analog_form() = 0;
    // The network address entry as typed at this moment.
    virtual std::optional<std::string> address_entry() = 0;
    // A calibration point's field as typed.
    virtual std::optional<std::string> point_text(PointField field) = 0;
};

// Events that go nowhere and inputs that find nobody to ask: a core not
// (or no longer) shown by anyone.
class NoWindow final : public SensorEvents, public SensorInputs {
public:
    void indicator(Indicator) override {}
    void reading(const Reading&) override {}
    void reported(const StatusFields&) override {}
    void reported(const ConfigBlock&) override {}
    void self_generation_cleared() override {}
    void address_entry_reset(const std::string&) override {}
    void line_speed(const std::string&) override {}
    void write_not_kept(const std::string&) override {}
    void searching() override {}
    void search_ended() override {}
    void sensor_found(SensorKind, const std::string&) override {}
    void linked() override {}
    void link_lost() override {}
    void no_port_found(const PortScan&) override {}
    void port_list(const std::vector<std::string>&) override {}
    void restore_progress(double) override {}
    void restore_incomplete(const RestoreBreak&) override {}

    std::optional<SearchChoice> search_choice(int) override { return std::nullopt; }
    std::optional<bool> frequency_output() override { return std::nullopt; }
    std::optional<std::string> filter_level() override { return std::nullopt; }
    std::optional<AddressedForm> addressed_form() override { return std::nullopt; }
    std::optional<DigitalForm> digital_form() override { return std::nullopt; }
    std::optional<AnalogForm> analog_form() override { return std::nullopt; }
    std::optional<std::string> address_entry() override { return std::nullopt; }
    std::optional<std::string> point_text(PointField) override { return std::nullopt; }
};

}  // namespace vm
