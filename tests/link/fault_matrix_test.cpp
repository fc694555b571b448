// The fault matrix, one row per fault, against the real velmora-monitor
// program on an X server of its own with a simulated sensor as COM1:
//
// - the sensor vanishing mid-poll, for each kind: the link ends within the
//   polls allowed for the kind, a search after the sensor is back links
//   again, and the program's descriptors and threads are back to what they
//   were while linked before;
// - the window closed while linked, while a settings write is under way, or
//   while a firmware restore waits for the bootloader: the process ends
//   promptly and lets the port go.

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/serial_port.h"
#include "sim/simulator.h"
#include "support/config_home.h"
#include "x_session.h"
#include "test_paths.h"

namespace vm::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

enum class Event {
    Vanish,        // the sensor falls silent mid-link, then comes back
    CloseLinked,   // the window is closed while the link polls
    CloseWriting,  // the window is closed during "Установить"
    CloseRestoring,  // the window is closed while a restore waits for the bootloader
};

struct MatrixCase {
    const char* name;
    sim::Kind kind;
    Event event;
    const char* poll;        // the request that opens each poll of the kind
    std::size_t allowed;     // Vanish: polls the program makes of a silent sensor before the link ends
    const char* writeStep;   // CloseWriting: the window is closed once the sensor has heard this
};

// Where the tabs put their widgets (inside the tab's frame): "Установить" of
// the settings tab, and on the service tab the port list's "Обновить" and
// "Установить", the password entry and "Восстановить ПО".
constexpr Placement kInstallButtonPlace{112, 330, 190, 30};
constexpr Placement kRefreshPortsPlace{300, 160, 100, 30};
constexpr Placement kChoosePortPlace{195, 160, 100, 30};
constexpr Placement kPasswordPlace{157, 220, 200, 30};
constexpr Placement kRestorePlace{112, 330, 190, 30};
constexpr Placement kNotebookPlace{115, 95, 420, 440};
constexpr const char* kDefaultRestorePassword = "47193528";

std::size_t count_entries(const std::string& dir) {
    std::size_t n = 0;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(dir, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec))
        ++n;
    return n;
}

class FaultMatrix : public ::testing::TestWithParam<MatrixCase> {
protected:
    void SetUp() override {
        ASSERT_FALSE(x.name().empty()) << x.error();
        sim::Options o;
        o.kind = GetParam().kind;
        o.port_name = "COM1";
        sensor = std::make_unique<sim::Simulator>(o);
        // A bootloader that never answers: the restore keeps waiting for it.
        if (GetParam().event == Event::CloseRestoring) {
            ASSERT_TRUE(sensor->inject("silence"));
        }
        ASSERT_EQ(sensor->start(), "");
        // The restore case runs a program with an image built in, so the
        // restore goes straight to the bootloader without a file dialog.
        const bool restoring = GetParam().event == Event::CloseRestoring;
        program = std::make_unique<ChildProcess>(restoring ? VM_BINARY_DIR "/tests/velmora-monitor-with-test-image"
                                                           : VM_BINARY_DIR "/velmora-monitor",
                                                 std::vector<std::pair<std::string, std::string>>{
                                                     {"DISPLAY", x.name()}, {"XDG_CONFIG_HOME", home.root()}},
                                                 home.root() + "/program.log");
        client = std::make_unique<XClient>(x.name());
        ASSERT_TRUE(client->connected());
        window = client->wait_for_titled(kWindowTitle, 20s);
        ASSERT_NE(window, 0u) << "the program's window did not appear";
        findButton = placed(kFindButtonPlace);
        ASSERT_NE(findButton, 0u) << "no find button";
    }

    unsigned long placed(const Placement& p) {
        for (int k = 0; k < 100; ++k) {
            if (const unsigned long w = client->find_placed(window, p.x, p.y, p.w, p.h)) return w;
            std::this_thread::sleep_for(50ms);
        }
        return 0;
    }

    // Shows the service tab: its tab is the last one along the top of the notebook.
    bool show_service_tab() {
        const unsigned long notebook = placed(kNotebookPlace);
        if (notebook == 0) return false;
        for (int at = kNotebookPlace.w - 10; at > 0; at -= 15) {
            client->click_at(notebook, at, 12);
            for (int k = 0; k < 10; ++k) {
                std::this_thread::sleep_for(20ms);
                const auto p = kChoosePortPlace;
                if (client->find_placed(window, p.x, p.y, p.w, p.h) != 0) return true;
            }
        }
        return false;
    }

    // On the service tab: the port list refreshed, COM1 chosen, the password
    // typed and "Восстановить ПО" pressed.
    bool start_restore() {
        if (!show_service_tab()) return false;
        client->click(placed(kRefreshPortsPlace));
        std::this_thread::sleep_for(500ms);
        client->click(placed(kChoosePortPlace));
        std::this_thread::sleep_for(200ms);
        const unsigned long entry = placed(kPasswordPlace);
        client->click(entry);
        std::this_thread::sleep_for(200ms);
        client->type(entry, kDefaultRestorePassword);
        std::this_thread::sleep_for(200ms);
        client->click(placed(kRestorePlace));
        return sensor->wait_until([&] { return sensor->received("Sync").size() >= 2; }, 20s);
    }

    // Polls the sensor has heard since log index `from`.
    std::size_t polls_since(std::size_t from) const { return sensor->received(GetParam().poll, from).size(); }

    // Presses the find button and waits until the worker polls.
    bool link() {
        const std::size_t from = sensor->log_size();
        client->click(findButton);
        return sensor->wait_until([&] { return polls_since(from) >= 3; }, 30s);
    }

    // Waits until the sensor has heard no poll for `quiet`; false if the polls go on.
    bool polls_stop(std::chrono::milliseconds quiet, std::chrono::milliseconds patience) {
        const auto end = Clock::now() + patience;
        std::size_t seen = polls_since(0);
        auto since = Clock::now();
        while (Clock::now() < end) {
            std::this_thread::sleep_for(50ms);
            const std::size_t now = polls_since(0);
            if (now != seen) {
                seen = now;
                since = Clock::now();
            } else if (Clock::now() - since >= quiet) {
                return true;
            }
        }
        return false;
    }

    std::size_t descriptors() const { return count_entries("/proc/" + std::to_string(program->pid()) + "/fd"); }
    std::size_t threads() const { return count_entries("/proc/" + std::to_string(program->pid()) + "/task"); }

    // Closes the window the way a window manager does; the time until the process ended.
    std::optional<std::chrono::milliseconds> close_and_wait() {
        const auto t0 = Clock::now();
        client->request_close(window);
        if (program->wait_exit(20s) != 0) return std::nullopt;
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0);
    }

    PrivateDisplay x;
    TempConfigHome home;
    std::unique_ptr<sim::Simulator> sensor;
    std::unique_ptr<ChildProcess> program;
    std::unique_ptr<XClient> client;
    unsigned long window = 0;
    unsigned long findButton = 0;
};

TEST_P(FaultMatrix, ProgramRecoversOrEndsCleanly) {
    const MatrixCase& c = GetParam();
    if (c.event != Event::CloseRestoring) {
        ASSERT_TRUE(link()) << "no link to the sensor";
    }

    switch (c.event) {
        case Event::Vanish: {
            std::this_thread::sleep_for(1500ms);  // the link settles
            const std::size_t fds = descriptors();
            const std::size_t tasks = threads();
            const std::size_t from = sensor->log_size();
            ASSERT_TRUE(sensor->inject("stop_after=0"));
            ASSERT_TRUE(polls_stop(3s, 30s)) << "the program goes on polling a silent sensor";
            EXPECT_EQ(polls_since(from), c.allowed) << "polls of the silent sensor before the link ended";

            sensor->clear_faults();  // the sensor is back
            ASSERT_TRUE(link()) << "no new link once the sensor answers again";
            std::this_thread::sleep_for(1500ms);
            EXPECT_EQ(descriptors(), fds);
            EXPECT_EQ(threads(), tasks);
            break;
        }
        case Event::CloseLinked:
            break;
        case Event::CloseRestoring:
            ASSERT_TRUE(start_restore()) << "the restore did not start sending the sync byte";
            break;
        case Event::CloseWriting: {
            const unsigned long install = placed(kInstallButtonPlace);
            ASSERT_NE(install, 0u) << "no \"Установить\" on the settings tab";
            const std::size_t from = sensor->log_size();
            client->click(install);
            ASSERT_TRUE(sensor->wait_for_received(c.writeStep, from, 20s)) << "the write did not start";
            break;
        }
    }
    if (c.event == Event::Vanish) return;

    const auto took = close_and_wait();
    ASSERT_TRUE(took.has_value()) << "the program did not end with status 0";
    EXPECT_LT(took->count(), 5000) << "ending took " << took->count() << " ms";
    std::printf("%s: the process ended %lld ms after the close request\n", c.name,
                static_cast<long long>(took->count()));
    SerialPort port;
    port.set_name("COM1");
    const PortStatus opened = port.open();
    EXPECT_TRUE(opened.ok()) << "the port is still held: " << opened.detail;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FaultMatrix,
    ::testing::Values(
        MatrixCase{"addressed sensor vanishes mid-poll", sim::Kind::Addressed, Event::Vanish, "ReadStatus", 1, ""},
        MatrixCase{"digital sensor vanishes mid-poll", sim::Kind::Digital, Event::Vanish, "ReadLevel", 3, ""},
        MatrixCase{"analogue sensor vanishes mid-poll", sim::Kind::Analogue, Event::Vanish, "ReadBlock 2", 3, ""},
        MatrixCase{"window closed while linked", sim::Kind::Digital, Event::CloseLinked, "ReadLevel", 0, ""},
        MatrixCase{"window closed during a digital settings write", sim::Kind::Digital, Event::CloseWriting,
                   "ReadLevel", 0, "Unlock"},
        MatrixCase{"window closed during an analogue settings write", sim::Kind::Analogue, Event::CloseWriting,
                   "ReadBlock 2", 0, "Finalize"},
        MatrixCase{"window closed while a restore waits for the bootloader", sim::Kind::Bootloader,
                   Event::CloseRestoring, "Sync", 0, ""}),
    [](const ::testing::TestParamInfo<MatrixCase>& p) {
        std::string name;
        for (const char* c = p.param.name; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

}  // namespace
}  // namespace vm::test
