// Port failures in the middle of a write task, on the sensor core alone over
// a scripted port: the task ends in the disconnect routine and nothing
// further is sent.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "link/calibration_commands.h"
#include "link/install_task.h"
#include "protocol/addressed.h"
#include "protocol/block.h"
#include "protocol/crc.h"
#include "support/fake_link.h"
#include "support/recording_window.h"

namespace vm::test {
namespace {

using testing::FakePort;
using testing::RecordingWindow;
using Names = std::vector<std::string>;

// Write tasks run here against a sensor that answers properly except at one chosen point. link()
// builds a new port and window for a sensor kind and scripts the good replies; the test then adds
// one fault to that port and runs a task, and written() turns the bytes the port took into
// readable names. The fault has to be added after link(), because link() replaces the port and
// with it whatever was scripted on the old one.
class WriteTaskPortFailure : public ::testing::Test {
protected:
    // A fresh open scripted port answering as a sensor of `kind` would, the
    // forms of every kind and both points typed, nothing told yet.
    void link(SensorKind kind) {
        port = &link_on_fake_port(core, kind, 1);
        window = std::make_unique<RecordingWindow>();
        AddressedForm addressed;
        addressed.varD = 1;
        addressed.varS = kFilterMedium;
        addressed.valueIP = "9";
        window->addressed = addressed;
        window->entry = "9";
        window->digital = DigitalForm{"9", 57600, kAutoGenNone, "5", kFilterMedium, "0", "4095"};
        window->analog = AnalogForm{kAnalogOutput, 0, "0", "20", kFilterMedium};
        window->full_point = "70000";
        window->empty_point = "500";
        core.show_on(*window, *window);

        // The later digital faults lie behind the unlock and the block reads, so these must be
        // answered for a task to get that far.
        const Bytes password = core.settings.device_password.bytes();
        port->reply(Unlock(password), {Bytes{'O', 'K'}});
        for (std::uint8_t n = 1; n <= 3; ++n) {
            ConfigBlock block;
            block.set_byte(kBlockNumberOffset, n);
            block.set_filterCode(20);
            port->reply(ReadBlock(n), {block.bytes()});
        }
        // These replies depend on the request, so they are computed. For WriteSettings with 0x80
        // and 0x8A, bytes 6 and 7 of the nine are 80 8A, and the echo is 3E 01 F2 80 8A plus its
        // checksum.
        port->respond_with([](const Bytes& request) {
            if (request.size() == 9 && request[2] == 0xF2)  // the WriteSettings echo
                return with_crc8(Bytes{0x3E, request[1], 0xF2, request[6], request[7]});
            // A block write is acknowledged with the number from its byte 3: WriteBlock 3 gets 3E
            // FF 22 03 and a checksum.
            if (request.size() == kBlockSize && request[2] == 0x22) return with_crc8(Bytes{0x3E, 0xFF, 0x22, request[3]});
            // Length alone selects this reply, so a new kind of request with 7 or 11 bytes would
            // get it too.
            if (request.size() == 11 || request.size() == 7) return Bytes(9, 0x00);  // a calibration reply
            return Bytes{};
        });
    }

    // What each write was, by its bytes.
    Names written() const {
        // The password goes out bare, with no header to recognise, so it is compared whole before
        // command bytes are looked at. The length tests stand first in their conditions because
        // w[3] exists only from four bytes on. An unknown frame is listed as hex, so a stray write
        // is readable in a failed comparison.
        const Bytes password = core.settings.device_password.bytes();
        Names names;
        for (const Bytes& w : port->writes()) {
            if (w == password)
                names.push_back("Unlock");
            else if (w.size() >= 4 && w[1] == 0xFF && w[2] == 0x23)
                names.push_back("ReadBlock " + std::to_string(w[3]));
            else if (w.size() >= 4 && w[1] == 0xFF && w[2] == 0x22)
                names.push_back("WriteBlock " + std::to_string(w[3]));
            else if (w == Finalize())
                names.push_back("Finalize");
            else if (w.size() >= 3 && w[2] == 0xF2)
                names.push_back("WriteSettings");
            else if (w.size() >= 3 && w[2] == 0xFB)
                names.push_back("WriteAddress");
            else if (w.size() >= 3 && w[2] == 0xEC)
                names.push_back("ForceFull");
            else
                names.push_back(hex_spaced(w));
        }
        return names;
    }

    // Waits return true at once, so the tasks carry on past their pauses and the cases take no
    // real waiting time.
    static TaskLink instant() {
        return {[](std::chrono::milliseconds) { return true; }, LinkScope::while_connected()};
    }

    SensorCore core;
    std::unique_ptr<RecordingWindow> window;
    // Not owned here; it names the port of the latest link() call.
    FakePort* port = nullptr;
};

TEST_F(WriteTaskPortFailure, EndsTheLinkAndSendsNothingFurther) {
    const Bytes code = core.settings.write_access_code.bytes();
    // A frame refused by fail_write is not part of sent, while one whose reply cannot be read is:
    // the first case expects no names, the second expects WriteSettings.
    struct Case {
        const char* name;
        SensorKind kind;
        std::function<void(FakePort&)> fault;
        std::function<TaskEnd(SensorCore&, const TaskLink&)> task;
        Names sent;
    };
    auto install = [](SensorCore& a, const TaskLink& l) { return F2(a, l); };
    auto forceFull = [](SensorCore& a, const TaskLink& l) {
        return run_calibration(a, CalibrationCommand::ForceFull, l);
    };
    // The frames in the faults must equal those the task builds from what link() typed: 0x80 and
    // 0x8A follow from the addressed form, 9 from the entry and 70000 from the full point. If
    // those inputs change alone, a fault no longer matches and its case runs on.
    const Case cases[] = {
        {"addressed: WriteSettings not sent", SensorKind::Addressed,
         [&](FakePort& p) { p.fail_write(WriteSettings(1, code, 0x80, 0x8A)); }, install, {}},
        {"addressed: echo not read", SensorKind::Addressed,
         [&](FakePort& p) { p.fail_read_after(WriteSettings(1, code, 0x80, 0x8A)); }, install, {"WriteSettings"}},
        {"addressed: WriteAddress not sent", SensorKind::Addressed,
         [&](FakePort& p) { p.fail_write(WriteAddress(1, code, 9)); }, install, {"WriteSettings"}},
        {"digital: ReadBlock 2 not sent", SensorKind::BlockDigital,
         [](FakePort& p) { p.fail_write(ReadBlock(2)); }, install, {"Unlock"}},
        {"digital: new speed refused by the port", SensorKind::BlockDigital,
         [](FakePort& p) { p.fail_set_baud(PortErr::Io); }, install, {"Unlock", "ReadBlock 2", "WriteBlock 3"}},
        {"analogue: block 1 not read", SensorKind::BlockAnalog,
         [](FakePort& p) { p.fail_read_after(ReadBlock(1)); }, install, {"ReadBlock 2", "ReadBlock 1"}},
        {"addressed: calibration reply not read", SensorKind::Addressed,
         [&](FakePort& p) { p.fail_read_after(ForceFull(1, code, 70000)); }, forceFull, {"ForceFull"}},
        {"digital: calibration block 3 not sent", SensorKind::BlockDigital,
         [](FakePort& p) { p.unplug(); }, forceFull, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before left the link down and its port closed, so each one links anew. The new
        // window also starts the count of "link lost" at zero.
        link(c.kind);
        c.fault(*port);
        EXPECT_EQ(c.task(core, instant()), TaskEnd::Lost);
        EXPECT_EQ(written(), c.sent);
        EXPECT_FALSE(core.link.connected());
        EXPECT_FALSE(port->is_open());
        EXPECT_EQ(window->told("link lost"), 1u);
        // Losing the link does not clear the address, and it is still 1 although the form asked
        // for 9.
        EXPECT_EQ(core.st.address(), Bytes{1});
    }
}

}  // namespace
}  // namespace vm::test
