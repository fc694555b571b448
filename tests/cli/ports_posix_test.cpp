// velmora-cli ports against simulated sensors on pseudo-terminals: a free
// port, a port that another process holds through the program's own
// exclusive open, a port whose device this user may not open, and names
// without a device.

#include <errno.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "support/cli_run.h"
#include "platform/serial_port.h"
#include "sim/simulator.h"
#include "support/config_home.h"
#include "test_paths.h"

namespace vm::cli {
namespace {

// A simulated sensor reachable as `com` through the ports map.
std::unique_ptr<sim::Simulator> sensor(const std::string& com) {
    sim::Options o;
    o.port_name = com;
    auto s = std::make_unique<sim::Simulator>(o);
    EXPECT_EQ(s->start(), "");
    return s;
}

// Another process that opens the port as the window does and keeps it open
// until this object ends.
class OtherProgram {
public:
    explicit OtherProgram(const std::string& com) {
        int ready[2], release[2];
        EXPECT_EQ(::pipe(ready), 0);
        EXPECT_EQ(::pipe(release), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            SerialPort port;
            port.set_name(com);
            const char opened = port.open().ok() ? 'y' : 'n';
            (void)!::write(ready[1], &opened, 1);
            char c;
            (void)!::read(release[0], &c, 1);  // returns when the test closes its end
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        release_ = release[1];
        char opened = 'n';
        EXPECT_EQ(::read(ready[0], &opened, 1), 1);
        ::close(ready[0]);
        EXPECT_EQ(opened, 'y') << "the other process could not open " << com;
    }
    ~OtherProgram() {
        ::close(release_);
        ::waitpid(pid_, nullptr, 0);
    }
    OtherProgram(const OtherProgram&) = delete;
    OtherProgram& operator=(const OtherProgram&) = delete;

    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int release_ = -1;
};

// "COM5    /dev/pts/3       free": a listing line as the command writes it.
std::string line(const std::string& com, const std::string& device, const std::string& rest) {
    std::string text = com;
    text.resize(8, ' ');
    std::string dev = device;
    if (dev.size() < 16) dev.resize(16, ' ');
    return text + dev + " " + rest + "\n";
}

// What to do about the held port, on standard error.
const std::string kHeldRemedy = "COM6: close ";

TEST(CliPorts, ListsEveryPortThatExistsWithItsStateAndTheRemedy) {
    test::TempConfigHome home;
    const auto free_sensor = sensor("COM5");
    const auto held_sensor = sensor("COM6");
    home.map_port("COM9", "/dev/no-such-device");  // an entry whose device is gone
    const OtherProgram other("COM6");

    const Outcome o = run({"ports"});
    EXPECT_EQ(o.code, kDone);
    EXPECT_EQ(o.out, line("COM5", free_sensor->slave_path(), "free") +
                         line("COM6", held_sensor->slave_path(),
                              "held " + std::string(::program_invocation_short_name).substr(0, 15) + " (pid " +
                                  std::to_string(other.pid()) + ")"));
    EXPECT_EQ(o.err, "COM6: close " + std::string(::program_invocation_short_name).substr(0, 15) + " (pid " +
                         std::to_string(other.pid()) + "), or wait for it to let the port go, and try again\n");
    // -q leaves the advice out; --format json gives the same ports as objects.
    EXPECT_EQ(run({"ports", "-q"}).err, "");
    const Outcome json = run({"ports", "--format", "json"});
    EXPECT_EQ(json.out, "{\"port\":\"COM5\",\"device\":\"" + free_sensor->slave_path() +
                            "\",\"state\":\"free\",\"holder\":null}\n"
                            "{\"port\":\"COM6\",\"device\":\"" + held_sensor->slave_path() +
                            "\",\"state\":\"held\",\"holder\":\"" +
                            std::string(::program_invocation_short_name).substr(0, 15) + " (pid " +
                            std::to_string(other.pid()) + ")\"}\n");
    // The device path names the port the map leads to it from.
    EXPECT_EQ(run({"--port", free_sensor->slave_path(), "ports"}).out, line("COM5", free_sensor->slave_path(), "free"));

    // Looking leaves the free port free: it was closed again at once.
    SerialPort port;
    port.set_name("COM5");
    EXPECT_TRUE(port.open().ok());
}

TEST(CliPorts, OnePortAskedForIsShownWhateverItsStateAndOnlyAFreeOneEndsInZero) {
    test::TempConfigHome home;
    const auto free_sensor = sensor("COM5");
    const auto held_sensor = sensor("COM6");
    home.map_port("COM9", "/dev/no-such-device");
    const OtherProgram other("COM6");
    struct Case {
        const char* com;
        int code;
        std::string out;
    };
    const Case cases[] = {
        {"COM5", kDone, line("COM5", free_sensor->slave_path(), "free")},
        {"COM9", kNoSensor, line("COM9", "/dev/no-such-device", "absent")},
        {"COM10", kNoSensor, line("COM10", "-", "absent")},  // no entry in the map
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.com);
        const Outcome o = run({"--port", c.com, "ports"});
        EXPECT_EQ(o.code, c.code);
        EXPECT_EQ(o.out, c.out);
    }
    const Outcome held = run({"--port", "COM6", "ports"});
    EXPECT_EQ(held.code, kNoSensor);
    EXPECT_NE(held.out.find(" held "), std::string::npos) << held.out;
    EXPECT_NE(held.err.find(kHeldRemedy), std::string::npos) << held.err;
}

TEST(CliPorts, NoFreePortEndsInOne) {
    test::TempConfigHome home;
    home.make_ports_dir();  // an empty map: no port at all
    const Outcome none = run({"ports"});
    EXPECT_EQ(none.code, kNoSensor);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err, "velmora-cli: no serial port exists; plug in the adapter, or see the port map (--help)\n");

    const auto held_sensor = sensor("COM6");
    const OtherProgram other("COM6");
    const Outcome all_held = run({"ports"});
    EXPECT_EQ(all_held.code, kNoSensor);
    EXPECT_EQ(all_held.out.rfind("COM6 ", 0), 0u) << all_held.out;
    EXPECT_NE(all_held.err.find(kHeldRemedy), std::string::npos) << all_held.err;
}

TEST(CliPorts, ADeviceThisUserMayNotOpenIsRefusedWithTheDialoutRemedy) {
    if (::geteuid() == 0) GTEST_SKIP() << "running as root: permissions do not stop root from opening a device";
    test::TempConfigHome home;
    const auto locked_sensor = sensor("COM7");
    ASSERT_EQ(::chmod(locked_sensor->slave_path().c_str(), 0), 0);
    const Outcome o = run({"ports"});
    ::chmod(locked_sensor->slave_path().c_str(), S_IRUSR | S_IWUSR);
    EXPECT_EQ(o.code, kNoSensor);
    EXPECT_EQ(o.out, line("COM7", locked_sensor->slave_path(), "refused"));
    EXPECT_EQ(o.err, "COM7: add yourself to the group of the device (sudo adduser $USER dialout) and log in again\n");
}

// The program itself: diagnostic lines only with -v, time-stamped; a
// settings line that cannot be used is a warning either way.
TEST(CliDiagnostics, OnlyWithVerboseAndTimeStampedAsTheWindows) {
    test::TempConfigHome home;
    home.make_ports_dir();
    home.write_file("velmora-monitor/settings.conf", "write_access_code = nonsense\n");
    const std::string program = std::string(VM_BINARY_DIR) + "/velmora-cli";
    const std::string err = home.root() + "/err";
    struct Case {
        const char* options;
        std::size_t lines;
    };
    const std::string warning = "velmora-cli: warning: settings file " + home.root() +
                                "/velmora-monitor/settings.conf line 1: write_access_code is not 6 hex digits; "
                                "default kept";
    for (const Case& c : {Case{"", 0}, Case{"-v ", 2}}) {
        SCOPED_TRACE(c.options);
        const std::string command = "'" + program + "' " + c.options + "--port COM10 ports >/dev/null 2>'" + err + "'";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), kNoSensor);
        std::ifstream in(err);
        std::vector<std::string> lines;
        std::string first;
        std::getline(in, first);
        EXPECT_EQ(first, warning);
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        ASSERT_EQ(lines.size(), c.lines);
        for (const std::string& l : lines) {
            // "2026-12-15 19:40:01.123 ", then the event.
            ASSERT_GT(l.size(), 24u);
            EXPECT_EQ(l[4], '-');
            EXPECT_EQ(l[19], '.');
            EXPECT_EQ(l[23], ' ');
        }
        if (c.lines == 2) {
            EXPECT_NE(lines[0].find("ports: COM10: absent: "), std::string::npos) << lines[0];
            EXPECT_NE(lines[1].find("ports: 1 tried: 0 free, 0 held, 0 refused"), std::string::npos) << lines[1];
        }
    }
}

}  // namespace
}  // namespace vm::cli
