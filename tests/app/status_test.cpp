/*
 * Checks how the main window presents the state of the connection: the indicator's text and
 * colours, the progress bar's value, and the reset when a link ends. Each test calls a program
 * routine on the fixture's app and reads the outcome back from Tk's widget options and variables.
 * The progress bar depends on sensor kind, range and frequency mode, so these are set before the
 * call. Updates may also come from a worker thread, and this thread must then process events
 * before they show.
 */
#include "ui/shell/window_names.h"
#include "ui/settings/form_names.h"
#include "ui/window/sensor_window.h"
#include "support/ui_fixture.h"

namespace vm::test {
namespace {

using Status = UiFixture;

struct Look {
    std::string text, fg, bg;
};

TEST_F(Status, EveryStateShowsItsTextAndColours) {
    // Row k - 1 holds the look of indicator value k, so the order of the rows matters: value 6 is
    // the sixth row, green with a Cyrillic Es.
    const Look states[] = {
        {"нет подключения", "black", "white"},
        {"Подключен", "WHITE", "GREEN"},
        {"Параметры\nустановлены", "WHITE", "#3c58ea"},
        {"Некорректный\nпараметр", "WHITE", "#3c58ea"},
        {"\x43табилизация", "WHITE", "#ff6f18"},  // Latin C, then Cyrillic
        {"\xD0\xA1табилизирован", "WHITE", "GREEN"},  // Cyrillic Es
        {"Переподключите\nустройство", "WHITE", "#ff6f18"},
        {"Ожидайте", "WHITE", "#3c58ea"},
        {"Ошибка", "WHITE", "#ff3c00"},
        {"Подключите\nустройство", "WHITE", "#3c58ea"},
        {"Отключите\nустройство", "WHITE", "#3c58ea"},
        {"Некорректный\nпароль", "WHITE", "#3c58ea"},
        {"Нет доступных\nCOM портов", "WHITE", "#ff3c00"},
        {"Смена сетевого\nадреса", "WHITE", "#3c58ea"},
    };
    for (int k = 1; k <= 14; ++k) {
        SCOPED_TRACE(k);
        infwin(*app, static_cast<Indicator>(k));
        EXPECT_EQ(text(".textConnect"), states[k - 1].text);
        EXPECT_EQ(option(".textConnect", "-foreground"), states[k - 1].fg);
        EXPECT_EQ(option(".textConnect", "-background"), states[k - 1].bg);
        EXPECT_EQ(option(".textConnect", "-font"), "Arial 14");
    }
    // Values outside 1 to 14, zero and negatives included, get the look of value 14, the last row.
    for (int other : {0, 15, -1, 100}) {
        infwin(*app, static_cast<Indicator>(other));
        EXPECT_EQ(text(".textConnect"), states[13].text) << other;
        EXPECT_EQ(option(".textConnect", "-background"), states[13].bg) << other;
    }
}

TEST_F(Status, StateUpdatesFromAWorkerArriveInOrder) {
    std::thread worker([&] {
        for (int k = 1; k <= 14; ++k) infwin(*app, static_cast<Indicator>(k));
        infwin(*app, Indicator::Stabilised);
    });
    // Joining before any event is processed works because infwin does not wait for the UI thread;
    // if it did, this join would block forever.
    worker.join();
    ASSERT_TRUE(wait_until([&] { return text(".textConnect") == "Стабилизирован"; }));
    // Value 6 shows the same text midway through the loop, so the wait can end early. Processing
    // more events and checking again shows that the last update wins.
    pump();
    EXPECT_EQ(text(".textConnect"), "Стабилизирован");
}

TEST_F(Status, ProgressBarScalesAddressedReadingsOnly) {
    struct Case {
        SensorKind kind;
        int range;
        int frequency;
        double level;
        double expected;
    };
    // For an addressed sensor the result is (level - offset) / divisor: offset 300 in frequency
    // mode, else 0; divisor 40.95 for range 1, 10.24 for range 0. So 1324 gives 1024 / 10.24 =
    // 100. The other kinds pass the level through, even below 0 or above 100.
    const Case cases[] = {
        {SensorKind::Addressed, 1, 0, 2047, 2047 / 40.95},
        {SensorKind::Addressed, 0, 1, 1324, 100.0},
        {SensorKind::Addressed, 0, 0, 512, 50.0},
        {SensorKind::Addressed, 1, 1, 300, 0.0},
        {SensorKind::BlockDigital, 1, 1, 57, 57.0},
        {SensorKind::BlockAnalog, 0, 0, -5, -5.0},
        {SensorKind::NoSensor, 1, 0, 120, 120.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        app->st.sensorKind = c.kind;
        app->st.progressbar_Diapazon = c.range;
        tcl().set_var(form::varFrequency, c.frequency);
        ProgressBar(*app, c.level);
        EXPECT_NEAR(std::stod(var(kValueP)), c.expected, 1e-9);
    }
}

TEST_F(Status, DisconnectRoutineResetsTheShellAndIsIdempotent) {
    app->link.make();
    app->st.sensorKind = SensorKind::Addressed;
    app->st.progressbar_Diapazon = 1;
    tcl().set_var(form::varFrequency, 1);
    for (const char* r : {".labelCNT", ".labellevel", ".labelTemp"}) tcl().configure(r, {{"-text", "123"}});
    tcl().configure(".labelCom", {{"-text", "COM7"}});
    infwin(*app, Indicator::Stabilised);

    // The second round starts with no link and everything already reset, and must end in the same
    // state.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Nondata(*app);
        EXPECT_FALSE(app->link.connected());
        EXPECT_FALSE(app->link.port().is_open());
        EXPECT_EQ(text(".textConnect"), "нет подключения");
        EXPECT_EQ(option(".textConnect", "-foreground"), "black");
        EXPECT_EQ(option(".textConnect", "-background"), "white");
        EXPECT_EQ(option(".btnFindCom", "-background"), "#0070ca");
        EXPECT_EQ(option(".btnFindCom", "-activebackground"), "#2f3c8b");
        for (const char* r : {".labelCNT", ".labellevel", ".labelTemp"}) EXPECT_EQ(text(r), "0") << r;
        // Addressed in frequency mode: the empty reading sits below the bar.
        EXPECT_NEAR(std::stod(var(kValueP)), -300 / 40.95, 1e-9);
        // The port's name and the sensor kind outlive the disconnect.
        EXPECT_EQ(text(".labelCom"), "COM7");
        EXPECT_EQ(app->st.kind(), SensorKind::Addressed);
    }
}

}  // namespace
}  // namespace vm::test
