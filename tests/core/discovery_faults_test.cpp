// The search on the sensor core alone, over a scripted port and without a
// window: what it sends, what it asks for and when, and what it tells. Port
// failures end in the disconnect routine (or, for a rejected version reply,
// in a closed port with the indicator left as it was), and no later port is
// tried.

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "link/discovery.h"
#include "protocol/addressed.h"
#include "protocol/block.h"
#include "protocol/crc.h"
#include "support/fake_port.h"
#include "support/level_reply.h"
#include "support/recording_window.h"

namespace vm::test {
namespace {

using testing::FakePort;
using testing::RecordingWindow;
using Lines = std::vector<std::string>;

// Builds a block reply of 69 bytes: a four-byte header whose last byte is the block number, the
// kind letter at index 4, zeros up to index 67, then the checksum that with_crc8 appends. In block
// 0, 'D' leads the search to a digital sensor and 'A' to an analogue one.
Bytes block_reply(std::uint8_t n, char letter) {
    Bytes b(68, 0x00);
    b[0] = 0x3E;
    b[1] = 0xFF;
    b[2] = 0x23;
    b[3] = n;
    b[4] = static_cast<std::uint8_t>(letter);
    return with_crc8(b);
}

// Nine bytes with the firmware number at index 7; the appended checksum lands at index 9, the byte
// the checksum test below spoils.
Bytes version_reply(std::uint8_t firmware) {
    Bytes b(9, 0x00);
    b[0] = 0x3E;
    b[1] = 0x01;
    b[2] = 0xFC;
    b[7] = firmware;
    return with_crc8(b);
}

// Each test scripts the port's replies, runs a search on the test thread, then compares what the
// port and the window recorded. A search that succeeds leaves a worker thread running, so it has
// to be ended before the port or window it may use is replaced or destroyed.
class SearchFaults : public ::testing::Test {
protected:
    void SetUp() override {
        // Short, so that a worker started by a search does not hold up the end of a test.
        core.poll_pause = std::chrono::milliseconds(5);
        reset();
    }
    void TearDown() override { end_worker(); }

    // Takes a link the search made down and waits until its worker has ended.
    void end_worker() {
        core.link.take_down();
        // Bounded at 10000 sleeps of at least 1 ms, so a stuck worker fails the test instead of
        // hanging it.
        for (int k = 0; k < 10000 && core.link.threads_running() > 0; ++k)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // A failed ASSERT leaves only this function; the calling test goes on.
        ASSERT_EQ(core.link.threads_running(), 0);
    }

    // A fresh port, no link, nothing told yet.
    void reset() {
        // Must come first: a worker still running could touch the old port or window while they
        // are being replaced.
        end_worker();
        auto fake = std::make_unique<FakePort>();
        // The link takes ownership in the next step; this plain pointer stays usable for scripting
        // only until the port is replaced again.
        port = fake.get();
        core.link.replace_port(std::move(fake));
        core.link.take_down();
        window = std::make_unique<RecordingWindow>();
        core.show_on(*window, *window);
    }

    // Counts attempts, failed ones included: the case whose port cannot be opened also expects 1.
    std::size_t opens() const {
        std::size_t n = 0;
        for (const auto& e : port->events()) n += e.op == FakePort::Op::Open;
        return n;
    }

    // Compares whole frames, checksum included, so the same command to another address does not
    // count.
    std::size_t writes_of(const Bytes& frame) const {
        std::size_t n = 0;
        for (const Bytes& w : port->writes()) n += w == frame;
        return n;
    }

    SensorCore core;
    std::unique_ptr<RecordingWindow> window;
    FakePort* port = nullptr;
};

TEST_F(SearchFaults, PortFailuresEndTheSearchInTheDisconnectRoutine) {
    const Bytes digital0 = block_reply(0, 'D');
    const Bytes block3 = block_reply(3, 'x');
    // Dereferenced unchecked, so block3 has to be a reply that promotion_frame accepts. It is
    // built here so that the script can fail exactly this write.
    const Bytes promotion = *promotion_frame(block3);
    struct Case {
        const char* name;
        std::function<void(FakePort&)> script;
        std::size_t polls;  // whether the sensor was found and polled before the failure
    } cases[] = {
        {"the port cannot be opened", [](FakePort& p) { p.fail_open(PortErr::Busy); }, 0},
        {"ReadBlock 0 cannot be sent", [](FakePort& p) { p.fail_write(ReadBlock(0)); }, 0},
        {"ReadBlock 0 reply cannot be read", [](FakePort& p) { p.fail_read_after(ReadBlock(0)); }, 0},
        {"the probe cannot be sent", [](FakePort& p) { p.fail_write(ProbeAddress()); }, 0},
        {"the probe reply cannot be read", [](FakePort& p) { p.fail_read_after(ProbeAddress()); }, 0},
        {"block promotion cannot read block 3",
         [&](FakePort& p) {
             p.reply(ReadBlock(0), {digital0});
             p.fail_read_after(ReadBlock(3));
         },
         0},
        {"block promotion cannot write block 2",
         [&](FakePort& p) {
             p.reply(ReadBlock(0), {digital0});
             p.reply(ReadBlock(3), {block3});
             p.fail_write(promotion);
         },
         0},
        {"ReadBlock 0 answered with 3 bytes", [](FakePort& p) { p.reply(ReadBlock(0), {Bytes{0x3E, 0xFF, 0x23}}); },
         0},
        {"ReadBlock 0 answered with an unknown kind", [](FakePort& p) { p.reply(ReadBlock(0), {block_reply(0, 'Q')}); },
         0},
        {"ReadVersion cannot be sent",
         [](FakePort& p) {
             // The probe's one-byte reply is the sensor's address, so the poll and the version
             // request that follow go to address 1.
             p.reply(ProbeAddress(), {Bytes{0x01}});
             p.fail_write(ReadVersion(1));
         },
         1},
        {"version reply of 8 bytes",
         [](FakePort& p) {
             p.reply(ProbeAddress(), {Bytes{0x01}});
             // Eight bytes end in "link lost", while nine, in the next test, end in "search
             // ended": the two tests together pin that boundary.
             p.reply(ReadVersion(1), {Bytes(8, 0x3E)});
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        // The probe answers and the poll inside the search is content with any reply.
        port->reply(ReadStatus(1), {Bytes{0x3E}});
        c.script(*port);
        // Two names are offered so that going on to a second port would show as a second open.
        firstConnect(core, {"COM1", "COM2"});
        const Lines told = window->events();
        ASSERT_FALSE(told.empty());
        EXPECT_EQ(told.back(), "link lost");
        EXPECT_EQ(std::count(told.begin(), told.end(), "linked"), 0);
        EXPECT_EQ(writes_of(ReadStatus(1)), c.polls);
        EXPECT_EQ(core.link.threads_running(), 0);
        EXPECT_FALSE(core.link.connected());
        EXPECT_FALSE(port->is_open());
        EXPECT_EQ(opens(), 1u) << "a later port was tried";
    }
}

TEST_F(SearchFaults, VersionReplyWithoutItsChecksumLeavesTheIndicatorAsItWas) {
    const Bytes good = version_reply(200);
    Bytes wrong = good;
    // Flipping every bit guarantees a checksum that differs from the right one.
    wrong[9] ^= 0xFF;
    // Two ways to lack the checksum: ten bytes with a wrong last one, and the nine bytes before it
    // alone.
    for (const Bytes& reply : {wrong, Bytes(good.begin(), good.begin() + 9)}) {
        SCOPED_TRACE(hex_spaced(reply));
        reset();
        port->reply(ProbeAddress(), {Bytes{0x01}});
        port->reply(ReadStatus(1), {Bytes{0x3E}});
        port->reply(ReadVersion(1), {reply});
        firstConnect(core, {"COM1"});
        EXPECT_EQ(window->events(), (Lines{"found 1 on COM1", "search ended"}));
        EXPECT_EQ(core.link.threads_running(), 0);
        EXPECT_FALSE(core.link.connected());
        EXPECT_FALSE(port->is_open());
    }
}

TEST_F(SearchFaults, ProbeIsSentOnlyAt19200) {
    for (int speed : {9600, 38400, 57600, 115200, 19200}) {
        SCOPED_TRACE(speed);
        reset();
        window->choice = SearchChoice{"", speed};
        firstConnect(core, {"COM1"});
        // Nothing is scripted, so every request meets silence. The 69 bytes asked for are a whole
        // block reply and the single byte is the probe's address; at 9600, for example, the
        // conversation stops after the block read.
        const Lines expected =
            speed == 19200 ? Lines{"baud 19200", "write 31 FF 23 00 81", "read 69", "write 31 FF DC", "read 1"}
                           : Lines{"baud " + std::to_string(speed), "write 31 FF 23 00 81", "read 69"};
        EXPECT_EQ(port->transcript(), expected);
        EXPECT_EQ(window->events(), Lines{"link lost"});
        // The choice is read once, before the first conversation, with 19200 for a speed list without a number.
        EXPECT_EQ(window->asked(), Lines{"search choice, fallback 19200"});
    }
}

using CoreSearch = SearchFaults;

TEST_F(CoreSearch, EachKindFoundIsPolledThenLinkedWithAWorker) {
    // The worker a search starts queues its first poll and waits this long.
    core.poll_pause = std::chrono::seconds(30);
    const Bytes digital0 = block_reply(0, 'D');
    const Bytes analog0 = block_reply(0, 'A');
    struct Case {
        const char* name;
        std::function<void(FakePort&)> script;
        SensorKind kind;
        // For an addressed sensor this is the one address byte; for the block kinds it is the
        // whole block 0 reply.
        Bytes address;
        Bytes poll;  // the request a poll of the kind starts with
    } cases[] = {
        {"addressed",
         [](FakePort& p) {
             p.reply(ProbeAddress(), {Bytes{0x07}});
             p.reply(ReadStatus(7), {Bytes(25, 0x3E)});  // whole: the search's poll does not pause
             p.reply(ReadVersion(7), {version_reply(200)});
         },
         SensorKind::Addressed, Bytes{0x07}, ReadStatus(7)},
        {"digital",
         [&](FakePort& p) {
             p.reply(ReadBlock(0), {digital0});
             p.reply(ReadBlock(3), {block_reply(3, 'x')});
             p.reply(ReadLevel(), {level_reply(1, 20, 1000)});
             p.reply(ReadBlock(2), {block_reply(2, 'D')});
         },
         SensorKind::BlockDigital, digital0, ReadLevel()},
        {"analogue",
         [&](FakePort& p) {
             p.reply(ReadBlock(0), {analog0});
             p.reply(ReadBlock(2), {block_reply(2, 'A')});
         },
         SensorKind::BlockAnalog, analog0, ReadBlock(2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        c.script(*port);
        firstConnect(core, {"COM3"});
        EXPECT_TRUE(core.link.connected());
        EXPECT_EQ(core.link.threads_running(), 1);
        // Checked before the worker is ended, and reliable only because of the long pause set
        // above: with 5 ms the worker's own poll could make it 2.
        EXPECT_EQ(writes_of(c.poll), 1u);  // the search's own; the worker is in its first pause
        // Once the worker has ended nothing can add events, so "linked" must be the last. The
        // pause exceeds the nominal ten seconds waited here, so this relies on take_down cutting
        // it short.
        end_worker();
        const Lines told = window->events();
        ASSERT_FALSE(told.empty());
        // The number told is the kind, not the address: the addressed case answers with address 7
        // and is still told as 1.
        EXPECT_EQ(told.front(), "found " + std::to_string(static_cast<int>(c.kind)) + " on COM3");
        EXPECT_EQ(told.back(), "linked");
        EXPECT_EQ(std::count(told.begin(), told.end(), "link lost"), 0);
        EXPECT_EQ(core.st.kind(), c.kind);
        EXPECT_EQ(port->name(), "COM3");
        if (c.kind != SensorKind::BlockDigital) {
            EXPECT_EQ(core.st.address(), c.address);  // a digital poll stores the address its level reply names
        }
    }
    // The version an addressed sensor reported is what its polls check against.
    reset();
    port->reply(ProbeAddress(), {Bytes{0x01}});
    port->reply(ReadStatus(1), {Bytes(25, 0x3E)});
    port->reply(ReadVersion(1), {version_reply(200)});
    firstConnect(core, {"COM1"});
    // The worker is running by now and shares this state, hence the lock; it is released before
    // TearDown waits for that worker.
    std::lock_guard<std::mutex> g(core.st.lock);
    EXPECT_EQ(core.st.firmware, 200);
}

TEST_F(CoreSearch, FirstPollThatEndsTheLinkEndsTheSearchThere) {
    port->reply(ProbeAddress(), {Bytes{0x01}});  // and silence to ReadStatus
    firstConnect(core, {"COM1", "COM2"});
    EXPECT_EQ(window->events(), (Lines{"found 1 on COM1", "link lost"}));
    EXPECT_EQ(core.link.threads_running(), 0);
    // The version is requested only after the first poll succeeds, so a silent sensor never gets
    // that request.
    EXPECT_EQ(writes_of(ReadVersion(1)), 0u);
    EXPECT_EQ(opens(), 1u);
}

TEST_F(CoreSearch, OnlyTheChosenPortIsTried) {
    // COM9 is not among the names passed in, which shows that the choice replaces the list rather
    // than filtering it.
    window->choice = SearchChoice{"COM9", 19200};
    firstConnect(core, {"COM1", "COM2"});
    EXPECT_EQ(port->name(), "COM9");
    EXPECT_EQ(opens(), 1u);
    EXPECT_EQ(window->events(), Lines{"link lost"});
}

TEST_F(CoreSearch, WithNobodyToAskTheSearchSendsNothing) {
    window->choice = std::nullopt;
    search_for_sensor(core);
    EXPECT_TRUE(port->transcript().empty());
    EXPECT_EQ(window->events(), Lines{"searching"});
    EXPECT_FALSE(core.link.connected());
}

TEST_F(CoreSearch, NoPortFoundNamesThePortsRefusedAndHeld) {
    // No name yields a usable port. Refused and busy ones must be told in separate groups, and
    // absent ones not at all.
    core.port_probe = [](const std::string& name) {
        if (name == "COM1" || name == "COM12") return PortStatus{PortErr::Denied, name + ": Permission denied"};
        if (name == "COM4") return PortStatus{PortErr::Busy, name + ": busy"};
        return PortStatus{PortErr::NoDevice, name + ": no such device"};
    };
    // Set beforehand so that the search's return to 0 can be seen.
    core.st.Set = 1;
    search_for_sensor(core);
    EXPECT_EQ(window->events(), (Lines{"searching", "no port; denied COM1,COM12; busy COM4"}));
    EXPECT_EQ(core.st.Set, 0) << "the next accepted reply fills the form";
    EXPECT_TRUE(window->asked().empty());
    EXPECT_TRUE(port->transcript().empty());
}

TEST_F(CoreSearch, NothingWhileALinkIsUp) {
    // Brings the link up without a search, so not even "searching" may be told afterwards.
    core.link.make();
    search_for_sensor(core);
    EXPECT_TRUE(window->events().empty());
    EXPECT_TRUE(port->transcript().empty());
}

}  // namespace
}  // namespace vm::test
