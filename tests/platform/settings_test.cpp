/*
 * Exercises reading a key = value settings file into the two passwords and the write-access code.
 * Most tests pass text through load_text, which writes it below a temporary config home, runs
 * load_settings_file on it and hands back the settings together with the diagnostic text. The
 * checks then look at both halves: which values were replaced, and whether the complaint has the
 * expected number of lines. expect_defaults is the shared yardstick for input that must change
 * nothing. Compile-time checks before the tests keep the secret types from being streamable.
 */
#include "platform/settings.h"

#include <gtest/gtest.h>

#include <sstream>
#include <sys/stat.h>
#include <type_traits>

#include "port_fixtures.h"

namespace vm {
namespace {

using testing::TempConfigHome;

// The fallback answer: a type counts as not printable unless the specialization below can be
// formed for it.
template <typename T, typename = void>
struct Printable : std::false_type {};
template <typename T>
using PrintResult = decltype(std::declval<std::ostream&>() << std::declval<const T&>());
// When the stream expression is ill-formed for T, substitution fails quietly and this
// specialization drops out, leaving the false primary template; otherwise void_t yields void,
// matches the default argument and this one is chosen.
template <typename T>
struct Printable<T, std::void_t<PrintResult<T>>> : std::true_type {};

// A positive control. If the trait were broken and answered false for all types, the three
// negative checks below would pass without proving anything.
static_assert(Printable<std::string>::value, "the check must see a printable type");
static_assert(!Printable<WriteAccessCode>::value, "the write-access code must not be printable");
static_assert(!Printable<DevicePassword>::value, "the device password must not be printable");
static_assert(!Printable<RestorePassword>::value, "the restore password must not be printable");

const Bytes kDefaultCode{0x4B, 0x7E, 0x21};
const Bytes kDefaultDevicePassword{'V', 'L', 'M', 'R', '2', '0', '2', '6'};

// Counts newline characters, so a message without its terminating newline counts as 0. Tests
// expecting 1 therefore also require that the diagnostic line is ended.
std::size_t line_count(const std::string& s) {
    std::size_t n = 0;
    for (char c : s) {
        n += c == '\n' ? 1 : 0;
    }
    return n;
}

struct Loaded {
    Settings settings;
    std::string diag;
};

Loaded load_text(const TempConfigHome& home, const std::string& text) {
    const std::string path = home.write_file("velmora-monitor/settings.conf", text);
    std::ostringstream diag;
    Settings s = load_settings_file(path, diag);
    return {s, diag.str()};
}

// The restore password is compared through matches, while the other two secrets are compared as
// raw bytes.
void expect_defaults(const Settings& s) {
    EXPECT_EQ(s.write_access_code.bytes(), kDefaultCode);
    EXPECT_EQ(s.device_password.bytes(), kDefaultDevicePassword);
    EXPECT_TRUE(s.restore_password.matches("47193528"));
}

TEST(Settings, DefaultsWithoutAFile) {
    TempConfigHome home;
    std::ostringstream diag;
    const Settings s = load_settings_file(home.root() + "/absent.conf", diag);
    expect_defaults(s);
    EXPECT_EQ(diag.str(), "");  // a missing file is the normal case
    // A default-constructed Settings must hold the same values as a load that found no file.
    expect_defaults(Settings{});
}

TEST(Settings, RestorePasswordComparesCharacterForCharacter) {
    const Settings s;
    // The near misses cover empty text, one character short, one too many, a leading space and a
    // wrong last digit, so neither prefix matching nor trimming of the typed text would pass.
    for (const char* wrong : {"", "4719352", "471935280", " 47193528", "47193529"}) {
        EXPECT_FALSE(s.restore_password.matches(wrong)) << '"' << wrong << '"';
    }
    EXPECT_TRUE(s.restore_password.matches("47193528"));
}

TEST(Settings, FileReplacesTheDefaults) {
    TempConfigHome home;
    // Mixes CRLF and LF endings, a blank line, an indented comment, a tab before a key and an
    // equals sign without spaces. Hex may be in either case, with blanks between byte pairs.
    const Loaded l = load_text(home,
                               "# site secrets\r\n"
                               "\n"
                               "   # indented comment\n"
                               "write_access_code = a1 B2 c3\r\n"
                               "\tdevice_password=0011223344556677   \n"
                               "restore_password =  pa ss#word = 1  \n");
    EXPECT_EQ(l.diag, "");
    EXPECT_EQ(l.settings.write_access_code.bytes(), (Bytes{0xA1, 0xB2, 0xC3}));
    EXPECT_EQ(l.settings.device_password.bytes(),
              (Bytes{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}));
    // Only the first equals sign separates key from value. Blanks around the value are trimmed,
    // but inner spaces, a # and a later equals sign belong to it.
    EXPECT_TRUE(l.settings.restore_password.matches("pa ss#word = 1"));
    EXPECT_FALSE(l.settings.restore_password.matches("47193528"));
}

TEST(Settings, LastGoodValueOfARepeatedKeyWins) {
    TempConfigHome home;
    const Loaded l = load_text(home,
                               "write_access_code = 010203\n"
                               "write_access_code = 0A0B0C\n"
                               "write_access_code = 0A0B\n");
    // The third line has two bytes instead of three and is refused, so the second line's value
    // stays. The single diagnostic belongs to that refusal; repeating a key is not reported.
    EXPECT_EQ(l.settings.write_access_code.bytes(), (Bytes{0x0A, 0x0B, 0x0C}));
    EXPECT_EQ(line_count(l.diag), 1u);
}

TEST(Settings, MalformedLinesKeepTheDefaultAndSayWhichLine) {
    const struct {
        const char* line;
        const char* key_named;  // nullptr: the line has no known key to name
    } cases[] = {
        {"write_access_code = 4B7E", "write_access_code"},
        {"write_access_code = 4B7E2121", "write_access_code"},
        {"write_access_code = 4G7E21", "write_access_code"},
        {"write_access_code = 4 B7E21", "write_access_code"},
        {"write_access_code = 0x4B7E21", "write_access_code"},
        {"write_access_code =", "write_access_code"},
        {"device_password = 00112233445566", "device_password"},
        {"device_password = 001122334455667788", "device_password"},
        {"device_password = VLMR2026", "device_password"},
        {"restore_password =", "restore_password"},
        {"restore_password =    ", "restore_password"},
        // Not UTF-8, so no typed text could ever match it.
        {"restore_password = pass\xFF", "restore_password"},
        {"restore_password = \xD0", "restore_password"},
        {"restore_password = \xC0\xB0", "restore_password"},        // overlong "0"
        {"restore_password = \xED\xA0\x80", "restore_password"},    // a surrogate
        {"restore_password = \xF4\x90\x80\x80", "restore_password"},  // past U+10FFFF
        {"restore_password 12345", nullptr},
        {"unknown_key = 1", nullptr},
        {"= 4B7E21", nullptr},
    };
    for (const auto& c : cases) {
        TempConfigHome home;
        const Loaded l = load_text(home, std::string("# header\n\n") + c.line + "\n");
        SCOPED_TRACE(c.line);
        expect_defaults(l.settings);
        EXPECT_EQ(line_count(l.diag), 1u) << l.diag;
        EXPECT_NE(l.diag.find("line 3"), std::string::npos) << l.diag;
        if (c.key_named != nullptr) {
            EXPECT_NE(l.diag.find(c.key_named), std::string::npos) << l.diag;
        }
    }
}

TEST(Settings, ByteOrderMarkBeforeTheFirstLineIsSkipped) {
    TempConfigHome home;
    const Loaded l = load_text(home,
                               "\xEF\xBB\xBFwrite_access_code = 0A0B0C\r\n"
                               "restore_password = пароль №1\r\n");
    EXPECT_EQ(l.diag, "");
    EXPECT_EQ(l.settings.write_access_code.bytes(), (Bytes{0x0A, 0x0B, 0x0C}));
    EXPECT_TRUE(l.settings.restore_password.matches("пароль №1"));
    // Only first in the file is it a mark; elsewhere it is text of its line.
    const Loaded later = load_text(home, "# header\n\xEF\xBB\xBFwrite_access_code = 0A0B0C\n");
    // Here the mark becomes part of the key, which is then unknown, so the default stays.
    EXPECT_EQ(later.settings.write_access_code.bytes(), kDefaultCode);
    EXPECT_NE(later.diag.find("line 2"), std::string::npos) << later.diag;
}

TEST(Settings, GoodLinesApplyAroundABadOne) {
    TempConfigHome home;
    const Loaded l = load_text(home,
                               "write_access_code = 010203\n"
                               "device_password = nonsense\n"
                               "restore_password = 1234\n");
    EXPECT_EQ(l.settings.write_access_code.bytes(), (Bytes{1, 2, 3}));
    EXPECT_EQ(l.settings.device_password.bytes(), kDefaultDevicePassword);
    EXPECT_TRUE(l.settings.restore_password.matches("1234"));
    EXPECT_EQ(line_count(l.diag), 1u);
    EXPECT_NE(l.diag.find("line 2"), std::string::npos) << l.diag;
}

TEST(Settings, DiagnosticsNeverShowASecret) {
    // Each secret is a fragment of what the line contains, so a partial echo is caught too.
    // Unknown keys count as well, since a password may stand on the wrong side of the equals sign
    // or alone on a line.
    const struct {
        const char* line;
        const char* secret;
    } cases[] = {
        {"device_password = 5345435245543132ZZ", "5345435245543132"},
        {"device_password = 53 45 43 52 45 54 31", "53 45 43 52"},
        {"write_access_code = C0FFEE1", "C0FFEE"},
        {"hunter2hunter2 = restore_password", "hunter2"},
        {"restore_pasword = hunter2hunter2", "hunter2"},
        {"hunter2hunter2", "hunter2"},
    };
    for (const auto& c : cases) {
        TempConfigHome home;
        const Loaded l = load_text(home, std::string(c.line) + "\n");
        SCOPED_TRACE(c.line);
        // Must be fatal: with an empty diagnostic the search below would succeed without testing
        // anything.
        ASSERT_EQ(line_count(l.diag), 1u) << l.diag;
        EXPECT_EQ(l.diag.find(c.secret), std::string::npos) << l.diag;
    }
    EXPECT_STREQ(DevicePassword::shown(), "<hidden>");
    EXPECT_STREQ(RestorePassword::shown(), "<hidden>");
}

TEST(Settings, UnreadableFilesKeepTheDefaults) {
    TempConfigHome home;
    const std::string dir = home.root() + "/a-directory";
    ::mkdir(dir.c_str(), 0700);
    const std::string fifo = home.root() + "/a-fifo";
    // Nothing writes to this FIFO, so a plain blocking open for reading would hang the test
    // instead of failing it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The first line is valid by itself. Finding the defaults afterwards shows that an oversized
    // file is refused whole, not applied up to some limit.
    const std::string big =
        home.write_file("big.conf", "restore_password = 1\n" + std::string(70 * 1024, '#'));
    for (const std::string& path : {dir, fifo, big}) {
        std::ostringstream diag;
        const Settings s = load_settings_file(path, diag);
        SCOPED_TRACE(path);
        expect_defaults(s);
        EXPECT_EQ(line_count(diag.str()), 1u) << diag.str();
    }
}

TEST(Settings, ProgramReadsTheFileUnderTheConfigHome) {
    TempConfigHome home;
    EXPECT_EQ(settings_file_path(), home.root() + "/velmora-monitor/settings.conf");
    home.write_file("velmora-monitor/settings.conf", "restore_password = 0000\n");
    // No path is passed, so the TempConfigHome must already exist for the lookup to land in the
    // temporary directory.
    const Settings s = load_settings();
    EXPECT_TRUE(s.restore_password.matches("0000"));
}

}  // namespace
}  // namespace vm
