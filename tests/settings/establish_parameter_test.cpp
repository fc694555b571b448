// Filling the form from the sensor, under a real window: what changes, what
// must stay as it was, and the hand-over from another thread.

#include <map>
#include <string>
#include <thread>

#include "ui/tk/widgets.h"
#include "ui/settings/establish_parameter.h"
#include "ui/settings/form_names.h"
#include "ui/window/form_refill.h"
#include "settings/replies.h"
#include "support/ui_fixture.h"

namespace vm::test {
namespace {

// The tank table's column heading, which follows the frequency output.
constexpr const char* kTextN = ".nb.f3.textN";

class EstablishParameter : public UiFixture {
protected:
    // The base class goes first, because the check below already needs a running interpreter.
    void SetUp() override {
        UiFixture::SetUp();
        // The tank table's column heading, when that tab is not built here.
        if (!tcl().exists(kTextN)) tcl().run({"label", kTextN, "-text", "N"});
    }

    // Sets the state that decides how a reply is read. The lock is released on return, before a
    // test starts a fill. The address given here, not one inside the reply, is what valueIP shows.
    void connect(SensorKind kind, std::uint8_t address = 7) {
        std::lock_guard<std::mutex> g(app->st.lock);
        app->st.sensorKind = kind;
        app->st.message_Adr = Bytes{address};
    }

    // pump() lets pending window work finish, so a test can read the controls as soon as this
    // returns.
    void fill(const Bytes& reply) {
        establishParameter(*app, reply);
        pump();
    }

    // Values in every control, none of which a sensor reply would give.
    void put_sentinels() {
        // Each text contains its variable's own name, so a value that ends up in the wrong control
        // shows in the comparison as well as one that is overwritten.
        for (const char* v : {"valueIP", "varMaxD", "varMinD", "varAutoGenint", "varMaxA", "varMinA", "varMaxI",
                              "varMinI", "valueF", "valueE"})
            tcl().set_var(v, std::string("was ") + v);
        tcl().set_var("varD", 1);
        tcl().set_var("varG", 1);
        tcl().set_var("varFrequency", 1);
        tcl().set_var("varT", 1);
        tcl().set_var("varRez", 1);
        tcl().set_var("varS", "Минимальная");
        tcl().set_var("varAutoGenType", "Символьная");
        tcl().set_var("varTypeA", "Частотный");
        tcl().set_var("VarComSpeed", 38400);
        // The label is set apart from VarComSpeed because a fill has to update both, and a test
        // should notice if just one of them moves.
        tcl().configure(".textComSpeed", {{"-text", "38400"}});
        tcl().configure(kTextMaxD, {{"-text", "max hint"}});
        tcl().configure(kTextMinD, {{"-text", "min hint"}});
    }

    // Takes a snapshot that can be compared as a whole, so a stray change shows up without a check
    // of its own. The unit labels .textlevel and kTextN are not in it: they follow the form even
    // after unknown flags, and the next test covers them.
    std::map<std::string, std::string> form() {
        std::map<std::string, std::string> f;
        for (const char* v : {"valueIP", "varMaxD", "varMinD", "varAutoGenint", "varMaxA", "varMinA", "varMaxI",
                              "varMinI", "valueF", "valueE", "varD", "varG", "varFrequency", "varT", "varRez",
                              "varS", "varAutoGenType", "varTypeA", "VarComSpeed"})
            f[v] = var(v);
        f[".textComSpeed"] = text(".textComSpeed");
        f["textMaxD"] = text(kTextMaxD);
        f["textMinD"] = text(kTextMinD);
        f["pull-up"] = is_placed(tcl(), kRezPodtCheckbutton) ? "placed" : "hidden";
        return f;
    }
};

TEST_F(EstablishParameter, ValuesOutsideEveryTableLeaveTheirControlsAsTheyWere) {
    StatusSpec status;
    // 0x14 sets the frequency and self-generation bits together, which is not a known combination,
    // and neither half of 0x4B is known. The two counts are still valid and must get through.
    status.flags = 0x14;
    status.option = 0x4B;
    status.emptyCount = 17183;
    status.fullCount = 22551;
    DigitalSpec digital;
    // Speed 6, generation type 3 and filter 15 are in none of the code tables, while the plain
    // numbers after them need no table.
    digital.speedCode = 6;
    digital.autoGenType = 3;
    digital.filterCode = 15;
    digital.maxReading = 4000;
    digital.minReading = 12;
    digital.autoGenInterval = 17;
    digital.emptyCount = 100;
    digital.fullCount = 200;
    AnalogSpec analog;
    // Output type 0 is unknown, so neither the shown pair nor the pull-up may change, but the
    // stored pairs are still updated.
    analog.outputType = 0;
    analog.filterCode = 15;
    analog.emptyCount = 300;
    analog.fullCount = 400;
    // Raw values scale as raw * 20 / 4095 with one decimal: 4095 gives 20.0 and 1024 gives 5.001,
    // shown as 5.0.
    analog.maxVoltageRaw = 4095;
    analog.minVoltageRaw = 1024;
    analog.minFrequency = 31;
    analog.maxFrequency = 1999;

    struct Case {
        const char* what;
        SensorKind kind;
        Bytes reply;
        std::map<std::string, std::string> changed;  // every other value stays
    };
    // The analogue case lists no valueIP, as that kind sets no address. The last case sends a
    // well-formed reply to show that the sensor kind alone stops the fill.
    const Case cases[] = {
        {"addressed", SensorKind::Addressed, status_reply(status),
         {{"valueIP", "7"}, {"valueE", "17183"}, {"valueF", "22551"}}},
        {"digital", SensorKind::BlockDigital, digital_block(digital),
         {{"valueIP", "7"},
          {"varMaxD", "4000"},
          {"varMinD", "12"},
          {"varAutoGenint", "17"},
          {"valueE", "100"},
          {"valueF", "200"}}},
        {"analogue", SensorKind::BlockAnalog, analog_block(analog),
         {{"varMaxA", "20.0"},
          {"varMinA", "5.0"},
          {"varMaxI", "1999"},
          {"varMinI", "31"},
          {"valueE", "300"},
          {"valueF", "400"}}},
        {"no sensor", SensorKind::NoSensor, status_reply(status), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        connect(c.kind);
        // Sentinels are written again for each case, so values from the previous fill cannot pass
        // for new ones. The snapshot is taken after them and before the fill, which gives the
        // right baseline for the pull-up too.
        put_sentinels();
        auto expected = form();
        for (const auto& [name, value] : c.changed) expected[name] = value;
        fill(c.reply);
        EXPECT_EQ(form(), expected);
    }
}

TEST_F(EstablishParameter, AddressedUnitsAndBarScaleFollowTheFormAfterTheFlags) {
    struct Case {
        int frequencyBefore, rangeBefore;
        std::uint8_t flags;
        const char *textlevel, *textN;
        int scale;
    };
    // Labels and scale come from the form after the flags were applied. 0x84 turns on range and
    // frequency, giving Hz and scale 1. With 0x14 nothing is applied, so frequency 1 and range 0
    // from before give Hz and scale 0.
    const Case cases[] = {
        {0, 0, 0x84, "Hz:", "Hz", 1},
        {1, 1, 0x00, "N:", "N", 0},
        {0, 1, 0x04, "Hz:", "Hz", 0},
        {1, 0, 0x90, "N:", "N", 1},
        // 0x14 is unknown: the form keeps its values and the rest follows them.
        {1, 0, 0x14, "Hz:", "Hz", 0},
        {0, 1, 0x14, "N:", "N", 1},
    };
    connect(SensorKind::Addressed);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << int(c.flags) << " freq " << c.frequencyBefore
                                        << " range " << c.rangeBefore);
        tcl().set_var("varFrequency", c.frequencyBefore);
        tcl().set_var("varD", c.rangeBefore);
        // Starts at the opposite of the expected scale, so a fill that never writes it cannot
        // pass.
        app->st.progressbar_Diapazon = 1 - c.scale;
        StatusSpec s;
        s.flags = c.flags;
        fill(status_reply(s));
        EXPECT_EQ(text(".textlevel"), c.textlevel);
        EXPECT_EQ(text(kTextN), c.textN);
        EXPECT_EQ(app->st.progressbar_Diapazon.load(), c.scale);
    }
}

TEST_F(EstablishParameter, AddressedOptionByteSetsCompensationAndFilter) {
    struct Case {
        std::uint8_t option;
        const char* varT;
        const char* filter;
    };
    // The halves of the byte are read separately. The upper one is 0 for compensation on and 8 for
    // off; the lower one is 0, 5, A or F for the filter from off to maximum. So 0x8F means
    // compensation off and the maximum filter.
    const Case cases[] = {{0x0A, "1", "Средняя"}, {0x8F, "0", "Максимальная"}, {0x00, "1", "Отключена"},
                          {0x85, "0", "Минимальная"}};
    connect(SensorKind::Addressed, 12);
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.option));
        StatusSpec s;
        s.option = c.option;
        fill(status_reply(s));
        EXPECT_EQ(var("varT"), c.varT);
        // Read from the widgets and not from the variables, which also proves that the controls
        // are tied to them.
        EXPECT_EQ(tcl().run({".nb.f1.option", "get"}), c.filter);
        EXPECT_EQ(tcl().run({".nb.f1.iP", "get"}), "12");
    }
}

TEST_F(EstablishParameter, DigitalSpeedShowsInTheListAndOnTheLeftPanel) {
    connect(SensorKind::BlockDigital);
    DigitalSpec s;
    s.speedCode = 9;
    fill(digital_block(s));
    EXPECT_EQ(tcl().get_int_var("VarComSpeed", -1), 57600);
    EXPECT_EQ(tcl().run({".nb.f1.optionCOMSpeed", "get"}), "57600");
    EXPECT_EQ(text(".textComSpeed"), "57600");
    // Code 6 is unknown, so the list and the left panel must both keep the 57600 of the first
    // fill.
    s.speedCode = 6;
    fill(digital_block(s));
    EXPECT_EQ(tcl().get_int_var("VarComSpeed", -1), 57600);
    EXPECT_EQ(text(".textComSpeed"), "57600");
}

TEST_F(EstablishParameter, AnalogueOutputTypeReadFromTheSensor) {
    connect(SensorKind::BlockAnalog);
    AnalogSpec freq;
    // Types 21 and 20 both mean the frequency output and differ in the pull-up: 21 switches it on,
    // 20 off. Type 10 is the analogue output.
    freq.outputType = 21;
    freq.minFrequency = 30;
    freq.maxFrequency = 2000;
    fill(analog_block(freq));
    EXPECT_EQ(tcl().run({kOptionTypeA, "get"}), "Частотный");
    EXPECT_EQ(var("varRez"), "1");
    EXPECT_EQ(place_opt(kRezPodtCheckbutton, "-x"), "20");
    EXPECT_EQ(place_opt(kRezPodtCheckbutton, "-y"), "210");
    EXPECT_EQ(tcl().run({".nb.f1.maxD", "get"}), "2000");
    EXPECT_EQ(tcl().run({".nb.f1.minD", "get"}), "30");
    EXPECT_EQ(text(kTextMaxD), "Максимальное показание:\n(100 - 2000)");
    EXPECT_EQ(text(kTextMinD), "Минимальное показание:\n(30 - 1900)");

    AnalogSpec volts;
    volts.outputType = 10;
    volts.maxVoltageRaw = 4095;
    volts.minVoltageRaw = 0;
    fill(analog_block(volts));
    EXPECT_EQ(tcl().run({kOptionTypeA, "get"}), "Аналоговый");
    EXPECT_EQ(tcl().run({".nb.f1.maxD", "get"}), "20.0");
    EXPECT_EQ(tcl().run({".nb.f1.minD", "get"}), "0.0");
    EXPECT_EQ(text(kTextMaxD), "Максимальное показание:\n(5 - 20)");
    EXPECT_EQ(text(kTextMinD), "Минимальное показание:\n(0 - 15)");
    EXPECT_EQ(var("varRez"), "1");  // the analogue type leaves the pull-up value alone

    // The frequency pair read with the analogue type is what the switch shows.
    tcl().run({kOptionTypeA, "current", 1});
    // Choosing an entry from code raises no selection event, so it is sent by hand to make the
    // form swap the shown pair.
    tcl().run({"event", "generate", kOptionTypeA, "<<ComboboxSelected>>"});
    EXPECT_EQ(var("varMaxD"), "2000");
    EXPECT_EQ(var("varMinD"), "30");
    // The pull-up is still 1 from the first fill, so a 0 afterwards has to come from this reply.
    freq.outputType = 20;
    fill(analog_block(freq));
    EXPECT_EQ(var("varRez"), "0");
}

TEST_F(EstablishParameter, CalibrationPointsGoToTheCalibrationTab) {
    connect(SensorKind::Addressed);
    Bytes reply = status_reply(StatusSpec{});
    // The bytes are written in place to pin the layout itself: positions 10 to 12 hold the empty
    // count and 14 to 16 the full count, low byte first. 1F 43 00 is 0x00431F, or 17183.
    reply[10] = 0x1F, reply[11] = 0x43, reply[12] = 0x00;
    reply[14] = 0x17, reply[15] = 0x58, reply[16] = 0x00;
    fill(reply);
    EXPECT_EQ(var("valueE"), "17183");
    EXPECT_EQ(var("valueF"), "22551");
    // When the calibration tab is built its entries show the same values.
    if (tcl().exists(".nb.f2.empty")) {
        EXPECT_EQ(tcl().run({".nb.f2.empty", "get"}), "17183");
    }
    if (tcl().exists(".nb.f2.full")) {
        EXPECT_EQ(tcl().run({".nb.f2.full", "get"}), "22551");
    }
}

TEST_F(EstablishParameter, FillsFromAWorkerArriveInOrder) {
    connect(SensorKind::BlockDigital, 3);
    DigitalSpec first;
    first.maxReading = 1000;
    first.filterCode = 0;
    first.speedCode = 5;
    DigitalSpec second;
    second.maxReading = 2000;
    second.filterCode = 20;
    second.speedCode = 255;  // unknown: the first reply's speed stays
    // The window's thread waits in join() while the worker runs, so establishParameter must not
    // wait for the window to apply the changes; both threads would then stand still.
    std::thread worker([&] {
        establishParameter(*app, digital_block(first));
        establishParameter(*app, digital_block(second));
    });
    worker.join();  // the worker only hands the changes over
    ASSERT_TRUE(wait_until([&] { return var("varMaxD") == "2000"; }));
    // The maximum may become visible before the rest of the second fill, so the remaining work is
    // run before the other controls are read.
    pump();
    EXPECT_EQ(var("varMaxD"), "2000");
    EXPECT_EQ(var("varS"), "Средняя");
    EXPECT_EQ(var("VarComSpeed"), "9600");
    EXPECT_EQ(var("valueIP"), "3");
}

TEST_F(EstablishParameter, AnAddressedFillFromAWorkerSetsTheSharedStateAtOnce) {
    connect(SensorKind::Addressed);
    // Range and scale both start at 0, so the 1 expected later has to come from the 0x80 in the
    // flags.
    tcl().set_var("varD", 0);
    app->st.progressbar_Diapazon = 0;
    StatusSpec s;
    s.flags = 0x80;
    s.option = 0x05;
    std::thread worker([&] { establishParameter(*app, status_reply(s)); });
    worker.join();
    // Before the window has seen the update, the bar scale is set.
    EXPECT_EQ(app->st.progressbar_Diapazon.load(), 1);
    ASSERT_TRUE(wait_until([&] { return var("varD") == "1"; }));
    EXPECT_EQ(var("varS"), "Минимальная");
}

}  // namespace
}  // namespace vm::test
