// The settings file's place and the text-file save on Windows, with folder
// names outside any ANSI code page.

#include <windows.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/settings.h"
#include "platform/text_file.h"
#include "ui/tk/file_names.h"
#include "platform/wide_text.h"

namespace vm {
namespace {

namespace fs = std::filesystem;

// A fresh folder named with Cyrillic and Greek letters, gone at the end.
class WideFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // u8path takes the name as UTF-8, whatever the code page. The process id keeps test
        // programs running at the same time apart.
        root_ = fs::temp_directory_path() / fs::u8path("vm-тест-αβ-" + std::to_string(GetCurrentProcessId()));
        fs::remove_all(root_);
        // create_directories returns true only if it made the folder, so a leftover one would fail
        // here.
        ASSERT_TRUE(fs::create_directories(root_));
    }
    void TearDown() override {
        std::error_code ec;
        // With an error code the removal does not throw, so a file still in use cannot raise an
        // exception out of the clean-up.
        fs::remove_all(root_, ec);
    }
    std::string path(const std::string& utf8_name) const { return (root_ / fs::u8path(utf8_name)).u8string(); }
    // Binary mode keeps "\r\n" as two characters for the comparisons. A file that cannot be opened
    // gives an empty string.
    static std::string content(const std::string& utf8_path) {
        std::ifstream in(fs::u8path(utf8_path), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Counts direct entries only, without going into subfolders.
    std::size_t entries() const {
        std::size_t n = 0;
        for (auto it = fs::directory_iterator(root_); it != fs::directory_iterator(); ++it) ++n;
        return n;
    }

    fs::path root_;
};

// Puts an environment variable back when the test ends.
class AppDataGuard {
public:
    AppDataGuard() {
        // An unset variable leaves old_ empty, and _wputenv_s with an empty value removes the
        // variable, so that state comes back too.
        if (const wchar_t* v = _wgetenv(L"APPDATA")) old_ = v;
    }
    ~AppDataGuard() { _wputenv_s(L"APPDATA", old_.c_str()); }
    // A copy would put the variable back a second time, at the end of its own life.
    AppDataGuard(const AppDataGuard&) = delete;
    AppDataGuard& operator=(const AppDataGuard&) = delete;

private:
    std::wstring old_;
};

TEST_F(WideFolder, SettingsFileLivesInTheApplicationDataFolder) {
    // Must come before the change below, since it saves the value it finds when constructed.
    AppDataGuard guard;
    ASSERT_EQ(_wputenv_s(L"APPDATA", widen(root_.u8string()).c_str()), 0);
    EXPECT_EQ(settings_file_path(), root_.u8string() + "\\velmora-monitor\\settings.conf");

    // No file: the defaults, and nothing to say.
    std::ostringstream diag;
    EXPECT_TRUE(load_settings_file(settings_file_path(), diag).restore_password.matches("47193528"));
    EXPECT_EQ(diag.str(), "");

    // An ofstream creates the file but not the folders above it.
    fs::create_directories(fs::u8path(config_directory()));
    // The unnamed stream closes at the end of this statement, so the text is on disk before
    // load_settings() reads it. The checks below also show that the '\r' does not become part of a
    // value.
    std::ofstream(fs::u8path(settings_file_path()), std::ios::binary)
        << "# written on Windows\r\nrestore_password = 1234\r\nwrite_access_code = 01 02 03\r\n";
    const Settings s = load_settings();
    EXPECT_TRUE(s.restore_password.matches("1234"));
    EXPECT_EQ(s.write_access_code.bytes(), (Bytes{1, 2, 3}));
}

TEST_F(WideFolder, SettingsThatAreNoFileKeepTheDefaults) {
    // A folder takes the file's name: the path exists but cannot be read as a file. Unlike a
    // missing file, this must be reported.
    fs::create_directories(fs::u8path(path("settings.conf")));
    std::ostringstream diag;
    const Settings s = load_settings_file(path("settings.conf"), diag);
    EXPECT_TRUE(s.restore_password.matches("47193528"));
    EXPECT_NE(diag.str().find("defaults kept"), std::string::npos) << diag.str();
}

TEST_F(WideFolder, SaveWritesAndReplacesUnderAWideName) {
    const std::string target = path("таблица.txt");
    // The expected text below spells the break out as "\r\n", so it also checks text_line_break().
    const std::string rows = std::string("0") + std::string(17, ' ') + "5" + text_line_break() + "10" +
                             std::string(15, ' ') + "7";
    ASSERT_TRUE(write_file_replacing(target, rows));
    EXPECT_EQ(content(target), "0                 5\r\n10               7");
    // Shorter than the first text, so a tail left from the old content would show.
    ASSERT_TRUE(write_file_replacing(target, "new"));
    EXPECT_EQ(content(target), "new");
    // Only the target is left: the temporary file was moved over it.
    EXPECT_EQ(entries(), 1u);
    EXPECT_EQ(file_name_from_ui(target), target);
}

TEST_F(WideFolder, SaveThatCannotBeMadeLeavesNothingBehind) {
    const std::string target = path("таблица.txt");
    ASSERT_TRUE(write_file_replacing(target, "old"));
    int err = 0;
    // The folder in this path does not exist, and the save must not create it.
    EXPECT_FALSE(write_file_replacing(path("нет/таблица.txt"), "new", &err));
    EXPECT_EQ(err, ENOENT) << "no such folder";
    EXPECT_FALSE(write_file_replacing(root_.u8string(), "new", &err));
    EXPECT_EQ(err, EISDIR) << "a folder";
    // The trailing separator leaves no file name to write to.
    EXPECT_FALSE(write_file_replacing(root_.u8string() + "\\", "new"));
    EXPECT_FALSE(write_file_replacing("", "new"));
    // After four failed saves the earlier file is unchanged, and the count of one shows that no
    // temporary file stayed beside it.
    EXPECT_EQ(content(target), "old");
    EXPECT_EQ(entries(), 1u);
}

}  // namespace
}  // namespace vm
