// The firmware restore through the real window against the simulated ROM
// bootloader on a pseudo-terminal: what "Восстановить ПО" reads and shows,
// and what the window's other buttons do while a restore runs. These run as
// a build with an image built in does: no dialog is shown. The conversation
// itself (bytes, records, progress, the poll and search after, early ends)
// is tested on the core in tests/core/firmware_restore_test.cpp, and the
// restore among the core's other users of the port in
// tests/core/restore_flow_test.cpp.

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "ui/shell/window_names.h"
#include "support/bootloader_log.h"
#include "support/firmware_fixture.h"
#include "protocol/addressed.h"
#include "protocol/block.h"
#include "ui/service/firmware_restore.h"
#include "ui/service/service_names.h"
#include "service_fixture.h"
#include "support/message_box.h"

namespace vm::test {
namespace {

// A program with an image built in: the restore sends it without asking.
class Restore : public ServiceTab {
protected:
    void SetUp() override {
        ServiceTab::SetUp();
        app->built_in_firmware = sample_image();
        // Any dialog or box would be a fault here.
        tcl().eval_fixed("proc ::tk_getOpenFile {args} { incr ::asked; return {} }");
        tcl().eval_fixed("proc ::tk_messageBox {args} { incr ::asked; return no }");
    }

    void TearDown() override {
        if (app != nullptr) {
            EXPECT_EQ(var("asked"), "") << "the built-in image is sent without a question";
        }
        ServiceTab::TearDown();
    }
};

TEST_F(Restore, WithoutAChosenPortShowsState13AndStartsNothing) {
    struct Case {
        const char* what;
        bool refresh;  // "Обновить" pressed with no port to be found
        const char* selection;
    };
    const Case cases[] = {{"nothing refreshed yet", false, ""}, {"no port found", true, "Non COM"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        infwin(*app, Indicator::NotConnected);
        if (c.refresh) invoke(kBtnRefreshPorts);
        EXPECT_EQ(var(service::comFWUP), c.selection);
        type_into(kPasswordEntry, kRestorePasswordDefault);
        invoke(kBtnInstallFrimware);
        EXPECT_EQ(text(".textConnect"), kState13);
        EXPECT_EQ(app->link.threads_running(), 0);
        EXPECT_FALSE(app->link.restoring());
        EXPECT_EQ(app->link.port().name(), "");
    }
}

TEST_F(Restore, WrongPasswordShowsState12AndLeavesThePortClosedWithTheChosenName) {
    const std::string passwords[] = {"", "4719352", "47193528 ", " 47193528", "471935280", "[set ::pwned 1]",
                                     "$env(HOME);{%s}", "47193528\n"};
    EXPECT_EQ(option(kPasswordEntry, "-show"), "*");
    tcl().set_var(service::comFWUP, "COM9");
    for (const std::string& typed : passwords) {
        SCOPED_TRACE("[" + typed + "]");
        infwin(*app, Indicator::NotConnected);
        type_into(kPasswordEntry, typed);
        invoke(kBtnInstallFrimware);
        EXPECT_EQ(text(".textConnect"), kState12);
        EXPECT_EQ(app->link.port().name(), "COM9");
        EXPECT_FALSE(app->link.port().is_open());
        EXPECT_EQ(app->link.threads_running(), 0);
    }
    EXPECT_EQ(var("pwned"), "");
}

// The built-in image is the one written, without a question; the label
// shows state 7 as the button returns, and state 2 once the restored sensor
// is linked.
TEST_F(Restore, BuiltInImageIsWrittenWithoutAQuestionAndTheRestoredSensorIsConnected) {
    start_sim(sim::Kind::Bootloader);
    record_status_texts();

    start_restore();
    EXPECT_EQ(text(".textConnect"), kState7);
    ASSERT_TRUE(restore_over());

    EXPECT_EQ(sim->memory(), image_memory()) << "the built-in image is the one written";
    EXPECT_TRUE(wait_until([&] { return app->link.connected(); }));
    EXPECT_NE(std::find(status_texts.begin(), status_texts.end(), kState2), status_texts.end());
}

// While a restore waits for the bootloader, a second press of the restore
// button, "Обновить" and the find button leave the label at state 7, the
// find button's colour and the port list as they were; closing the window
// ends the restore.
TEST_F(Restore, WhileWaitingForTheBootloaderTheOtherButtonsShowNothingAndClosingEndsIt) {
    start_sim(sim::Kind::Bootloader, {"silence"});
    start_restore();
    ASSERT_TRUE(wait_until([&] { return sim->received("Sync").size() >= 2; }));
    const std::string chosen = var(service::comFWUP);

    type_into(kPasswordEntry, "wrong");
    invoke(kBtnInstallFrimware);
    invoke(kBtnRefreshPorts);
    invoke(".btnFindCom");
    pump();
    EXPECT_EQ(text(".textConnect"), kState7);
    EXPECT_NE(option(".btnFindCom", "-background"), kGreyed);
    EXPECT_EQ(var(service::comFWUP), chosen);
    EXPECT_EQ(app->link.threads_running(), 1);
    EXPECT_TRUE(app->link.restoring());

    close_window();
    EXPECT_TRUE(wait_for_workers());
    EXPECT_FALSE(app->link.restoring());
}

// A restore whose transfer stops short of the image is told in an error box
// over the main window, after state 9: the record refused, or the record at
// which the port failed, and that the sensor needs a new restore.
class RestoreStoppedShort : public Restore {
protected:
    void SetUp() override {
        Restore::SetUp();
        boxes.emplace(tcl());
    }
    void expect_one_error_box_naming(const std::string& what) {
        ASSERT_TRUE(wait_until([&] { return boxes->count() >= 1; }));
        pump(100);
        EXPECT_EQ(boxes->count(), 1);
        EXPECT_EQ(boxes->word(0, "-icon"), "error");
        EXPECT_EQ(boxes->word(0, "-title"), "Ошибка");
        EXPECT_EQ(boxes->word(0, "-parent"), ".");
        const std::string message = boxes->word(0, "-message");
        EXPECT_NE(message.find(what), std::string::npos) << message;
        EXPECT_NE(message.find("восстановлено заново"), std::string::npos) << message;
    }

    std::optional<MessageBoxLog> boxes;
};

TEST_F(RestoreStoppedShort, RefusedRecordIsNamedAfterTheReconnection) {
    start_sim(sim::Kind::Bootloader, {"refuse_record=50"});
    record_status_texts();

    start_restore();
    ASSERT_TRUE(restore_over());

    expect_one_error_box_naming("отклонил запись 50 из 141");
    // The poll and the search ran as after a whole transfer (the poll that
    // finds no sensor shows state 1); state 9 comes after them.
    ASSERT_FALSE(status_texts.empty());
    EXPECT_EQ(status_texts.back(), kState9);
    EXPECT_NE(std::find(status_texts.begin(), status_texts.end(), kState1), status_texts.end());
    EXPECT_EQ(text(".textConnect"), kState9);
    EXPECT_FALSE(sim->go_received());
}

TEST_F(RestoreStoppedShort, PortLostMidTransferNamesTheRecordItFailedAt) {
    // Slow answers, so the port goes while records are still going out.
    start_sim(sim::Kind::Bootloader, {"delay=20"});
    record_status_texts();
    const std::vector<Bytes>& records = firmware_records();
    const auto records_heard = [&] {
        const Bytes heard = heard_after_sync(*sim);
        std::size_t k = 0;
        while (k < records.size() && concat(records, k + 1).size() <= heard.size()) ++k;
        return k;
    };

    start_restore();
    ASSERT_TRUE(wait_until([&] { return records_heard() >= 10; }, 20000));
    sim->stop();  // the adapter pulled out
    const std::size_t heard = records_heard();
    ASSERT_TRUE(restore_over());

    ASSERT_TRUE(wait_until([&] { return boxes->count() >= 1; }));
    const std::string message = boxes->word(0, "-message");
    // The record the port failed at: the last one heard (its answer never
    // came) or the one after it (its write found no port).
    const bool named = message.find("на записи " + std::to_string(heard) + " из 141") != std::string::npos ||
                       message.find("на записи " + std::to_string(heard + 1) + " из 141") != std::string::npos;
    EXPECT_TRUE(named) << message << " (records heard: " << heard << ")";
    expect_one_error_box_naming("связь через порт прервалась");
    ASSERT_FALSE(status_texts.empty());
    EXPECT_EQ(status_texts.back(), kState9);
    EXPECT_EQ(std::find(status_texts.begin(), status_texts.end(), kState1), status_texts.end())
        << "no poll or search after a failed port";
}

// The restore takes its password from the settings file.
class RestoreWithPasswordSetting : public Restore {
protected:
    std::string settings_file() const override { return "restore_password = s3[cr]$t;{x}\n"; }
};

TEST_F(RestoreWithPasswordSetting, OnlyThePasswordOfTheSettingsFileStartsARestore) {
    start_sim(sim::Kind::Bootloader, {"silence"});
    start_restore(kRestorePasswordDefault);
    EXPECT_EQ(text(".textConnect"), kState12);
    EXPECT_EQ(app->link.threads_running(), 0);

    type_into(kPasswordEntry, "s3[cr]$t;{x}");
    invoke(kBtnInstallFrimware);
    EXPECT_EQ(text(".textConnect"), kState7);
    EXPECT_TRUE(wait_until([&] { return !sim->received("Sync").empty(); }));
}

}  // namespace
}  // namespace vm::test
