// Reading a write back on the sensor core alone, against the simulated
// sensors: the settings write of each kind and the calibration commands run
// as the worker runs them (the form to be refilled, then the task), on the
// test thread with pauses noted instead of waited; the poll that follows
// reports the sensor's values and, where the sensor does not hold what was
// written, tells write_not_kept with the message that says so. The window's
// box for that message is tested with the window.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "link/calibration_commands.h"
#include "link/install_task.h"
#include "link/status_poll.h"
#include "link/worker.h"
#include "protocol/addressed.h"
#include "protocol/block.h"
#include "support/simulated_core.h"

namespace vm::test {
namespace {

using Names = std::vector<std::string>;

constexpr std::uint32_t kCount = 54321;  // the sensor's present count
constexpr const char* kNotKept = "write not kept: ";

// The forms as the poll before the write refills them from the sensors
// below: the addressed one from flags 80 and option 8A, the block ones from
// digital_start() and analog_start().
AddressedForm addressed_shown() {
    AddressedForm f;
    f.varD = 1;
    f.varS = kFilterMedium;
    f.valueIP = "1";
    return f;
}
DigitalForm digital_shown() { return DigitalForm{"3", 19200, kAutoGenNone, "5", kFilterMedium, "100", "3000"}; }
AnalogForm analog_shown() { return AnalogForm{kAnalogOutput, 0, "5.0", "15.0", kFilterMedium}; }

class ReadbackOnSensor : public SimulatedCore {
public:
    // A sensor of `kind` counting kCount, with `fault` on ("" for none),
    // attached and polled once, so the poll before a capture has its count;
    // the window's forms hold what that poll showed.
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
        window->addressed = addressed_shown();
        window->entry = "1";
        window->digital = digital_shown();
        window->analog = analog_shown();
        attach(kind, address);
        core->st.Set = 0;
        ASSERT_EQ(poll_status(*core, LinkScope::until_shutdown()), PollEnd::Kept);
    }

    // Runs `write` as the worker runs a task, then the poll that reads it
    // back; the message of write_not_kept, or "" when none was told.
    std::string write_then_poll(Task task, const std::function<TaskEnd()>& write) {
        TaskEnd ended = TaskEnd::Stopped;
        core->task_table[task] = [&](const LinkScope&) { ended = write(); };
        fresh_window();
        task_processor(*core, task, LinkScope::until_shutdown());
        EXPECT_EQ(ended, TaskEnd::Done);
        EXPECT_EQ(poll_status(*core, LinkScope::until_shutdown()), PollEnd::Kept);
        const Names notKept = told(kNotKept);
        EXPECT_LE(notKept.size(), 1u);
        return notKept.empty() ? "" : notKept.front().substr(std::string(kNotKept).size());
    }

    std::string install_then_poll() {
        return write_then_poll(Task::Install, [this] { return F2(*core, instant_link()); });
    }

    std::string calibrate_then_poll(CalibrationCommand c) {
        return write_then_poll(Task::calibrate(c), [this, c] { return run_calibration(*core, c, instant_link()); });
    }
};

struct SettingsCase {
    const char* name;
    SensorKind kind;
    const char* fault;
    std::function<void(testing::RecordingWindow&)> form;  // the edits typed before "Установить"
    std::vector<std::string> lines;                        // the message's lines after its first; none: no message
};

TEST_F(ReadbackOnSensor, SettingsWriteNotKeptNamesEachFieldWrittenAndHeld) {
    const auto addressed = [](testing::RecordingWindow& w) { w.addressed->varS = kFilterMinimum; };
    const auto digital = [](testing::RecordingWindow& w) {
        w.digital->varS = kFilterMinimum;
        w.digital->varMaxD = "2000";
    };
    // Readings of 5..5 fail their check: the pair is written as the sensor holds it.
    const auto digitalTakenOver = [](testing::RecordingWindow& w) {
        w.digital->varMinD = "5";
        w.digital->varMaxD = "5";
    };
    const auto analog = [](testing::RecordingWindow& w) {
        w.analog->varS = kFilterMinimum;
        w.analog->varMinD = "0";
        w.analog->varMaxD = "20";
    };
    // 21 V is above the range: both voltages are written as the sensor holds them.
    const auto analogTakenOver = [](testing::RecordingWindow& w) {
        w.analog->varMinD = "0";
        w.analog->varMaxD = "21";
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
        c.form(*window);
        std::string expected;
        if (!c.lines.empty()) expected = "Датчик не принял записанные значения:";
        for (const std::string& line : c.lines) expected += "\n" + line;
        EXPECT_EQ(install_then_poll(), expected);
        EXPECT_TRUE(core->link.connected());
    }
}

struct PointCase {
    const char* name;
    SensorKind kind;
    const char* fault;
    CalibrationCommand op;
    std::string message;  // empty: none
};

TEST_F(ReadbackOnSensor, CalibrationPointNotTakenNamesThePointWrittenAndHeld) {
    const std::string head = "Датчик не принял записанные значения:\n";
    const PointCase cases[] = {
        {"capture kept", SensorKind::Addressed, "", CalibrationCommand::CaptureFull, ""},
        {"capture never answered", SensorKind::Addressed, "silence@CaptureFull", CalibrationCommand::CaptureFull,
         head + "Полный: записано текущий счёт 54321, в датчике 30000"},
        {"forced point kept", SensorKind::Addressed, "", CalibrationCommand::ForceEmpty, ""},
        {"forced point never answered", SensorKind::Addressed, "silence@ForceEmpty", CalibrationCommand::ForceEmpty,
         head + "Пустой: записано 500, в датчике 1000"},
        // The block promotion puts its point into block 2, which the poll reads.
        {"digital capture kept", SensorKind::BlockDigital, "", CalibrationCommand::CaptureEmpty, ""},
        {"digital forced point kept", SensorKind::BlockDigital, "", CalibrationCommand::ForceFull, ""},
        {"digital capture not kept", SensorKind::BlockDigital, "keep_values", CalibrationCommand::CaptureEmpty,
         head + "Пустой: записано текущий счёт 54321, в датчике 1000"},
        {"digital forced point not kept", SensorKind::BlockDigital, "keep_values", CalibrationCommand::ForceFull,
         head + "Полный: записано 70000, в датчике 30000"},
        {"analogue capture kept", SensorKind::BlockAnalog, "", CalibrationCommand::CaptureFull, ""},
        {"analogue forced point kept", SensorKind::BlockAnalog, "", CalibrationCommand::ForceEmpty, ""},
        {"analogue capture not kept", SensorKind::BlockAnalog, "keep_values", CalibrationCommand::CaptureFull,
         head + "Полный: записано текущий счёт 54321, в датчике 30000"},
    };
    for (const PointCase& c : cases) {
        SCOPED_TRACE(c.name);
        window->full_point = "70000";
        window->empty_point = "500";
        linked_sensor(c.kind, c.fault);
        EXPECT_EQ(calibrate_then_poll(c.op), c.message);
        EXPECT_TRUE(core->link.connected());
    }
}

// A link lost before the read-back tells nothing; the next link starts with
// nothing to read back.
TEST_F(ReadbackOnSensor, LinkLostBeforeTheReadBackTellsNothing) {
    linked_sensor(SensorKind::Addressed, "keep_values");
    window->addressed->varS = kFilterMinimum;
    core->task_table[Task::Install] = [this](const LinkScope&) { F2(*core, instant_link()); };
    task_processor(*core, Task::Install, LinkScope::until_shutdown());
    lose_link(*core);
    EXPECT_EQ(window->told("link lost"), 1u);
    attach(SensorKind::Addressed, 1);
    EXPECT_EQ(poll_status(*core, LinkScope::until_shutdown()), PollEnd::Kept);
    EXPECT_EQ(told("reported"), Names{"reported status of address 1"});
    EXPECT_EQ(told(kNotKept), Names{});
}

}  // namespace
}  // namespace vm::test
