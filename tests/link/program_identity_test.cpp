// How the desktop sees the running program: the window's class is the one
// its menu entry names (StartupWMClass), and the window carries its icon.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <thread>

#include "ui/shell/window_identity.h"
#include "support/config_home.h"
#include "x_session.h"
#include "test_paths.h"

namespace vm::test {
namespace {

// The value of `key` in the desktop entry kept with the sources.
std::string desktop_entry_value(const std::string& key) {
    std::ifstream in(VM_SOURCE_DIR "/desktop/velmora-monitor.desktop");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    return {};
}

TEST(ProgramIdentity, WindowClassMatchesTheMenuEntryAndTheIconIsSet) {
    const std::string entry_class = desktop_entry_value("StartupWMClass");
    EXPECT_EQ(entry_class, kWindowClass);

    TempConfigHome home;
    PrivateDisplay x;
    ASSERT_FALSE(x.name().empty()) << x.error();
    ChildProcess program(VM_BINARY_DIR "/velmora-monitor", {{"DISPLAY", x.name()}, {"XDG_CONFIG_HOME", home.root()}},
                         home.root() + "/program.log");
    XClient client(x.name());
    ASSERT_TRUE(client.connected());
    const unsigned long window = client.wait_for_titled(kWindowTitle, std::chrono::seconds(20));
    ASSERT_NE(window, 0u) << "the program's window did not appear";

    std::string cls;
    std::vector<std::pair<long, long>> icons;
    for (int k = 0; k < 100 && (cls.empty() || icons.size() < 2); ++k) {
        cls = client.window_class(window);
        icons = client.icon_sizes(window);
        if (cls.empty() || icons.size() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(cls, entry_class);
    EXPECT_NE(std::find(icons.begin(), icons.end(), std::make_pair(128L, 128L)), icons.end());
    EXPECT_NE(std::find(icons.begin(), icons.end(), std::make_pair(48L, 48L)), icons.end());

    client.request_close(window);
    EXPECT_EQ(program.wait_exit(std::chrono::seconds(20)), 0);
}

}  // namespace
}  // namespace vm::test
