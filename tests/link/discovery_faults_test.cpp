// Failures of the port during a search, over a scripted port: each ends in
// the disconnect routine (or, for a rejected version reply, in a closed port
// with the status left as it was), and no later port is tried.

#include <functional>
#include <string>
#include <vector>

#include "app/status.h"
#include "link/discovery.h"
#include "protocol/addressed.h"
#include "protocol/block.h"
#include "protocol/crc.h"
#include "settings/form_names.h"
#include "support/fake_port.h"
#include "support/ui_fixture.h"

namespace vm::test {
namespace {

using testing::FakePort;

// Searches run over a port scripted to fail at one point, and the outcome is read from the status
// text, the button colour and the port's own record. reset() installs a new port, writes this mark
// as the status and greys the button, so that a check can tell whether the search wrote a status
// or left the old one. Scripts go on the port after reset() and before firstConnect(), as reset()
// discards the earlier port.
constexpr const char* kMark = "Ожидайте";

// The 68 bytes and one of checksum make up the 69 that the search reads for a block. In block 0,
// byte 4 is the letter that tells the kind: 'D' leads on to block promotion, 'Q' is refused.
Bytes block_reply(std::uint8_t n, char letter) {
    Bytes b(68, 0x00);
    b[0] = 0x3E;
    b[1] = 0xFF;
    b[2] = 0x23;
    b[3] = n;
    b[4] = static_cast<std::uint8_t>(letter);
    return with_crc8(b);
}

// Nine bytes and the checksum at index 9 make ten; the firmware number sits in byte 7.
Bytes version_reply(std::uint8_t firmware) {
    Bytes b(9, 0x00);
    b[0] = 0x3E;
    b[1] = 0x01;
    b[2] = 0xFC;
    b[7] = firmware;
    return with_crc8(b);
}

class SearchFaults : public UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        // Set before a search can start a worker, since workers read the pause without a lock.
        app->poll_pause = std::chrono::milliseconds(5);
        reset();
    }

    void reset() {
        auto fake = std::make_unique<FakePort>();
        // Taken before the move, which leaves fake null. The link owns the port from then on, so
        // the pointer is of use only until the next reset().
        port = fake.get();
        app->link.replace_port(std::move(fake));
        app->link.take_down();
        tcl().configure(".textConnect", {{"-text", kMark}});
        set_find_button_greyed(*app);
    }

    std::size_t opens() {
        std::size_t n = 0;
        // A failed attempt counts as well: the case of the busy port also expects one open.
        for (const auto& e : port->events()) n += e.op == FakePort::Op::Open;
        return n;
    }

    FakePort* port = nullptr;
};

TEST_F(SearchFaults, PortFailuresEndTheSearchInTheDisconnectRoutine) {
    const Bytes digital0 = block_reply(0, 'D');
    const Bytes block3 = block_reply(3, 'x');
    // Built from the same block 3 that the port answers with, so that the failure is set on the
    // very frame the search derives from it.
    const Bytes promotion = *promotion_frame(block3);
    struct Case {
        const char* name;
        std::function<void(FakePort&)> script;
    } cases[] = {
        {"the port cannot be opened", [](FakePort& p) { p.fail_open(PortErr::Busy); }},
        {"ReadBlock 0 cannot be sent", [](FakePort& p) { p.fail_write(ReadBlock(0)); }},
        {"ReadBlock 0 reply cannot be read", [](FakePort& p) { p.fail_read_after(ReadBlock(0)); }},
        {"the probe cannot be sent", [](FakePort& p) { p.fail_write(ProbeAddress()); }},
        {"the probe reply cannot be read", [](FakePort& p) { p.fail_read_after(ProbeAddress()); }},
        {"block promotion cannot read block 3",
         [&](FakePort& p) {
             // Only with a recognised block 0 does the search go on to the promotion, which reads
             // block 3 and then writes block 2.
             p.reply(ReadBlock(0), {digital0});
             p.fail_read_after(ReadBlock(3));
         }},
        {"block promotion cannot write block 2",
         [&](FakePort& p) {
             p.reply(ReadBlock(0), {digital0});
             p.reply(ReadBlock(3), {block3});
             p.fail_write(promotion);
         }},
        {"ReadBlock 0 answered with 3 bytes", [](FakePort& p) { p.reply(ReadBlock(0), {Bytes{0x3E, 0xFF, 0x23}}); }},
        {"ReadBlock 0 answered with an unknown kind", [](FakePort& p) { p.reply(ReadBlock(0), {block_reply(0, 'Q')}); }},
        {"ReadVersion cannot be sent",
         [](FakePort& p) {
             // ReadBlock 0 has no scripted answer here, so the search moves on to the probe. The
             // reply 0x01 is the address that ReadVersion(1) then uses.
             p.reply(ProbeAddress(), {Bytes{0x01}});
             p.fail_write(ReadVersion(1));
         }},
        {"version reply of 8 bytes",
         [](FakePort& p) {
             p.reply(ProbeAddress(), {Bytes{0x01}});
             // Eight bytes are too few and end in the disconnect routine; nine bytes without a
             // checksum leave the status alone, as the next test shows.
             p.reply(ReadVersion(1), {Bytes(8, 0x3E)});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        // The probe answers and the poll inside the search is content with any reply.
        port->reply(ReadStatus(1), {Bytes{0x3E}});
        c.script(*port);
        // Two ports are offered so that a single open proves the search gave up before COM2.
        firstConnect(*app, {"COM1", "COM2"});
        EXPECT_EQ(text(".textConnect"), "нет подключения");
        EXPECT_EQ(option(".btnFindCom", "-background"), kIdleFindButton);
        EXPECT_FALSE(app->link.connected());
        EXPECT_FALSE(port->is_open());
        EXPECT_EQ(opens(), 1u) << "a later port was tried";
    }
}

TEST_F(SearchFaults, VersionReplyWithoutItsChecksumLeavesTheStatusAsItWas) {
    const Bytes good = version_reply(200);
    Bytes wrong = good;
    // Index 9 holds the checksum, and flipping its bits is sure to make it wrong. The second reply
    // of the loop is the first nine bytes, with the checksum cut off.
    wrong[9] ^= 0xFF;
    for (const Bytes& reply : {wrong, Bytes(good.begin(), good.begin() + 9)}) {
        SCOPED_TRACE(hex_spaced(reply));
        reset();
        port->reply(ProbeAddress(), {Bytes{0x01}});
        port->reply(ReadStatus(1), {Bytes{0x3E}});
        port->reply(ReadVersion(1), {reply});
        firstConnect(*app, {"COM1"});
        // The mark is still there, so no status was written, yet the button is idle again and the
        // port closed.
        EXPECT_EQ(text(".textConnect"), kMark);
        EXPECT_EQ(option(".btnFindCom", "-background"), kIdleFindButton);
        EXPECT_FALSE(app->link.connected());
        EXPECT_FALSE(port->is_open());
    }
}

TEST_F(SearchFaults, ProbeIsSentOnlyAt19200) {
    for (int speed : {9600, 38400, 57600, 115200, 19200}) {
        SCOPED_TRACE(speed);
        reset();
        tcl().set_var(form::VarComSpeed, speed);
        firstConnect(*app, {"COM1"});
        // Silence after ReadBlock 0 leads to the probe at 19200 only. At 9600 the record ends with
        // the read of 69 bytes.
        const std::vector<std::string> expected =
            speed == 19200 ? std::vector<std::string>{"baud 19200", "write 31 FF 23 00 81", "read 69",
                                                      "write 31 FF DC", "read 1"}
                           : std::vector<std::string>{"baud " + std::to_string(speed), "write 31 FF 23 00 81",
                                                      "read 69"};
        EXPECT_EQ(port->transcript(), expected);
        EXPECT_EQ(text(".textConnect"), "нет подключения");
    }
}

}  // namespace
}  // namespace vm::test
