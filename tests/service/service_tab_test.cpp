// The Service tab in the real window: which widgets each mode and each
// request type shows, request strings built from the widgets, and the
// decoder's message box.

#include <set>
#include <string>
#include <vector>


#include "protocol/crc.h"
#include "ui/service/service_names.h"
#include "ui/service/service_view.h"
#include "sensor/reply_decoder.h"
#include "service_fixture.h"
#include "support/message_box.h"

namespace vm::test {
namespace {

// The tests put these texts into the request list and compare one of them with Zapr, so they have
// to equal the strings the tab works with character by character.
const std::string kTypeStatus = "Текущие настройки и сотояние";
const std::string kTypeFull = "Установить полный";
const std::string kTypeEmpty = "Установить пустой";
const std::string kTypeSettings = "Изменение настроек";

using Names = std::set<std::string>;

// Names are the last path component below kTab4. The tests compare whole sets, so a widget left
// behind from another mode fails just as a missing one does.
const Names kNormalMode = {"edit_checkbutton", "textCOM", "optionfw", "labelline3", "labelline4", "labelline1",
                           "btnInstallCOM", "btnInstall", "labelPass", "e", "labellineP", "btnInstallFrimware"};
const Names kRemoteMode = {"edit_checkbutton", "textIPforGen", "iPforGen", "textListZapr", "optionZapr",
                           "labelline5", "labelStr", "strZaprEntry", "btnGeneration",
                           // strips of the normal mode moved to frame the remote controls
                           "labellineP", "labelline1", "labelline3", "labelline4"};
// Two request types, full and empty, share this group, which is why the typed level can survive a
// change between them.
const Names kLevelGroup = {"newlevelText", "newlevelEntry", "labelline6"};
const Names kSettingsGroup = {"newDiapasonN1", "newDiapasonN2", "newTempСompens", "newdataGeneration",
                              "newtextFilter", "newoption", "newLabelline7", "newLabelline8", "newLabelline9"};
const Names kDecoderGroup = {"decodeStr", "decodeEntry", "decodeline", "btnDecode"};

// The first set is taken by value, so the insertion works on a copy and the shared constants stay
// as they are. A name present in both sets appears once in the result.
Names joined(Names a, const Names& b) {
    a.insert(b.begin(), b.end());
    return a;
}

// Coordinates stay as text because Tk reports placement options as strings, which saves a
// conversion before comparing.
struct Place {
    std::string name, x, y, width, height;  // "" for a natural size
};

// Where the normal mode puts its widgets, and the remote mode its moved strips.
const std::vector<Place> kNormalPlaces = {
    {"edit_checkbutton", "60", "40", "256", "30"}, {"textCOM", "60", "110", "", ""},
    {"optionfw", "140", "110", "260", "30"},      {"labelline3", "140", "110", "260", "2"},
    {"labelline4", "140", "110", "2", "30"},      {"labelline1", "140", "138", "260", "2"},
    {"btnInstallCOM", "195", "160", "100", "30"}, {"btnInstall", "300", "160", "100", "30"},
    {"labelPass", "60", "220", "", ""},           {"e", "157", "220", "200", "30"},
    {"labellineP", "140", "250", "260", "2"},     {"btnInstallFrimware", "112", "330", "190", "30"},
};
const std::vector<Place> kRemoteStripPlaces = {
    {"labellineP", "14", "330", "386", "2"},
    {"labelline1", "250", "90", "150", "2"},
    {"labelline3", "140", "100", "260", "2"},
    {"labelline4", "140", "100", "2", "30"},
};

class ServiceTabWidgets : public ServiceTab {
protected:
    // Asks Tk for the children of the tab and keeps those managed by place. A widget that was
    // taken off the tab still exists as a child but has no manager, so it is left out.
    Names placed() {
        Names names;
        const std::string children = tcl().run({"winfo", "children", kTab4});
        // The reply of winfo is a Tcl list, so Tcl itself splits it; cutting at blanks would break
        // on quoted elements. A new object starts with a reference count of zero, hence the
        // explicit increment before use.
        Tcl_Obj* list = Tcl_NewStringObj(children.c_str(), -1);
        Tcl_IncrRefCount(list);
        int n = 0;
        Tcl_Obj** items = nullptr;
        // The items array belongs to the list object, so the reference is given back after the
        // loop and not before. Without an interpreter no error text is kept, and a failed parse
        // leaves n at 0 and the result empty.
        Tcl_ListObjGetElements(nullptr, list, &n, &items);
        for (int k = 0; k < n; ++k) {
            const std::string path = Tcl_GetString(items[k]);
            // The extra 1 in the cut below skips the dot between the tab path and the widget name,
            // so ".nb.f4.newoption" becomes "newoption".
            if (tcl().run({"winfo", "manager", path}) == "place")
                names.insert(path.substr(std::string(kTab4).size() + 1));
        }
        Tcl_DecrRefCount(list);
        return names;
    }

    void expect_places(const std::vector<Place>& places) {
        for (const Place& p : places) {
            SCOPED_TRACE(p.name);
            const std::string path = std::string(kTab4) + "." + p.name;
            EXPECT_EQ(place_opt(path, "-x"), p.x);
            EXPECT_EQ(place_opt(path, "-y"), p.y);
            EXPECT_EQ(place_opt(path, "-width"), p.width);
            EXPECT_EQ(place_opt(path, "-height"), p.height);
        }
    }

    // Invoking a checkbutton toggles it, so it is pressed just when the variable differs from the
    // wanted mode; asking twice for the same mode does nothing. A failing ASSERT here leaves this
    // helper, while the calling test runs on.
    void set_remote_mode(bool on) {
        if ((var(service::VarDistance) == "1") != on) invoke(kRemoteCheckbutton);
        ASSERT_EQ(var(service::VarDistance), on ? "1" : "0");
    }

    // Chooses a request type as the user does: the selection event follows.
    void select_type(const std::string& type) {
        // Setting a ttk combobox from code does not raise its selection event, so the next line
        // has to send it or the tab would not react to the new type.
        tcl().run({kOptionZapr, "set", type});
        tcl().run({"event", "generate", kOptionZapr, "<<ComboboxSelected>>"});
    }

    // Returns what StrZapr holds after the click, whether or not the input was accepted. For
    // refused input that is the previous request, which the callers rely on when they expect
    // "nothing changed".
    std::string create_request(const std::string& address) {
        type_into(kIPforGen, address);
        invoke(kBtnGeneration);
        EXPECT_EQ(tcl().run({kStrZaprEntry, "get"}), var(service::StrZapr));
        return var(service::StrZapr);
    }
};

// Upper-case hex of a frame with its CRC-8, as a request string shows it.
std::string request_text(const Bytes& body) {
    std::string text;
    // Room for two digits and the terminating zero; a byte prints as at most FF.
    char pair[3];
    for (std::uint8_t b : with_crc8(body)) {
        std::snprintf(pair, sizeof pair, "%02X", b);
        text += pair;
    }
    return text;
}

TEST_F(ServiceTabWidgets, ModeSwitchShowsExactlyTheWidgetsOfEachMode) {
    EXPECT_EQ(placed(), kNormalMode);
    expect_places(kNormalPlaces);

    set_remote_mode(true);
    EXPECT_EQ(placed(), kRemoteMode);
    expect_places(kRemoteStripPlaces);

    // The settings group is brought up first, so the return to the normal mode also proves that a
    // request type's extra controls are removed.
    select_type(kTypeSettings);
    set_remote_mode(false);
    EXPECT_EQ(placed(), kNormalMode);
    expect_places(kNormalPlaces);

    // Back in the remote mode the type is kept but its controls wait for a selection.
    set_remote_mode(true);
    EXPECT_EQ(placed(), kRemoteMode);
    EXPECT_EQ(var(service::Zapr), kTypeSettings);
}

TEST_F(ServiceTabWidgets, EachRequestTypeShowsItsOwnGroup) {
    struct Case {
        std::string type;
        const Names& group;
    };
    // The order matters because the cases share one tab: each step must also clear the group of
    // the step before. The level group is entered from two different types, and the status type is
    // chosen both first and last.
    const Case cases[] = {
        {kTypeStatus, kDecoderGroup},
        {kTypeFull, kLevelGroup},
        {kTypeSettings, kSettingsGroup},
        {kTypeEmpty, kLevelGroup},
        {kTypeStatus, kDecoderGroup},
    };
    set_remote_mode(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        select_type(c.type);
        EXPECT_EQ(placed(), joined(kRemoteMode, c.group));
    }
}

TEST_F(ServiceTabWidgets, StatusRequestStringsAndInputsThatChangeNothing) {
    set_remote_mode(true);
    select_type(kTypeStatus);
    struct Case {
        std::string address;
        std::string shown;  // StrZapr after "Создать запрос"
    };
    // The cases run in order on one tab, so the refused inputs expect the string of the last good
    // address. Address 1 gives 31, 01, F0 and the closing byte C5; address 255 gives FF in the
    // second place.
    const Case cases[] = {
        {"1", "3101F0C5"},   {"2", "3102F090"}, {"255", "31FFF080"},
        // Anything but 1..255 in decimal leaves the last string.
        {"0", "31FFF080"},   {"256", "31FFF080"}, {"", "31FFF080"}, {"abc", "31FFF080"},
        {"[set ::pwned 1]", "31FFF080"}, {"1;2", "31FFF080"}, {"$x", "31FFF080"},
    };
    for (const Case& c : cases) {
        // The brackets make an empty address visible in the failure output.
        SCOPED_TRACE("[" + c.address + "]");
        EXPECT_EQ(create_request(c.address), c.shown);
    }
    // Had the bracketed address been evaluated as a script, this variable would now be 1.
    EXPECT_EQ(var("pwned"), "");
}

// The write requests carry the write-access code of the settings file.
class ServiceTabWithCode : public ServiceTabWidgets {
protected:
    // The six digits reappear in each write request as the bytes 0A 0B 0C, right after the byte
    // that tells the request types apart.
    std::string settings_file() const override { return "write_access_code = 0A0B0C\n"; }
};

TEST_F(ServiceTabWithCode, WriteRequestsCarryTheCodeOfTheSettings) {
    set_remote_mode(true);
    select_type(kTypeFull);
    // 4294967295 is the largest value four bytes can hold, so the level field becomes FF FF FF FF.
    type_into(kNewlevelEntry, "4294967295");
    EXPECT_EQ(create_request("7"), request_text({0x31, 0x07, 0xEC, 0x0A, 0x0B, 0x0C, 0xFF, 0xFF, 0xFF, 0xFF}));

    // The level stays typed across the two set-point types.
    select_type(kTypeEmpty);
    EXPECT_EQ(tcl().run({kNewlevelEntry, "get"}), "4294967295");
    type_into(kNewlevelEntry, "0");
    const std::string empty = create_request("7");
    EXPECT_EQ(empty, request_text({0x31, 0x07, 0xED, 0x0A, 0x0B, 0x0C, 0x00, 0x00, 0x00, 0x00}));
    // Ten body bytes and one CRC byte make 11 bytes, at two digits each.
    EXPECT_EQ(empty.size(), 22u);
    // Not a number, nothing at all, one above the 32-bit maximum and a negative value: each is
    // refused and the last good request stays.
    for (const char* level : {"abc", "", "4294967296", "-1"}) {
        SCOPED_TRACE(level);
        type_into(kNewlevelEntry, level);
        EXPECT_EQ(create_request("7"), empty);
    }

    // The settings change as the controls are set.
    select_type(kTypeSettings);
    invoke(".nb.f4.newDiapasonN1");
    invoke(".nb.f4.newdataGeneration");
    invoke(".nb.f4.newTempСompens");
    tcl().run({".nb.f4.newoption", "current", 1});  // "Средняя"
    // The last two body bytes carry the four choices. The form update tests read the same pair
    // back as range 1 and self-generation on (0x90), compensation on and the middle filter (0x0A).
    EXPECT_EQ(create_request("7"), request_text({0x31, 0x07, 0xF2, 0x0A, 0x0B, 0x0C, 0x90, 0x0A}));
}

TEST_F(ServiceTabWidgets, DecoderShowsItsResultInAMessageBox) {
    // Counts are stored low byte first: 1F 43 00 is 0x00431F, or 17183, and 17 58 00 is 0x005817,
    // or 22551.
    const std::string sample = "3E02F01D6419722000001F43000017580000530080000002";
    struct Case {
        std::string pasted;
        std::string message;
    };
    // Decoding begins at the upper-case 3E, so the leading "xy" and the trailing FF do no harm.
    // The lower-case copy has no such start, and the last input has one but too little after it.
    const Case cases[] = {
        {"xy" + sample + "FF",
         "Сетевой адрес: 2\nДиапазон: 1 - 4095\nЧастотный: нет\nТермокомпенсация: включена\n"
         "Фильтрация: отключена\nКалибровка \"Полный\": 22551\nКалибровка \"Пустой\": 17183\n"
         "Режим авто геренрации: отключен"},
        {"3e02f01d6419722000001f43000017580000530080000002", kDecodeNoStart},
        {"[set ::pwned 1] $x {3E", kDecodeTooShort},
    };
    set_remote_mode(true);
    select_type(kTypeStatus);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pasted);
        type_into(kDecodeEntry, c.pasted);
        // Must exist before the click: invoke blocks while the box is open, so a reader created
        // afterwards would come too late.
        MessageBoxReader seen(tcl());
        invoke(kBtnDecode);  // returns once OK was pressed
        EXPECT_EQ(seen.title, "Текущие настройки");
        EXPECT_EQ(seen.message, c.message);
        EXPECT_EQ(tcl().run({kDecodeEntry, "get"}), c.pasted);
    }
    EXPECT_EQ(var("pwned"), "");
}

TEST_F(ServiceTabWidgets, PortChoicesFillTheListAndTheSearchReadsTheSelection) {
    // A name with a blank and Tcl brackets stays one list entry, taken literally.
    const std::vector<std::string> ports = {"COM2", "COM 5 [set ::pwned 1]"};
    set_port_choices(*app, ports);
    EXPECT_EQ(tcl().run({"llength", option(kOptionfw, "-values")}), "2");
    EXPECT_EQ(tcl().run({"lindex", option(kOptionfw, "-values"), "1"}), ports[1]);
    // Filling the list also selects its first entry, before any choice by the user.
    EXPECT_EQ(chosen_port(*app), std::optional<std::string>("COM2"));

    tcl().run({kOptionfw, "current", 1});  // the user picks the second
    EXPECT_EQ(chosen_port(*app), std::optional<std::string>(ports[1]));
    EXPECT_EQ(var("pwned"), "");

    // Without the list there is nothing to fill and nothing chosen.
    tcl().run({"destroy", kOptionfw});
    set_port_choices(*app, {"COM9"});
    EXPECT_EQ(chosen_port(*app), std::nullopt);
    // The variable keeps the last selection, so chosen_port cannot be answering from it alone once
    // the list is gone.
    EXPECT_EQ(var(service::comFWUP), ports[1]);
}

}  // namespace
}  // namespace vm::test
