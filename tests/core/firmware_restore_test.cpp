// The firmware restore on the sensor core alone, against the simulated ROM
// bootloader on a pseudo-terminal: the checks a restore starts with, the
// synchronisation, the records and their progress, the poll and search that
// follow, and how a restore ends early. What the window makes of what is
// told is tested with the window (tests/service).

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "link/firmware_restore.h"
#include "protocol/addressed.h"
#include "protocol/block.h"
#include "sim/simulator.h"
#include "support/bootloader_log.h"
#include "support/core_fixture.h"
#include "support/fake_port.h"
#include "support/recording_window.h"

namespace vm::test {
namespace {

using testing::RecordingWindow;
using Lines = std::vector<std::string>;

constexpr const char* kPort = "COM3";
constexpr const char* kPassword = "47193528";

std::string told_indicator(Indicator state) { return "indicator " + std::to_string(static_cast<int>(state)); }

// The lines told, progress left out.
Lines without_progress(const Lines& events) {
    Lines out;
    for (const std::string& e : events)
        if (e != "progress") out.push_back(e);
    return out;
}

// A core shown by a recording window, with the simulated bootloader as the
// only port of the test's port map.
class RestoreCore : public CoreFixture {
protected:
    void start_sim(const std::vector<std::string>& faults = {}) {
        sim::Options o;
        o.kind = sim::Kind::Bootloader;
        CoreFixture::start_sim(o, kPort, faults);
    }

    // The checks passed on `port`, then the restore run on this thread.
    RestoreOutcome restore(const std::string& port = kPort, const RestoreOptions& options = {}) {
        EXPECT_EQ(check_restore_start(*core, port, kPassword), RestoreStart::Begun);
        const RestoreOutcome out = run_restore(*core, firmware_records(), options);
        release_restore(*core);
        return out;
    }
};

TEST_F(RestoreCore, ChecksTellTheirStateAndOnlyTheRightPasswordBegins) {
    struct Case {
        const char* what;
        std::string port;
        std::string password;
        bool linked;
        RestoreStart start;
        std::optional<Indicator> told;
        std::string name_after;  // the port's name after the checks
    };
    const Case cases[] = {
        {"no port chosen", "", kPassword, false, RestoreStart::NoPort, Indicator::NoPorts, ""},
        {"no port found", "Non COM", kPassword, false, RestoreStart::NoPort, Indicator::NoPorts, ""},
        {"a sensor linked", "COM9", kPassword, true, RestoreStart::SensorLinked, Indicator::DisconnectDevice, ""},
        {"empty password", "COM9", "", false, RestoreStart::WrongPassword, Indicator::WrongPassword, "COM9"},
        {"one digit short", "COM9", "4719352", false, RestoreStart::WrongPassword, Indicator::WrongPassword, "COM9"},
        {"a space after", "COM9", "47193528 ", false, RestoreStart::WrongPassword, Indicator::WrongPassword, "COM9"},
        {"a space before", "COM9", " 47193528", false, RestoreStart::WrongPassword, Indicator::WrongPassword, "COM9"},
        {"one digit more", "COM9", "471935280", false, RestoreStart::WrongPassword, Indicator::WrongPassword, "COM9"},
        {"a line end", "COM9", "47193528\n", false, RestoreStart::WrongPassword, Indicator::WrongPassword, "COM9"},
        {"the password", "COM9", kPassword, false, RestoreStart::Begun, std::nullopt, "COM9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingWindow seen;
        SensorCore fresh;
        fresh.show_on(seen, seen);
        if (c.linked) fresh.link.make();

        EXPECT_EQ(check_restore_start(fresh, c.port, c.password), c.start);

        const Lines expected = c.told ? Lines{told_indicator(*c.told)} : Lines{};
        EXPECT_EQ(seen.events(), expected);
        EXPECT_EQ(fresh.link.restoring(), c.start == RestoreStart::Begun);
        EXPECT_EQ(fresh.link.port().name(), c.name_after);
        EXPECT_FALSE(fresh.link.port().is_open());
        EXPECT_EQ(fresh.link.connected(), c.linked) << "the checks leave a link as it was";
        EXPECT_EQ(fresh.link.threads_running(), 0);
    }
}

TEST_F(RestoreCore, WhileARestoreHoldsTheLinkASecondOneDoesNothing) {
    ASSERT_EQ(check_restore_start(*core, "COM9", kPassword), RestoreStart::Begun);
    EXPECT_EQ(check_restore_start(*core, "", "wrong"), RestoreStart::AlreadyRunning);
    EXPECT_EQ(window->events(), Lines{});
    EXPECT_EQ(core->link.port().name(), "COM9");
    release_restore(*core);
    EXPECT_FALSE(core->link.restoring());
    EXPECT_EQ(check_restore_start(*core, "COM9", "wrong"), RestoreStart::WrongPassword);
}

TEST_F(RestoreCore, ThePasswordIsTheOneOfTheSettings) {
    core->settings.restore_password = RestorePassword("s3[cr]$t;{x}");
    EXPECT_EQ(check_restore_start(*core, "COM9", kPassword), RestoreStart::WrongPassword);
    EXPECT_EQ(check_restore_start(*core, "COM9", "s3[cr]$t;{x}"), RestoreStart::Begun);
}

TEST_F(RestoreCore, TheFirmwareThreadWritesTheWholeImageAndTheRestoredSensorIsLinked) {
    start_sim();
    ASSERT_EQ(check_restore_start(*core, kPort, kPassword), RestoreStart::Begun);
    start_restore(*core, firmware_records());
    ASSERT_TRUE(wait_until([&] { return !core->link.restoring(); }, 30000));

    const std::vector<Bytes>& records = firmware_records();
    EXPECT_TRUE(starts_with(heard_after_sync(*sim), 0, concat(records, records.size())))
        << "the records go out exactly as stored, in order";
    EXPECT_EQ(sim->memory(), image_memory());
    EXPECT_EQ(sim->erase_count(), 1);
    EXPECT_TRUE(sim->go_received());

    const std::vector<double> progress = window->progress();
    ASSERT_EQ(progress.size(), records.size());
    expect_progress_steps(progress, records.size());
    EXPECT_EQ(progress.back(), 100.0);
    // State 7 before the first byte, state 8 once the bootloader answered, then the progress.
    const Lines events = window->events();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(Lines(events.begin(), events.begin() + 3),
              (Lines{told_indicator(Indicator::ReconnectDevice), told_indicator(Indicator::Wait), "progress"}));
    // The search at the end finds the sensor now running its firmware.
    EXPECT_TRUE(wait_until([&] { return core->link.connected(); }));
    EXPECT_GE(window->told("linked"), 1u);
    EXPECT_EQ(window->told(told_indicator(Indicator::Error)), 0u);
    EXPECT_EQ(core->link.port().timeout(), kRecordTimeout);
}

TEST_F(RestoreCore, RefusedSyncTellsState4ThenState7AndTheRestoreGoesOn) {
    start_sim({"nack_sync*1"});
    const RestoreOutcome out = restore();

    EXPECT_EQ(out.end, RestoreEnd::Written);
    const Lines events = without_progress(window->events());
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(Lines(events.begin(), events.begin() + 3),
              (Lines{told_indicator(Indicator::InvalidParameter), told_indicator(Indicator::ReconnectDevice),
                     told_indicator(Indicator::Wait)}));
    EXPECT_GE(sim->received("Sync").size(), 2u);
    EXPECT_TRUE(sim->go_received());
    EXPECT_EQ(sim->memory(), image_memory());
}

TEST_F(RestoreCore, RefusedRecordEndsTheTransferThenThePollAndTheSearchRunThenTheRecordIsNamed) {
    const std::vector<Bytes>& records = firmware_records();
    for (std::size_t k : {std::size_t{1}, std::size_t{50}, records.size()}) {
        SCOPED_TRACE("record " + std::to_string(k) + " refused");
        start_sim({"refuse_record=" + std::to_string(k)});
        RecordingWindow seen;
        core->show_on(seen, seen);

        const RestoreOutcome out = restore();

        EXPECT_EQ(out.end, RestoreEnd::Refused);
        EXPECT_EQ(out.sent, k);
        // Records up to k went out; the next bytes are the closing poll's, then the search's.
        const Bytes heard = heard_after_sync(*sim);
        const Bytes sent = concat(records, k);
        EXPECT_TRUE(starts_with(heard, 0, sent));
        EXPECT_TRUE(starts_with(heard, sent.size(), ReadStatus(0x00))) << "the poll asks the address held";
        // The search's ReadBlock 0; its last byte waits in the bootloader for a frame that never completes.
        const Bytes readBlock0 = ReadBlock(0);
        const Bytes searchHead(readBlock0.begin(), readBlock0.end() - 1);
        EXPECT_LT(find_bytes(heard, sent.size(), searchHead), heard.size()) << "the search follows";
        EXPECT_FALSE(sim->go_received());

        // The refused record counts in the progress; the poll that finds no sensor then loses the link.
        const std::vector<double> progress = seen.progress();
        EXPECT_EQ(progress.size(), k);
        expect_progress_steps(progress, k);
        const Lines events = seen.events();
        const auto last_progress = std::find(events.rbegin(), events.rend(), "progress");
        ASSERT_NE(last_progress, events.rend());
        EXPECT_NE(std::find(events.rbegin(), last_progress, "link lost"), last_progress)
            << "link lost after the progress";
        // Once the poll and the search are over: state 9, then the record named.
        ASSERT_GE(events.size(), 2u);
        EXPECT_EQ(Lines(events.end() - 2, events.end()),
                  (Lines{told_indicator(Indicator::Error), "restore incomplete: refused record " + std::to_string(k) +
                                                               " of " + std::to_string(records.size())}));
        EXPECT_EQ(seen.told(told_indicator(Indicator::Error)), 1u);
        EXPECT_FALSE(core->link.connected());
        EXPECT_EQ(core->link.port().timeout(), kRecordTimeout);
        core->show_on(*window, *window);
    }
}

TEST_F(RestoreCore, PortThatCannotBeOpenedTellsState9) {
    // The list named a port whose device has gone by the time the restore opens it.
    const RestoreOutcome out = restore("COM8");

    EXPECT_EQ(out.end, RestoreEnd::Failed);
    EXPECT_NE(out.failure.find("opening COM8"), std::string::npos) << out.failure;
    EXPECT_EQ(window->events(), Lines{told_indicator(Indicator::Error)});
    EXPECT_EQ(core->link.port().timeout(), kRecordTimeout);
    EXPECT_FALSE(core->link.connected());
}

// A port that fails at one step of the conversation: the restore ends there
// with that step named, nothing more goes out, state 9 is told once, after
// whatever came before it, and the read time-out is back at 1 s.
TEST_F(RestoreCore, PortFailureEndsTheRestoreAtItsStepAndTellsState9Once) {
    const std::vector<Bytes> records = {Bytes{0x31, 0xCE}, Bytes{0x08, 0x00, 0x00, 0x00, 0x08}, Bytes{0x01, 0x02}};
    const Bytes sync{kBootSync};
    using Fake = testing::FakePort;
    struct Case {
        const char* what;
        std::function<void(Fake&)> fault;
        std::string step;         // named in the outcome's failure
        std::string last;         // the port's last write or read, the failed one
        std::size_t sent;         // records counted
        Lines told;               // events before state 9
        std::string named;        // told after state 9: the record the port failed at; empty: none
    };
    const Case cases[] = {
        {"the sync byte's write", [&](Fake& p) { p.fail_write(sync); }, "sync byte: ", "write 7F failed", 0, {}, ""},
        {"the sync answer's read", [&](Fake& p) { p.fail_read_after(sync); }, "answer to the sync byte: ",
         "read 1 failed", 0, {}, ""},
        {"the first record's answer", [&](Fake& p) { p.fail_read_after(records[0]); }, "record 1 of 3: ",
         "read 1 failed", 0, {told_indicator(Indicator::Wait)}, "restore incomplete: port failed at record 1 of 3"},
        {"the second record's write", [&](Fake& p) { p.fail_write(records[1]); }, "record 2 of 3: ",
         "write 08 00 00 00 08 failed", 1, {told_indicator(Indicator::Wait), "progress"},
         "restore incomplete: port failed at record 2 of 3"},
        {"the last record's answer", [&](Fake& p) { p.fail_read_after(records[2]); }, "record 3 of 3: ",
         "read 1 failed", 2, {told_indicator(Indicator::Wait), "progress", "progress"},
         "restore incomplete: port failed at record 3 of 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingWindow seen;
        SensorCore fresh;
        fresh.show_on(seen, seen);
        auto fake = std::make_unique<Fake>();
        Fake& port = *fake;
        port.reply(sync, {Bytes{kBootAck}});
        for (const Bytes& r : records) port.reply(r, {Bytes{kBootAck}});
        c.fault(port);
        fresh.link.replace_port(std::move(fake));
        ASSERT_EQ(check_restore_start(fresh, "COM5", kPassword), RestoreStart::Begun);

        const RestoreOutcome out = run_restore(fresh, records);
        release_restore(fresh);

        EXPECT_EQ(out.end, RestoreEnd::Failed);
        EXPECT_EQ(out.failure.rfind(c.step, 0), 0u) << out.failure;
        EXPECT_NE(out.failure.find("scripted"), std::string::npos) << "the port's own words: " << out.failure;
        EXPECT_EQ(out.sent, c.sent);
        const Lines transcript = port.transcript();
        ASSERT_FALSE(transcript.empty());
        EXPECT_EQ(transcript.back(), c.last) << "nothing after the failed step";
        Lines expected = c.told;
        expected.push_back(told_indicator(Indicator::Error));
        if (!c.named.empty()) expected.push_back(c.named);
        EXPECT_EQ(seen.events(), expected);
        EXPECT_EQ(fresh.link.port().timeout(), kRecordTimeout);
        EXPECT_FALSE(fresh.link.connected());
    }
}

// The port lost in the middle of the transfer (the sensor's adapter pulled
// out after record 10): the restore ends at the next record with state 9,
// names that record, and sends nothing more; no poll or search follows.
TEST_F(RestoreCore, PortLostMidTransferTellsState9AndNamesTheRecord) {
    start_sim();
    const std::size_t total = firmware_records().size();
    window->on_progress = [this](double percent) {
        if (percent >= 10.0 * 100.0 / 141.0 && sim != nullptr) stop_sims();
    };

    const RestoreOutcome out = restore();

    EXPECT_EQ(out.end, RestoreEnd::Failed);
    EXPECT_EQ(out.sent, 10u);
    EXPECT_EQ(out.failure.rfind("record 11 of " + std::to_string(total) + ": ", 0), 0u) << out.failure;
    const Lines events = without_progress(window->events());
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(Lines(events.end() - 2, events.end()),
              (Lines{told_indicator(Indicator::Error),
                     "restore incomplete: port failed at record 11 of " + std::to_string(total)}));
    EXPECT_EQ(window->told(told_indicator(Indicator::Error)), 1u);
    EXPECT_EQ(window->told("link lost"), 0u) << "no closing poll";
    EXPECT_EQ(window->progress().size(), 10u);
    EXPECT_EQ(core->link.port().timeout(), kRecordTimeout);
    EXPECT_FALSE(core->link.connected());
}

// A bootloader that never answers: the restore keeps sending the sync byte
// until its caller stops it or the program ends; then it ends with nothing
// more sent and nothing told.
TEST_F(RestoreCore, WaitingForTheBootloaderEndsWhenStoppedOrWhenTheProgramEnds) {
    struct Case {
        const char* what;
        std::function<void(SensorCore&, std::atomic<bool>&)> end;
    };
    const Case cases[] = {
        {"the caller's stop", [](SensorCore&, std::atomic<bool>& stop) { stop = true; }},
        {"the program's end", [](SensorCore& c, std::atomic<bool>&) { c.link.shut_down(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start_sim({"silence"});
        core = std::make_unique<SensorCore>();
        RecordingWindow seen;
        core->show_on(seen, seen);
        std::atomic<bool> stop{false};
        RestoreOptions options;
        options.stop = &stop;
        ASSERT_EQ(check_restore_start(*core, kPort, kPassword), RestoreStart::Begun);
        RestoreOutcome out;
        std::atomic<bool> over{false};
        std::thread firmware([&] {
            out = run_restore(*core, firmware_records(), options);
            over = true;
        });
        EXPECT_TRUE(wait_until([&] { return sim->received("Sync").size() >= 2; }));

        c.end(*core, stop);
        EXPECT_TRUE(wait_until([&] { return over.load(); })) << "the restore ended";
        core->link.shut_down();  // a restore that missed its end fails the test rather than hanging it
        firmware.join();

        EXPECT_EQ(out.end, RestoreEnd::Stopped);
        EXPECT_EQ(out.sent, 0u);
        EXPECT_EQ(seen.events(), Lines{});
        release_restore(*core);
        core->show_on(*window, *window);
    }
}

TEST_F(RestoreCore, StoppedBetweenRecordsSendsNothingMore) {
    start_sim();
    std::atomic<bool> stop{false};
    window->on_progress = [&stop](double percent) {
        if (percent >= 10.0 * 100.0 / 141.0) stop = true;
    };
    RestoreOptions options;
    options.stop = &stop;

    const RestoreOutcome out = restore(kPort, options);

    EXPECT_EQ(out.end, RestoreEnd::Stopped);
    EXPECT_EQ(out.sent, 10u);
    EXPECT_EQ(heard_after_sync(*sim), concat(firmware_records(), 10)) << "no record, poll or search after the stop";
    EXPECT_FALSE(sim->go_received());
    EXPECT_EQ(window->progress().size(), 10u);
    EXPECT_EQ(window->told(told_indicator(Indicator::Error)), 0u);
    EXPECT_EQ(window->told("link lost"), 0u);
}

}  // namespace
}  // namespace vm::test
