// velmora-cli's command line: usage errors end in exit 2 with a message and
// nothing on standard output; request and decode give what the Service tab's
// own functions give for the same choices.

#include <gtest/gtest.h>

#include <cctype>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "protocol/bytes.h"
#include "protocol/crc.h"
#include "resources/built_in_firmware.h"
#include "resources/firmware_image.h"
#include "support/cli_run.h"
#include "sensor/remote_request.h"
#include "sensor/reply_decoder.h"
#include "test_paths.h"

namespace vm::cli {
namespace {

const std::string kSample = "3E02F01D6419722000001F43000017580000530080000002";

TEST(CliCommandLine, UsageErrorsSayWhatIsWrongAndPrintNoData) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{}, "no command given; commands: ports, find, get, set, diff, status, calibrate, restore, request, decode, table"},
        {{"--port"}, "--port needs a value"},
        {{"--port", "COM0", "decode", kSample}, "--port: 'COM0' is not COM1..COM256"},
        {{"--port=COM257", "decode", kSample}, "--port: 'COM257' is not COM1..COM256"},
        {{"decode", kSample, "--port", "LPT1"}, "--port: 'LPT1' is not COM1..COM256"},
        {{"--port", "/dev/null", "ports"}, "--port: no port of the port map leads to '/dev/null'; 'velmora-cli ports'"},
        {{"--speed", "1200", "decode", kSample}, "--speed: '1200' is not one of 9600, 19200, 38400, 57600, 115200"},
        {{"-x", "decode", kSample}, "unknown option '-x'"},
        {{"find", "COM5"}, "find takes no argument 'COM5'; --port COM5 names the port"},
        {{"find", "--format", "csv"}, "find: --format 'csv' is not one of text, json"},
        {{"ports", "--format", "xml"}, "ports: --format 'xml' is not one of text, json"},
        {{"get", "--format", "xml"}, "--format: 'xml' is not one of conf, json"},
        {{"get", "--format"}, "--format needs a value"},
        {{"get", "extra"}, "get takes no argument 'extra'"},
        {{"get", "--dry-run"}, "get: unknown option '--dry-run'"},
        {{"set", "--bogus", "filter=off"}, "set: unknown option '--bogus'"},
        {{"calibrate", "empty", "--value"}, "--value needs a value"},
        {{"calibrate", "empty", "full"}, "calibrate takes no argument 'full'"},
        {{"frobnicate"},
         "unknown command 'frobnicate'; commands: ports, find, get, set, diff, status, calibrate, restore, request, decode, table"},
        {{"request"}, "request: which request? read, full, empty, settings"},
        {{"request", "status", "--address", "1"}, "'status' is not one of read, full, empty, settings"},
        {{"request", "read"}, "request read needs --address N (1..255)"},
        {{"request", "read", "--address"}, "--address needs a value"},
        {{"request", "full", "--address", "1"}, "request full needs --level COUNT (0..4294967295)"},
        {{"request", "read", "--address", "1", "--level", "5"}, "request read takes no --level"},
        {{"request", "full", "--address", "1", "--level", "5", "--range", "4095"}, "request full takes no --range"},
        {{"request", "read", "--address", "1", "--count", "9"}, "request: unknown option '--count'"},
        {{"request", "settings", "--address", "1", "--filter", "max"},
         "--filter 'max' is not one of maximum, medium, minimum, off"},
        {{"request", "settings", "--address", "1", "--thermal-compensation=yes"},
         "--thermal-compensation 'yes' is not one of on, off"},
        {{"request", "read", "--address", "256"}, "--address '256' is not a whole number from 1 to 255"},
        {{"request", "read", "--address", "0"}, "--address '0' is not a whole number from 1 to 255"},
        {{"request", "read", "--address", "abc"}, "--address 'abc' is not a whole number from 1 to 255"},
        {{"request", "empty", "--address", "1", "--level", "-1"},
         "--level '-1' is not a whole number from 0 to 4294967295"},
        {{"request", "full", "--address", "1", "--level", "4294967296"},
         "--level '4294967296' is not a whole number from 0 to 4294967295"},
        {{"ports", "COM3"}, "ports takes no argument 'COM3'; --port COM3 names the port"},
        {{"decode"}, "decode takes one argument"},
        {{"decode", kSample, kSample}, "decode takes one argument"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.args) shown += a + " ";
        SCOPED_TRACE(shown);
        const Outcome o = run(c.args);
        EXPECT_EQ(o.code, kUsage);
        EXPECT_EQ(o.out, "");
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    }
}

TEST(CliCommandLine, HelpListsTheCommandsAndTheExitCodes) {
    const Outcome o = run({"--help"});
    EXPECT_EQ(o.code, kDone);
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.out.rfind("Usage: velmora-cli [--port COMn] [--speed BAUD] [--kind KIND] COMMAND [OPTIONS]\n", 0), 0u);
    for (const Command& c : commands())
        EXPECT_NE(o.out.find(std::string("  ") + c.name + (*c.synopsis ? " " : "\n")), std::string::npos) << c.name;
    EXPECT_NE(o.out.find("Exit status:\n"
                         "  0    done\n"
                         "  1    failure: no sensor, no answer, link lost or port failure; table: rows that\n"
                         "       break the export rules, or the output could not be written\n"
                         "  2    usage or an invalid value (nothing sent)\n"
                         "  3    written, but the sensor holds something else (diff: the sensor differs)\n"
                         "  4    refused by the sensor (password or write-access code)\n"
                         "  130  interrupted by SIGINT (Ctrl+C); 143 by SIGTERM\n"),
              std::string::npos);
    // -h is --help, wherever the global options stand.
    EXPECT_EQ(run({"--port", "COM3", "--help"}).out, o.out);
    EXPECT_EQ(run({"-h"}).out, o.out);
    for (const char* section : {"\nEnvironment:\n  XDG_CONFIG_HOME\n", "\nExamples:\n", "\nProfile keys"})
        EXPECT_NE(o.out.find(section), std::string::npos) << section;
}

// Each command's help lists every option the command line takes for it:
// the options are read from the same table that help is written from, so
// an option the help leaves out is one the command line refuses.
TEST(CliCommandLine, EachCommandsHelpListsItsOptions) {
    for (const Command& c : commands()) {
        SCOPED_TRACE(c.name);
        const Outcome o = run({c.name, "--help"});
        EXPECT_EQ(o.code, kDone);
        EXPECT_EQ(o.out, run({"-h", c.name}).out);
        EXPECT_EQ(o.out.rfind(std::string("Usage: velmora-cli [--port COMn] [--speed BAUD] [--kind KIND] ") + c.name, 0), 0u);
        for (const OptionRule& rule : c.options) {
            // "-o,--output" is shown as "-o, --output" and given as either name.
            const std::string names = rule.names;
            const std::size_t comma = names.rfind(',');
            const std::string shown =
                comma == std::string::npos ? names : names.substr(0, comma) + ", " + names.substr(comma + 1);
            EXPECT_NE(o.out.find("\n  " + shown), std::string::npos) << names;
            // Given with a value where it takes one, the option is read, not refused.
            std::vector<std::string> args{c.name, names.substr(comma == std::string::npos ? 0 : comma + 1)};
            if (rule.value) args.push_back("1");
            if (c.operands) args.push_back("x");
            const CommandLine given = read_command_line(args);
            EXPECT_TRUE(given.invocation) << given.error;
            EXPECT_EQ(given.error, "");
        }
    }
    // set's help gives every kind's keys with what they take.
    const std::string set = run({"set", "--help"}).out;
    for (const char* line : {"  addressed sensor:\n", "    range                        4095|1023\n",
                             "    autogeneration_interval      1..255\n", "  analogue sensor:\n",
                             "    output                       analogue|frequency\n"})
        EXPECT_NE(set.find(line), std::string::npos) << line;
}

// The global options are the program's wherever they stand; -V is --version.
TEST(CliCommandLine, GlobalOptionsAfterTheCommand) {
    const std::string read = run({"request", "read", "--address", "2"}).out;
    EXPECT_EQ(run({"request", "read", "-v", "--address", "2", "--speed", "9600"}).out, read);
    EXPECT_EQ(run({"request", "read", "--address", "2", "-q"}).out, read);
    EXPECT_EQ(run({"decode", "-V"}).out, run({"--version"}).out);
    // The last of a repeated option counts.
    const CommandLine line = read_command_line({"--port", "COM3", "find", "--port", "com7", "--all"});
    ASSERT_TRUE(line.invocation) << line.error;
    EXPECT_EQ(line.invocation->port, "COM7");
    EXPECT_TRUE(line.invocation->flag("--all"));
}

// -v is a global option, before or after the command; an option's value is not one.
TEST(CliCommandLine, DiagnosticsAreAskedForByTheGlobalOption) {
    struct Case {
        std::vector<std::string> args;
        bool wanted;
    };
    const Case cases[] = {
        {{"-v", "ports"}, true},
        {{"--port", "COM3", "--verbose", "ports"}, true},
        {{"--speed=9600", "-v", "ports"}, true},
        {{"ports"}, false},
        {{"--port", "-v", "ports"}, false},  // the port option's value, refused later as no port name
        {{"decode", "-v", "-"}, true},
        {{"set", "--", "-v"}, false},  // after --, an operand
        {{}, false},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.args) shown += a + " ";
        SCOPED_TRACE(shown);
        EXPECT_EQ(asks_for_diagnostics(c.args), c.wanted);
    }
    // -v itself is a global option like the others.
    EXPECT_EQ(run({"-v", "request", "read", "--address", "2"}).out, run({"request", "read", "--address", "2"}).out);
}

TEST(CliCommandLine, VersionAndCommandHelp) {
    // The firmware line is the window's: whether this build carries an image for restore.
    EXPECT_EQ(run({"--version"}).out, std::string("velmora-cli ") + VM_PROJECT_VERSION + "\n" +
                                          firmware_version_line(built_in_firmware()) + "\n");
    const Outcome request = run({"request", "--help"});
    EXPECT_EQ(request.code, kDone);
    EXPECT_EQ(request.out.rfind("Usage: velmora-cli [--port COMn] [--speed BAUD] [--kind KIND] request read|full|empty|settings", 0),
              0u);
}

// What the Service tab's remote mode holds for the same choices.
RemoteRequestForm tab(int type, const std::string& address, const std::string& level = "", bool wide = false,
                      bool compensation = false, bool generation = false, const std::string& filter = kFilterMaximum) {
    RemoteRequestForm f;
    f.Zapr = kRequestTypeTexts[static_cast<std::size_t>(type)];
    f.valueIPforGen = address;
    f.Newlevel = level;
    f.NewVarD = wide;
    f.NewvarT = compensation;
    f.NewvarG = generation;
    f.NewvarS = filter;
    return f;
}

TEST(CliRequest, SameStringAsTheServiceTab) {
    Settings settings;
    settings.write_access_code = WriteAccessCode{{0xA0, 0xB1, 0xC2}};
    struct Case {
        std::vector<std::string> args;
        RemoteRequestForm form;
    };
    const Case cases[] = {
        {{"request", "read", "--address", "1"}, tab(0, "1")},
        {{"request", "read", "--address=255"}, tab(0, "255")},
        {{"request", "read", "--address", "+7"}, tab(0, "+7")},
        {{"request", "full", "--address", "2", "--level", "22551"}, tab(1, "2", "22551")},
        {{"request", "full", "--address", "2", "--level", "4294967295"}, tab(1, "2", "4294967295")},
        {{"request", "empty", "--level", "0", "--address", "9"}, tab(2, "9", "0")},
        // The tab's defaults: range 1 - 1023, nothing ticked, filter "Максимальная".
        {{"request", "settings", "--address", "5"}, tab(3, "5")},
        {{"request", "settings", "--address", "5", "--range", "4095", "--self-generation", "on"},
         tab(3, "5", "", true, false, true)},
        {{"request", "settings", "--address", "5", "--thermal-compensation", "on", "--filter", "medium"},
         tab(3, "5", "", false, true, false, kFilterMedium)},
        {{"request", "settings", "--address", "5", "--range=1023", "--filter=off"},
         tab(3, "5", "", false, false, false, kFilterOff)},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        const std::optional<std::string> shown = build_request_string(c.form, settings.write_access_code);
        ASSERT_TRUE(shown);
        const Outcome o = run(c.args, settings);
        EXPECT_EQ(o.code, kDone) << o.err;
        EXPECT_EQ(o.out, *shown + "\n");
        EXPECT_EQ(o.err, "");
    }
    // The frame itself, independently of the tab: ReadStatus for address 1.
    EXPECT_EQ(run({"request", "read", "--address", "1"}).out, "3101F0C5\n");
    // The write-access code comes from the settings.
    EXPECT_EQ(run({"request", "full", "--address", "1", "--level", "22551"}, settings).out.substr(6, 6), "A0B1C2");
}

// The reply as a script hands it over: from the argument or standard input,
// either case, blanks anywhere, but exactly a 24- or 25-byte status reply;
// its checksum is checked where it stands for that length, after the lines.
TEST(CliDecode, TakesExactlyOneStatusReplyAndChecksItsChecksum) {
    // The tab's sample with its right checksum (the sample's own, 02, is not).
    const std::string good = kSample.substr(0, 46) + "B6";
    // A 25-byte reply: the sample's 24 bytes, then the CRC-8 of all of them.
    Bytes longReply;
    for (std::size_t k = 0; k < kSample.size(); k += 2)
        longReply.push_back(static_cast<std::uint8_t>(std::stoi(kSample.substr(k, 2), nullptr, 16)));
    const std::string longGood = hex_compact(with_crc8(longReply));
    std::string spaced;
    for (std::size_t k = 0; k < good.size(); k += 2) spaced += (k ? " " : "") + good.substr(k, 2);
    std::string lower = spaced;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string lines = decode_status_reply(good) + "\n";
    struct Case {
        const char* what;
        std::string arg;
        std::string input;  // standard input, for "-"
        int code;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        {"24 bytes", good, "", kDone, lines, ""},
        {"lower case with blanks", lower, "", kDone, lines, ""},
        {"standard input, a line", "-", lower + "\n", kDone, lines, ""},
        {"25 bytes, the checksum at byte 24", longGood, "", kDone, decode_status_reply(longGood) + "\n", ""},
        {"24 bytes with a wrong checksum", kSample, "", kNoSensor, decode_status_reply(kSample) + "\n",
         "velmora-cli: decode: the checksum at byte 23 is 02, the CRC-8 of bytes 0..22 is B6\n"},
        // Byte 23 holds the 24-byte checksum; for 25 bytes it is data, and byte 24 counts.
        {"25 bytes whose byte 24 is wrong", good + "01", "", kNoSensor, decode_status_reply(good) + "\n",
         "velmora-cli: decode: the checksum at byte 24 is 01, the CRC-8 of bytes 0..23 is 00\n"},
        {"47 digits", good.substr(0, 47), "", kUsage, "",
         "velmora-cli: decode: 47 hexadecimal digits; a status reply has 48 or 50 (24 or 25 bytes)\n"},
        {"49 digits", good + "F", "", kUsage, "",
         "velmora-cli: decode: 49 hexadecimal digits; a status reply has 48 or 50 (24 or 25 bytes)\n"},
        {"52 digits", good + "FFFF", "", kUsage, "",
         "velmora-cli: decode: 52 hexadecimal digits; a status reply has 48 or 50 (24 or 25 bytes)\n"},
        {"empty standard input", "-", "", kUsage, "",
         "velmora-cli: decode: 0 hexadecimal digits; a status reply has 48 or 50 (24 or 25 bytes)\n"},
        {"junk after it", good + "GG", "", kUsage, "",
         "velmora-cli: decode: 'G' is not a hexadecimal digit; a status reply is 48 or 50 of them (24 or 25 "
         "bytes), blanks allowed\n"},
        {"text before it", "xx" + good, "", kUsage, "",
         "velmora-cli: decode: 'x' is not a hexadecimal digit; a status reply is 48 or 50 of them (24 or 25 "
         "bytes), blanks allowed\n"},
        {"not a status reply", "3F" + good.substr(2), "", kUsage, "",
         "velmora-cli: decode: a status reply starts with 3E, this one with 3F\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::istringstream input(c.input);
        std::streambuf* const saved = std::cin.rdbuf(input.rdbuf());
        const Outcome o = run({"decode", c.arg});
        std::cin.rdbuf(saved);
        EXPECT_EQ(o.code, c.code) << o.err;
        EXPECT_EQ(o.out, c.out);
        EXPECT_EQ(o.err, c.err);
    }
    EXPECT_NE(run({"decode", good}).out.find("Сетевой адрес: 2\n"), std::string::npos);
}

}  // namespace
}  // namespace vm::cli
