// A search that finds no port says why when the reason is one the user can
// remedy: no permission to open the device (with the fix), or another
// program holding it. State 13 shows as before. The tests run as root, for
// whom the device's permissions are no obstacle, so the refusal comes
// scripted through the search's port probe; the port that another program
// holds is a real one, held by a child process.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ui/window/sensor_window.h"
#include "link/discovery.h"
#include "link_fixture.h"
#include "support/message_box.h"

namespace vm::test {
namespace {

constexpr const char* kNoPorts13 = "Нет доступных\nCOM портов";

// A process of its own that opens `device` and holds it locked, as a
// terminal program would, until the object goes.
class OtherProgram {
public:
    explicit OtherProgram(const std::string& device) {
        int ready[2];
        if (::pipe(ready) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY);
            const char ok = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? '1' : '0';
            (void)!::write(ready[1], &ok, 1);
            for (;;) ::pause();
        }
        ::close(ready[1]);
        char ok = '0';
        if (pid_ > 0 && ::read(ready[0], &ok, 1) == 1) holding_ = ok == '1';
        ::close(ready[0]);
    }
    ~OtherProgram() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    OtherProgram(const OtherProgram&) = delete;
    OtherProgram& operator=(const OtherProgram&) = delete;

    bool holding() const { return holding_; }

private:
    pid_t pid_ = -1;
    bool holding_ = false;
};

class PortRefusal : public LinkFixture {
protected:
    // A reader still waiting for a box must not outlive the window.
    void TearDown() override {
        box.reset();
        LinkFixture::TearDown();
    }

    // Presses the find button and reads the message box it shows, if any.
    MessageBoxReader* search_reading_box() {
        box = std::make_unique<MessageBoxReader>(tcl());
        search();
        return box.get();
    }
    std::unique_ptr<MessageBoxReader> box;
};

TEST_F(PortRefusal, PortTheUserMayNotOpenIsNamedWithTheFix) {
    start_sim(sensor(sim::Kind::Digital), "COM3");
    app->port_probe = [](const std::string& name) {
        if (name == "COM3") return PortStatus{PortErr::Denied, "COM3: Permission denied"};
        return probe_serial_port(name);
    };
    const MessageBoxReader* read = search_reading_box();
    EXPECT_EQ(text(".textConnect"), kNoPorts13);
    EXPECT_EQ(option(".btnFindCom", "-background"), kIdleFindButton);
    EXPECT_EQ(read->title, "Ошибка");
    EXPECT_NE(read->message.find("Нет прав на открытие порта COM3"), std::string::npos) << read->message;
    EXPECT_NE(read->message.find("sudo adduser $USER dialout"), std::string::npos) << read->message;
    EXPECT_NE(read->message.find("войдите в систему заново"), std::string::npos) << read->message;
    EXPECT_EQ(read->message.find("занят"), std::string::npos) << read->message;
    EXPECT_FALSE(app->link.connected());
}

TEST_F(PortRefusal, PortAnotherProgramHoldsIsNamed) {
    const sim::Simulator& s = start_sim(sensor(sim::Kind::Digital), "COM4");
    OtherProgram other(s.slave_path());
    ASSERT_TRUE(other.holding());
    const MessageBoxReader* read = search_reading_box();
    EXPECT_EQ(text(".textConnect"), kNoPorts13);
    EXPECT_EQ(read->title, "Ошибка");
    EXPECT_NE(read->message.find("Порт COM4 занят другой программой"), std::string::npos) << read->message;
    EXPECT_EQ(read->message.find("dialout"), std::string::npos) << read->message;
    EXPECT_FALSE(app->link.connected());
}

TEST_F(PortRefusal, NoMessageWhenNoDeviceExistsOrAnotherPortOpens) {
    // Nothing mapped: state 13 alone.
    MessageBoxReader* read = search_reading_box();
    EXPECT_EQ(text(".textConnect"), kNoPorts13);
    pump(200);
    EXPECT_EQ(read->title, "");
    EXPECT_EQ(tcl().run({"winfo", "exists", ".__tk__messagebox"}), "0");

    // One port refused but another opens: the search goes on with that one, quietly.
    start_sim(sensor(sim::Kind::Digital), "COM2");
    app->port_probe = [](const std::string& name) {
        if (name == "COM1") return PortStatus{PortErr::Denied, "COM1: Permission denied"};
        return probe_serial_port(name);
    };
    read = search_reading_box();
    EXPECT_EQ(text(".textConnect"), "Подключен");
    pump(200);
    EXPECT_EQ(read->title, "");
}

}  // namespace
}  // namespace vm::test
