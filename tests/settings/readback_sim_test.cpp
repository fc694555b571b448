// Reading a write back against the simulated sensors: the settings write of
// each kind and the calibration commands run as the worker runs them (the
// form to be refilled, then the task), on the test thread with pauses noted
// instead of waited; the poll that follows refills the form and, where the
// sensor does not hold what was written, shows the error box that says so.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ui/calibration/calibration_names.h"
#include "link/calibration_commands.h"
#include "link/install_task.h"
#include "link/status_poll.h"
#include "link/worker.h"
#include "protocol/addressed.h"
#include "protocol/block.h"
#include "protocol/crc.h"
#include "ui/settings/form_names.h"
#include "support/message_box.h"
#include "support/simulated_sensor.h"

namespace vm::test {
namespace {

constexpr std::uint32_t kCount = 54321;  // the sensor's present count

// An analogue sensor: voltage output 5.0..15.0 V, 100..1500 Hz, filter medium.
ConfigBlock analog_start() {
    ConfigBlock b;
    b.set_byte(4, 0xFF);
    b.set_byte(5, 0x07);
    b.set_filterCode(20);
    b.set_emptyCount(1000);
    b.set_fullCount(30000);
    b.set_outputType(10);
    b.set_minVoltageRaw(1024);
    b.set_maxVoltageRaw(3071);
    b.set_minFrequency(100);
    b.set_maxFrequency(1500);
    const std::uint16_t crc = content_crc16(b);
    b.set_byte(66, static_cast<std::uint8_t>(crc & 0xFF));
    b.set_byte(67, static_cast<std::uint8_t>(crc >> 8));
    return b;
}

class ReadbackOnSensor : public SimulatedSensor {
public:
    // A form variable, for the cases' edits.
    void set(const char* name, const std::string& value) { tcl().set_var(name, value); }
    void set(const char* name, int value) { tcl().set_var(name, value); }

protected:

    // A sensor of `kind` counting kCount, with `fault` on ("" for none),
    // attached and polled once, so the form holds its values and the
    // poll before a capture has its count.
    void linked_sensor(SensorKind kind, const std::string& fault) {
        sim::Options o;
        std::uint8_t address = 1;
        switch (kind) {
            case SensorKind::BlockDigital:
                o = sensor(sim::Kind::Digital);
                o.address = address = 3;
                o.blocks[2] = o.blocks[3] = digital_start().bytes();
                break;
            case SensorKind::BlockAnalog:
                o = sensor(sim::Kind::Analogue);
                o.blocks[2] = o.blocks[3] = analog_start().bytes();
                address = 0xFF;
                break;
            default: o = sensor(sim::Kind::Addressed); break;
        }
        o.live.cnt = kCount;
        start(o);
        if (!fault.empty()) {
            std::string error;
            ASSERT_TRUE(sim->inject(fault, &error)) << error;
        }
        attach(kind, address);
        app->st.Set = 0;
        ASSERT_EQ(poll_status(app->core, LinkScope::until_shutdown()), PollEnd::Kept);
    }

    // Runs `write` as the worker runs a task, then the poll that reads it
    // back; what the error box said, or "" when none came.
    std::string write_then_poll(Task task, const std::function<TaskEnd()>& write) {
        TaskEnd ended = TaskEnd::Stopped;
        app->core.task_table[task] = [&](const LinkScope&) { ended = write(); };
        MessageBoxReader box(tcl());
        task_processor(app->core, task, LinkScope::until_shutdown());
        EXPECT_EQ(ended, TaskEnd::Done);
        EXPECT_EQ(poll_status(app->core, LinkScope::until_shutdown()), PollEnd::Kept);
        EXPECT_LE(box.shown, 1);
        if (box.shown == 0) return "";
        EXPECT_EQ(box.title, "Ошибка");
        return box.message;
    }

    std::string install_then_poll() {
        return write_then_poll(Task::Install, [this] { return F2(app->core, instant_link()); });
    }

    std::string calibrate_then_poll(CalibrationCommand c) {
        return write_then_poll(Task::calibrate(c), [this, c] { return run_calibration(app->core, c, instant_link()); });
    }
};

struct SettingsCase {
    const char* name;
    SensorKind kind;
    const char* fault;
    std::function<void(ReadbackOnSensor&)> form;  // the edits typed before "Установить"
    std::vector<std::string> lines;               // the box's lines after its first; none: no box
};

TEST_F(ReadbackOnSensor, SettingsWriteNotKeptShowsEachFieldWrittenAndHeld) {
    const auto addressed = [](ReadbackOnSensor& t) { t.set(form::varS, kFilterMinimum); };
    const auto digital = [](ReadbackOnSensor& t) {
        t.set(form::varS, kFilterMinimum);
        t.set(form::varMaxD, "2000");
    };
    // Readings of 5..5 fail their check: the pair is written as the sensor holds it.
    const auto digitalTakenOver = [](ReadbackOnSensor& t) {
        t.set(form::varMinD, "5");
        t.set(form::varMaxD, "5");
    };
    const auto analog = [](ReadbackOnSensor& t) {
        t.set(form::varS, kFilterMinimum);
        t.set(form::varMinD, "0");
        t.set(form::varMaxD, "20");
    };
    // 21 V is above the range: both voltages are written as the sensor holds them.
    const auto analogTakenOver = [](ReadbackOnSensor& t) {
        t.set(form::varMinD, "0");
        t.set(form::varMaxD, "21");
    };
    const SettingsCase cases[] = {
        {"addressed, kept", SensorKind::Addressed, "", addressed, {}},
        {"addressed, not kept", SensorKind::Addressed, "keep_values", addressed,
         {"Фильтрация: записано Минимальная, в датчике Средняя"}},
        {"digital, kept", SensorKind::BlockDigital, "", digital, {}},
        {"digital, not kept", SensorKind::BlockDigital, "keep_values", digital,
         {"Фильтрация: записано Минимальная, в датчике Средняя",
          "Максимальное показание: записано 2000, в датчике 3000"}},
        {"digital, checks took the readings over", SensorKind::BlockDigital, "keep_values", digitalTakenOver, {}},
        {"analogue, kept", SensorKind::BlockAnalog, "", analog, {}},
        {"analogue, not kept", SensorKind::BlockAnalog, "keep_values", analog,
         {"Фильтрация: записано Минимальная, в датчике Средняя",
          "Минимальное показание (Аналоговый): записано 0.0, в датчике 5.0",
          "Максимальное показание (Аналоговый): записано 20.0, в датчике 15.0"}},
        {"analogue, checks took the voltages over", SensorKind::BlockAnalog, "keep_values", analogTakenOver, {}},
    };
    for (const SettingsCase& c : cases) {
        SCOPED_TRACE(c.name);
        linked_sensor(c.kind, c.fault);
        c.form(*this);
        std::string expected;
        if (!c.lines.empty()) expected = "Датчик не принял записанные значения:";
        for (const std::string& line : c.lines) expected += "\n" + line;
        EXPECT_EQ(install_then_poll(), expected);
        EXPECT_TRUE(app->link.connected());
    }
}

struct PointCase {
    const char* name;
    SensorKind kind;
    const char* fault;
    CalibrationCommand op;
    std::string message;  // empty: no box
};

TEST_F(ReadbackOnSensor, CalibrationPointNotTakenShowsThePointWrittenAndHeld) {
    const std::string head = "Датчик не принял записанные значения:\n";
    const PointCase cases[] = {
        {"capture kept", SensorKind::Addressed, "", CalibrationCommand::CaptureFull, ""},
        {"capture never answered", SensorKind::Addressed, "silence@CaptureFull", CalibrationCommand::CaptureFull,
         head + "Полный: записано текущий счёт 54321, в датчике 30000"},
        {"forced point kept", SensorKind::Addressed, "", CalibrationCommand::ForceEmpty, ""},
        {"forced point never answered", SensorKind::Addressed, "silence@ForceEmpty", CalibrationCommand::ForceEmpty,
         head + "Пустой: записано 500, в датчике 1000"},
        // Its point goes into block 3, which the poll never reads: nothing to compare.
        {"digital capture", SensorKind::BlockDigital, "", CalibrationCommand::CaptureEmpty, ""},
        {"analogue capture kept", SensorKind::BlockAnalog, "", CalibrationCommand::CaptureFull, ""},
        {"analogue forced point kept", SensorKind::BlockAnalog, "", CalibrationCommand::ForceEmpty, ""},
        {"analogue capture not kept", SensorKind::BlockAnalog, "keep_values", CalibrationCommand::CaptureFull,
         head + "Полный: записано текущий счёт 54321, в датчике 30000"},
    };
    for (const PointCase& c : cases) {
        SCOPED_TRACE(c.name);
        linked_sensor(c.kind, c.fault);
        tcl().set_var(kValueF, "70000");
        tcl().set_var(kValueE, "500");
        EXPECT_EQ(calibrate_then_poll(c.op), c.message);
        EXPECT_TRUE(app->link.connected());
    }
}

// A link lost before the read-back tells nothing; the next link starts with
// nothing to read back.
TEST_F(ReadbackOnSensor, LinkLostBeforeTheReadBackShowsNoMessage) {
    linked_sensor(SensorKind::Addressed, "keep_values");
    set(form::varS, kFilterMinimum);
    MessageBoxReader box(tcl());
    app->core.task_table[Task::Install] = [this](const LinkScope&) { F2(app->core, instant_link()); };
    task_processor(app->core, Task::Install, LinkScope::until_shutdown());
    lose_link(app->core);
    EXPECT_EQ(text(".textConnect"), kLost);
    attach(SensorKind::Addressed, 1);
    EXPECT_EQ(poll_status(app->core, LinkScope::until_shutdown()), PollEnd::Kept);
    EXPECT_EQ(box.shown, 0);
}

}  // namespace
}  // namespace vm::test
