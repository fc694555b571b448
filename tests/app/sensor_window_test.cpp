// What the window shows for each event of the sensor core, and what it
// answers when the core asks; after the window is gone events do nothing and
// inputs find nobody.

#include <atomic>
#include <thread>

#include "ui/window/sensor_window.h"
#include "ui/shell/status.h"
#include "ui/shell/window_names.h"
#include "ui/calibration/calibration_names.h"
#include "ui/settings/form_names.h"
#include "support/ui_fixture.h"

namespace vm::test {
namespace {

using SensorWindowTest = UiFixture;

// Put into the connection label before a search, so that finding it afterwards shows that the
// search events left the label alone.
constexpr const char* kMark = "Ожидайте";

TEST_F(SensorWindowTest, SearchEventsShowAsBefore) {
    SensorEvents& events = *app->window;
    tcl().configure(".textConnect", {{"-text", kMark}});

    events.searching();
    // Both colours are checked because the active one is what shows while the pointer rests on the
    // button, as it does just after a click.
    EXPECT_EQ(option(".btnFindCom", "-background"), kGreyed);
    EXPECT_EQ(option(".btnFindCom", "-activebackground"), kGreyed);

    // A search that ends without a link leaves the indicator as it was.
    events.search_ended();
    EXPECT_EQ(option(".btnFindCom", "-background"), kIdleFindButton);
    EXPECT_EQ(option(".btnFindCom", "-activebackground"), kActiveBackground);
    EXPECT_EQ(text(".textConnect"), kMark);

    // The address entry must be placed beforehand, or its absence after sensor_found would prove
    // nothing. For a widget that no geometry manager holds, Tk returns an empty string.
    ASSERT_EQ(tcl().run({"winfo", "manager", ".nb.f1.iP"}), "place");
    app->st.sensorKind = SensorKind::BlockAnalog;
    events.sensor_found(SensorKind::BlockAnalog, "COM5");
    EXPECT_EQ(text(".labelCom"), "COM5");
    EXPECT_EQ(tcl().run({"winfo", "manager", ".nb.f1.iP"}), "") << "the analogue layout has no address entry";

    events.linked();
    EXPECT_EQ(text(".textConnect"), "Подключен");

    // The button is greyed again by hand, so the idle colour checked below has to come from
    // no_port_found and not from the earlier search_ended.
    set_find_button_greyed(*app);
    events.no_port_found(PortScan{});  // no reason the user can remedy: state 13 alone
    EXPECT_EQ(text(".textConnect"), "Нет доступных\nCOM портов");
    EXPECT_EQ(option(".btnFindCom", "-background"), kIdleFindButton);
    // Gives a message box time to appear before looking for one. The path is that of the box Tk's
    // own script builds over the main window.
    pump(100);
    EXPECT_EQ(tcl().run({"winfo", "exists", ".__tk__messagebox"}), "0");
}

// The marks and the 42 are values the events never send, so a readout that still holds them was
// not touched. The first reading carries a count alone, and the fields it leaves unset must not
// clear the other readouts.
TEST_F(SensorWindowTest, ReadingsShowOnlyWhatCameAndAReportRefillsTheForm) {
    SensorEvents& events = *app->window;
    for (const char* r : {".labelCNT", ".labellevel", ".labelTemp"}) tcl().configure(r, {{"-text", "mark"}});
    tcl().set_var(kValueP, 42);

    Reading count;
    count.count = 12345;
    events.reading(count);
    EXPECT_EQ(text(".labelCNT"), "12345");
    EXPECT_EQ(text(".labellevel"), "mark");
    EXPECT_EQ(text(".labelTemp"), "mark");
    EXPECT_DOUBLE_EQ(std::stod(var(kValueP)), 42);

    Reading all;
    all.temperature = 21;
    all.level = "1300";
    // The bar is deliberately not the level's share: 1000 / 40.95 is about 24.4, while 1300 /
    // 40.95 would be about 31.7. A window that worked the bar out from the level text would
    // therefore fail, as would one that scaled it twice.
    all.bar = 1000 / 40.95;  // told already scaled: the window does not scale it again
    all.count = 20000;
    tcl().set_var(form::varFrequency, 1);
    events.reading(all);
    EXPECT_EQ(text(".labelTemp"), "21");
    EXPECT_EQ(text(".labellevel"), "1300");
    EXPECT_EQ(text(".labelCNT"), "20000");
    EXPECT_DOUBLE_EQ(std::stod(var(kValueP)), 1000 / 40.95);

    // The refill of an addressed sensor's form from the fields its status reply reported.
    {
        // The braces release the lock before the event is sent. std::mutex is not recursive, so a
        // handler taking the same lock on this thread could not get it while the test held it.
        std::lock_guard<std::mutex> g(app->st.lock);
        app->st.sensorKind = SensorKind::Addressed;
        app->st.message_Adr = Bytes{1};
    }
    StatusFields fields;
    fields.address = 1;
    fields.flags = 0x80;
    fields.option = 0x8A;
    // A different address is entered first, so the 1 expected below can only come from the report.
    tcl().set_var(form::valueIP, "77");
    events.reported(fields);
    EXPECT_EQ(var(form::valueIP), "1");
    EXPECT_EQ(var(form::varS), kFilterMedium);
}

// A restore's progress is the level bar as told, from the firmware thread
// too, and leaves the readouts alone.
TEST_F(SensorWindowTest, RestoreProgressIsTheLevelBar) {
    SensorEvents& events = *app->window;
    for (const char* r : {".labelCNT", ".labellevel", ".labelTemp"}) tcl().configure(r, {{"-text", "mark"}});
    tcl().set_var(kValueP, 0);

    // A fraction of a percent, about 0.71, must reach the bar unrounded.
    events.restore_progress(100.0 / 141.0);
    EXPECT_DOUBLE_EQ(std::stod(var(kValueP)), 100.0 / 141.0);

    // join blocks the UI thread, so the event has to return without waiting for that thread. The
    // value may then arrive later, which is why it is waited for and not read at once.
    std::thread([&] { events.restore_progress(100.0); }).join();
    EXPECT_TRUE(wait_until([&] { return std::stod(var(kValueP)) == 100.0; }));
    for (const char* r : {".labelCNT", ".labellevel", ".labelTemp"}) EXPECT_EQ(text(r), "mark") << r;
}

TEST_F(SensorWindowTest, WhatAWriteChangesAndReadsIsTheForms) {
    SensorEvents& events = *app->window;
    SensorInputs& inputs = *app->window;
    tcl().set_var(form::varG, 1);
    events.self_generation_cleared();
    EXPECT_EQ(var(form::varG), "0");
    tcl().set_var(form::valueIP, "300");
    events.address_entry_reset("7");
    EXPECT_EQ(var(form::valueIP), "7");
    events.line_speed("57600");
    EXPECT_EQ(text(".textComSpeed"), "57600");

    // Read on the UI thread here, as each input reads at once there.
    tcl().set_var(form::valueIP, " 12 ");
    // The blanks stay: the window hands over what was typed and leaves trimming and checking to
    // whoever asked. The same goes for the 70000 and abc of the calibration points below.
    EXPECT_EQ(inputs.address_entry(), " 12 ");
    tcl().set_var(form::varS, kFilterMinimum);
    const std::optional<AddressedForm> form = inputs.addressed_form();
    ASSERT_TRUE(form);
    EXPECT_EQ(form->valueIP, " 12 ");
    EXPECT_EQ(form->varS, kFilterMinimum);
    EXPECT_EQ(inputs.filter_level(), kFilterMinimum);
    tcl().set_var(form::varFrequency, 1);
    EXPECT_EQ(inputs.frequency_output(), true);
    tcl().set_var(kValueF, "70000");
    tcl().set_var(kValueE, "abc");
    EXPECT_EQ(inputs.point_text(PointField::Full), "70000");
    EXPECT_EQ(inputs.point_text(PointField::Empty), "abc");
}

// An empty port means that none was chosen, and it is passed on as it is. A speed that is empty or
// not a number, like abc, is replaced by the 19200 given in the call, while 57600 and 9600 are
// taken from the form.
TEST_F(SensorWindowTest, SearchChoiceIsTheChosenPortAndTheFormsSpeed) {
    struct Case {
        const char* port;
        const char* speed;
        int expected;
    } cases[] = {{"", "57600", 57600}, {"COM7", "9600", 9600}, {"", "", 19200}, {"COM2", "abc", 19200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.port) + " " + c.speed);
        changeCom(*app, c.port);
        tcl().set_var(form::VarComSpeed, c.speed);
        // Asked from another thread, as a search on the firmware thread asks.
        std::optional<SearchChoice> choice;
        std::atomic<bool> answered{false};
        // The answer is in the form, which belongs to the UI thread, so this thread must stay free
        // to serve the request. Hence join comes only after wait_until has seen the flag; joining
        // at once would leave the two threads waiting for each other.
        std::thread asking([&] {
            choice = app->window->search_choice(19200);
            answered = true;
        });
        EXPECT_TRUE(wait_until([&] { return answered.load(); }));
        asking.join();
        ASSERT_TRUE(choice);
        EXPECT_EQ(choice->port, c.port);
        EXPECT_EQ(choice->speed, c.expected);
    }
}

TEST_F(SensorWindowTest, AfterTheWindowIsGoneEventsDoNothingAndInputsFindNobody) {
    // This copy of the pointer keeps the object alive past close_window, as a core still holding
    // it would.
    std::shared_ptr<SensorWindow> window = app->window;
    close_window();
    EXPECT_NO_THROW(window->link_lost());
    EXPECT_NO_THROW(window->indicator(Indicator::Error));
    EXPECT_NO_THROW(window->restore_progress(50.0));
    EXPECT_NO_THROW(window->no_port_found(PortScan{{}, {"COM1"}, {}}));
    // The results start out filled, so an empty one at the end must come from the calls
    // themselves.
    std::optional<SearchChoice> choice = SearchChoice{"x", 1};
    std::optional<AddressedForm> form = AddressedForm{};
    std::optional<std::string> point = "x";
    // Here join follows at once, unlike in the search choice test: with the window gone, the
    // inputs must return without waiting for the UI thread, which is blocked in join.
    std::thread([&] {
        choice = window->search_choice(19200);
        form = window->addressed_form();
        point = window->point_text(PointField::Full);
    }).join();
    EXPECT_FALSE(choice);
    EXPECT_FALSE(form);
    EXPECT_FALSE(point);
}

}  // namespace
}  // namespace vm::test
