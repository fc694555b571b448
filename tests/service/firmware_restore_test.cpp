// The firmware restore through the real window against the simulated ROM
// bootloader on a pseudo-terminal: the checks of "Восстановить ПО", the
// synchronisation, the records, the bar, and the poll and search that follow.
// These run as a build with an image built in does: no dialog is shown.

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "app/window_names.h"
#include "firmware_fixture.h"
#include "protocol/addressed.h"
#include "protocol/block.h"
#include "service/firmware_restore.h"
#include "service/service_names.h"
#include "service_fixture.h"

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

const std::vector<Bytes>& firmware_records() {
    static const std::vector<Bytes> records = frame_firmware_records(sample_image());
    return records;
}

Bytes concat(const std::vector<Bytes>& records, std::size_t count) {
    Bytes all;
    for (std::size_t k = 0; k < count; ++k) all.insert(all.end(), records[k].begin(), records[k].end());
    return all;
}

bool starts_with(const Bytes& b, std::size_t at, const Bytes& prefix) {
    return b.size() >= at + prefix.size() && std::equal(prefix.begin(), prefix.end(), b.begin() + at);
}

std::size_t find_bytes(const Bytes& b, std::size_t from, const Bytes& what) {
    const auto it = std::search(b.begin() + static_cast<std::ptrdiff_t>(std::min(from, b.size())), b.end(),
                                what.begin(), what.end());
    return static_cast<std::size_t>(it - b.begin());
}

// The option bytes and program memory the image carries, by address.
std::map<std::uint32_t, std::uint8_t> image_memory() {
    const FirmwareImage image = image_from_records(firmware_records());
    std::map<std::uint32_t, std::uint8_t> memory;
    for (std::size_t k = 0; k < kOptionByteAddresses.size(); ++k) memory[kOptionByteAddresses[k]] = image.option_bytes[k];
    for (std::size_t k = 0; k < image.program.size(); ++k)
        memory[kProgramStart + static_cast<std::uint32_t>(k)] = image.program[k];
    return memory;
}

// The bar after each of the first `count` records: k * 100 / 141.
void expect_bar_steps(const std::vector<double>& values, std::size_t count) {
    const std::size_t total = firmware_records().size();
    ASSERT_GE(values.size(), count);
    for (std::size_t k = 1; k <= count; ++k)
        EXPECT_DOUBLE_EQ(values[k - 1], static_cast<double>(k) * 100.0 / static_cast<double>(total)) << "record " << k;
}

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

TEST_F(Restore, WhileASensorIsLinkedShowsState11AndTheLinkGoesOn) {
    start_sim(sim::Kind::Addressed);
    invoke(".btnFindCom");
    ASSERT_TRUE(wait_until([&] { return app->link.connected(); }));
    tcl().set_var(service::comFWUP, kSimPort);
    type_into(kPasswordEntry, kRestorePasswordDefault);
    const std::size_t before = sim->log_size();

    invoke(kBtnInstallFrimware);

    EXPECT_EQ(text(".textConnect"), kState11);
    EXPECT_FALSE(app->link.restoring());
    EXPECT_TRUE(app->link.port().is_open());
    EXPECT_TRUE(wait_until([&] { return !sim->received("ReadStatus", before).empty(); }));
    EXPECT_TRUE(app->link.connected());
    EXPECT_TRUE(sim->received("Sync", before).empty());
}

TEST_F(Restore, WholeImageIsWrittenAndTheRestoredSensorIsConnected) {
    start_sim(sim::Kind::Bootloader);
    record_status_texts();
    record_bar_values();

    start_restore();
    EXPECT_EQ(text(".textConnect"), kState7);
    ASSERT_TRUE(restore_over());

    const std::vector<Bytes>& records = firmware_records();
    EXPECT_TRUE(starts_with(heard_after_sync(), 0, concat(records, records.size())))
        << "the records go out exactly as stored, in order";
    EXPECT_EQ(sim->memory(), image_memory());
    EXPECT_EQ(sim->erase_count(), 1);
    EXPECT_TRUE(sim->go_received());

    expect_bar_steps(bar_values, records.size());
    EXPECT_EQ(bar_values[records.size() - 1], 100.0);
    ASSERT_GE(status_texts.size(), 2u);
    EXPECT_EQ(status_texts[0], kState7);
    EXPECT_EQ(status_texts[1], kState8);
    // The search at the end finds the sensor now running its firmware.
    EXPECT_TRUE(wait_until([&] { return app->link.connected(); }));
    EXPECT_NE(std::find(status_texts.begin(), status_texts.end(), kState2), status_texts.end());
    EXPECT_EQ(app->link.port().timeout(), kRecordTimeout);
}

TEST_F(Restore, RefusedSyncShowsState4ThenState7AndTheRestoreGoesOn) {
    start_sim(sim::Kind::Bootloader, {"nack_sync*1"});
    record_status_texts();

    start_restore();
    ASSERT_TRUE(restore_over());

    ASSERT_GE(status_texts.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(status_texts.begin(), status_texts.begin() + 4),
              (std::vector<std::string>{kState7, kState4, kState7, kState8}));
    EXPECT_GE(sim->received("Sync").size(), 2u);
    EXPECT_TRUE(sim->go_received());
    EXPECT_EQ(sim->memory(), image_memory());
}

TEST_F(Restore, RefusedRecordEndsTheTransferThenThePollAndTheSearchRun) {
    const std::vector<Bytes>& records = firmware_records();
    for (std::size_t k : {std::size_t{1}, std::size_t{50}, records.size()}) {
        SCOPED_TRACE("record " + std::to_string(k) + " refused");
        start_sim(sim::Kind::Bootloader, {"refuse_record=" + std::to_string(k)});
        record_status_texts();
        record_bar_values();
        status_texts.clear();
        bar_values.clear();

        start_restore();
        ASSERT_TRUE(restore_over());

        // Records up to k went out; the next bytes are the closing poll's, then the search's.
        const Bytes heard = heard_after_sync();
        const Bytes sent = concat(records, k);
        EXPECT_TRUE(starts_with(heard, 0, sent));
        EXPECT_TRUE(starts_with(heard, sent.size(), ReadStatus(0x00))) << "the poll asks the address held";
        // The search's ReadBlock 0; its last byte waits in the bootloader for a frame that never completes.
        const Bytes readBlock0 = ReadBlock(0);
        const Bytes searchHead(readBlock0.begin(), readBlock0.end() - 1);
        EXPECT_LT(find_bytes(heard, sent.size(), searchHead), heard.size()) << "the search follows";
        EXPECT_FALSE(sim->go_received());

        // The refused record counts in the bar; the poll that finds no sensor then empties it.
        expect_bar_steps(bar_values, k);
        ASSERT_GT(bar_values.size(), k);
        EXPECT_EQ(bar_values[k], 0.0);
        EXPECT_NE(std::find(status_texts.begin(), status_texts.end(), kState1), status_texts.end());
        EXPECT_EQ(std::find(status_texts.begin(), status_texts.end(), kState9), status_texts.end());
        EXPECT_FALSE(app->link.connected());
        EXPECT_EQ(app->link.port().timeout(), kRecordTimeout);

        tcl().run({"trace", "remove", "execution", ".textConnect", "leave", "::test::status_set"});
        tcl().run({"trace", "remove", "variable", kValueP, "write", "::test::bar_set"});
        sim->stop();
    }
}

TEST_F(Restore, WhileWaitingForTheBootloaderOtherUsersOfThePortDoNothingAndClosingEndsIt) {
    start_sim(sim::Kind::Bootloader, {"silence"});
    start_restore();
    ASSERT_TRUE(wait_until([&] { return sim->received("Sync").size() >= 2; }));
    EXPECT_EQ(app->link.threads_running(), 1);

    // A second restore, a refresh of the list and a search all leave the port alone.
    type_into(kPasswordEntry, "wrong");
    invoke(kBtnInstallFrimware);
    invoke(kBtnRefreshPorts);
    invoke(".btnFindCom");
    EXPECT_EQ(text(".textConnect"), kState7);
    EXPECT_EQ(app->link.threads_running(), 1);
    EXPECT_NE(option(".btnFindCom", "-background"), kGreyed);
    EXPECT_TRUE(app->link.restoring());
    EXPECT_TRUE(wait_until([&] { return sim->received("Sync").size() >= 4; })) << "the sync byte keeps going out";

    close_window();
    EXPECT_TRUE(wait_for_workers());
    EXPECT_FALSE(app->link.restoring());
}

TEST_F(Restore, PortThatCannotBeOpenedShowsState9) {
    // The list names a port whose device has gone by the time the thread opens it.
    tcl().set_var(service::comFWUP, "COM8");
    type_into(kPasswordEntry, kRestorePasswordDefault);
    invoke(kBtnInstallFrimware);
    EXPECT_TRUE(wait_for_workers());
    EXPECT_TRUE(wait_until([&] { return text(".textConnect") == kState9; }));
    EXPECT_FALSE(app->link.restoring());
    EXPECT_EQ(app->link.port().timeout(), kRecordTimeout);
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
