// Settings profiles: every bad line refused with a message that names the
// line, the key and what is allowed; what get writes, set takes back
// unchanged; a profile taken from one sensor written onto another leaves the
// second holding what the first holds; keys left out keep the sensor's values.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/profile.h"
#include "sensor/readback.h"

namespace vm::cli {
namespace {

// Takes the raw codes a sensor stores, not the words a profile shows: in these tests speed code 9
// reads back as 57600, filter code 20 as medium and 30 as maximum. The first five parameters share
// one type, so two arguments in the wrong order still compile. Minimum stands before maximum and
// empty before full, the reverse of the reading order in the written profile.
ConfigBlock digital_block(std::uint8_t address, std::uint8_t speed, std::uint8_t autoGen, std::uint8_t interval,
                          std::uint8_t filter, std::uint16_t min, std::uint16_t max, std::uint32_t empty,
                          std::uint32_t full) {
    ConfigBlock b;
    b.set_address(address);
    b.set_speedCode(speed);
    b.set_autoGenType(autoGen);
    b.set_autoGenInterval(interval);
    b.set_filterCode(filter);
    b.set_minReading(min);
    b.set_maxReading(max);
    b.set_emptyCount(empty);
    b.set_fullCount(full);
    return b;
}

// A block carries both pairs of limits, volts as raw 0..4095 and frequency in hertz, and the
// output code decides which pair a profile shows as min_reading and max_reading. Code 10 is the
// analogue output; 20 and 21 are frequency outputs, and 21 reads back with the pull-up on.
ConfigBlock analog_block(std::uint8_t output, std::uint8_t filter, std::uint16_t minV, std::uint16_t maxV,
                         std::uint16_t minF, std::uint16_t maxF, std::uint32_t empty, std::uint32_t full) {
    ConfigBlock b;
    b.set_outputType(output);
    b.set_filterCode(filter);
    b.set_minVoltageRaw(minV);
    b.set_maxVoltageRaw(maxV);
    b.set_minFrequency(minF);
    b.set_maxFrequency(maxF);
    b.set_emptyCount(empty);
    b.set_fullCount(full);
    return b;
}

// Flags and option are packed bytes. Flags 0x84 reads back as range 4095 with frequency output on
// and self-generation off; option 0x0A as thermal compensation on with the medium filter. Flags
// 0x14 matches no combination the profile can name, which the tests use for the undecodable case.
StatusFields status(std::uint8_t address, std::uint8_t flags, std::uint8_t option, std::uint32_t empty,
                    std::uint32_t full) {
    StatusFields s;
    s.address = address;
    s.flags = flags;
    s.option = option;
    s.emptyCount = empty;
    s.fullCount = full;
    return s;
}

// Each text breaks one rule, so the message found can be tied to that rule. Texts without a kind
// are still held to the checks that do not depend on it, such as the address range or empty below
// full.
TEST(CliProfile, BadLinesAreRefusedNamingLineKeyAndWhatIsAllowed) {
    struct Case {
        const char* text;
        // Matched as a fragment anywhere in the error, so a row may leave out the file and line
        // prefix or stop in the middle of a list of keys.
        const char* message;
    };
    const Case cases[] = {
        {"address 5\n", "p.conf line 1: not of the form key = value"},
        {"# fleet\n\ncolour = red\n", "p.conf line 3: unknown key 'colour'; keys: kind, address,"},
        {"kind = tank\n", "p.conf line 1: key 'kind': 'tank' is not allowed; allowed: addressed, digital, analogue"},
        {"filter = max\n", "p.conf line 1: key 'filter': 'max' is not allowed; allowed: maximum, medium, minimum, off"},
        {"filter = Maximum\n", "key 'filter': 'Maximum' is not allowed"},
        {"address = 256\n", "line 1: key 'address': '256' is not allowed; allowed: a whole number from 1 to 255"},
        {"address = 0x10\n", "key 'address': '0x10' is not allowed"},
        {"address = -1\n", "key 'address': '-1' is not allowed"},
        {"autogeneration_interval = 0\n", "allowed: a whole number from 1 to 255"},
        {"line_speed = 1200\n", "allowed: 9600, 19200, 38400, 57600, 115200"},
        {"full = 16000000\n", "key 'full': '16000000' is not allowed; allowed: a whole number from 0 to 15999999"},
        {"max_reading = 4e3\n", "key 'max_reading': '4e3' is not a number"},
        {"max_reading = 19.5361\n", "key 'max_reading': '19.5361' is not a number (digits, at most three decimals)"},
        {"filter = medium\nfilter = off\n", "p.conf line 2: key 'filter' is given twice (first on line 1)"},
        {"kind = digital\nkind = digital\n", "line 2: key 'kind' is given twice"},
        {"kind = digital\nrange = 4095\n",
         "p.conf line 2: key 'range': a digital sensor has no such key; its keys: kind, address, filter,"},
        {"kind = analogue\naddress = 3\n", "key 'address': an analogue sensor has no such key"},
        {"kind = digital\nmin_reading = 0\nmax_reading = 4096\n",
         "line 3: key 'max_reading': '4096' is not allowed; allowed: a whole number from 1 to 4095"},
        {"kind = digital\nmin_reading = 100\nmax_reading = 100\n",
         "line 2: key 'min_reading': 100 is not below max_reading 100"},
        {"kind = digital\nmin_reading = 0.5\nmax_reading = 100\n", "'0.5' is not allowed; allowed: a whole number"},
        {"kind = analogue\noutput = analogue\nmin_reading = 0\nmax_reading = 20.5\n",
         "key 'max_reading': '20.5' is not allowed; allowed: from 5 to 20 volts"},
        {"kind = analogue\noutput = analogue\nmin_reading = 15.1\nmax_reading = 20\n", "from 0 to 15 volts"},
        {"kind = analogue\noutput = frequency\nmin_reading = 30\nmax_reading = 2001\n",
         "allowed: a whole number from 100 to 2000 hertz"},
        {"kind = analogue\noutput = analogue\npull_up = on\n", "the pull-up resistor is for the frequency output"},
        {"kind = addressed\nfrequency_output = on\nself_generation = on\n",
         "line 3: key 'self_generation': frequency_output and self_generation cannot both be on"},
        {"kind = addressed\nempty = 5\nfull = 5\n", "line 2: key 'empty': 5 is not below full 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const ProfileRead r = read_conf(c.text, "p.conf");
        // One bad line withholds the whole profile, so a caller cannot go on to write the keys
        // that happened to be good.
        EXPECT_FALSE(r.profile);
        EXPECT_NE(r.error.find(c.message), std::string::npos) << r.error;
    }
}

// Keys that are written together: one given alone takes its partner from
// what the sensor holds, and the whole is checked as it will be written.
TEST(CliProfile, AKeyGivenAloneTakesItsPartnerFromTheSensor) {
    struct Case {
        std::vector<std::string> pairs;
        const char* held;      // the sensor's profile, as get writes it
        const char* partners;  // the partners taken, "key=value ..."
        const char* problem;   // check_for_kind of the whole; empty: passes
    };
    const Case cases[] = {
        {{"max_reading=3000"}, "kind = digital\nmin_reading = 100\nmax_reading = 4000\n", "min_reading=100", ""},
        {{"min_reading=3500"}, "kind = digital\nmin_reading = 100\nmax_reading = 3000\n", "max_reading=3000",
         "key 'min_reading': 3500 is not below max_reading 3000"},
        {{"full=5000"}, "kind = addressed\nempty = 1000\nfull = 30000\n", "empty=1000", ""},
        {{"empty=31000"}, "kind = addressed\nempty = 1000\nfull = 30000\n", "full=30000",
         "key 'empty': 31000 is not below full 30000"},
        // An analogue sensor's readings are in its output's units: the output comes along.
        {{"max_reading=19.5"}, "kind = analogue\noutput = analogue\nmin_reading = 0.0\nmax_reading = 20.0\n",
         "min_reading=0.0 output=analogue", ""},
        // Under another output the sensor's reading is in other units: none is taken.
        {{"output=frequency", "max_reading=1500"},
         "kind = analogue\noutput = analogue\nmin_reading = 0.0\nmax_reading = 20.0\n", "",
         "min_reading and max_reading go together; give both"},
        // Both given: nothing is taken.
        {{"empty=1", "full=2"}, "kind = digital\nempty = 1000\nfull = 30000\n", "", ""},
    };
    // Both sides go through the real readers, then are merged and checked as a whole. A held text
    // must name its kind, because the check below dereferences it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pairs[0]);
        const ProfileRead given = read_pairs(c.pairs);
        ASSERT_TRUE(given.profile) << given.error;
        const ProfileRead held = read_conf(c.held, "held");
        ASSERT_TRUE(held.profile) << held.error;
        const Profile whole = with_partners(*given.profile, *held.profile);
        std::string taken;
        // Partners are appended after the given entries, so whatever lies past the number of pairs
        // was taken from the sensor. For max_reading=19.5 entry 0 is the given key, and entries 1
        // and 2 join up as "min_reading=0.0 output=analogue". This start index needs one entry per
        // pair; a kind pair would upset it, as the kind is kept outside the entries.
        for (std::size_t i = c.pairs.size(); i < whole.entries.size(); ++i)
            taken += (taken.empty() ? "" : " ") + whole.entries[i].key + "=" + whole.entries[i].value;
        EXPECT_EQ(taken, c.partners);
        // The check runs after the merge because a lone key can be valid by itself and wrong
        // beside its partner: min_reading=3500 passes as a number but not against the sensor's
        // max_reading of 3000.
        const std::string problem = check_for_kind(whole, *held.profile->kind, "the command line");
        // Looks at the first character: an empty expected text means that the check has to pass
        // with no message at all.
        if (*c.problem) {
            EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
        } else {
            EXPECT_EQ(problem, "");
        }
    }
}

TEST(CliProfile, ConfSyntaxAsTheSettingsFile) {
    // One text mixes the awkward forms: a byte order mark, CRLF and LF endings, a blank line,
    // spaces and a tab around a key, no spaces around the equals sign, and a last line without a
    // newline.
    const ProfileRead r = read_conf(
        "\xEF\xBB\xBF# taken from truck 12\r\n"
        "kind = digital\r\n"
        "\r\n"
        "  filter=medium  \r\n"
        "\tmin_reading = 10\n"
        "max_reading = 4000",
        "p.conf");
    ASSERT_TRUE(r.profile) << r.error;
    EXPECT_EQ(r.profile->kind, ProfileKind::Digital);
    // Four keys are given but three entries are expected, since the kind goes into its own field.
    ASSERT_EQ(r.profile->entries.size(), 3u);
    EXPECT_EQ(r.profile->find("filter")->value, "medium");
    EXPECT_EQ(r.profile->find("filter")->line, 4u);
    EXPECT_EQ(r.profile->find("max_reading")->value, "4000");
}

TEST(CliProfile, PairsWithoutAKindAreCheckedAgainstTheSensorsKind) {
    const ProfileRead r = read_pairs({"filter=off", "address=7"});
    ASSERT_TRUE(r.profile) << r.error;
    // The kind stays empty instead of being guessed from the keys, which lets the same two pairs
    // pass for a digital sensor and fail for an analogue one below.
    EXPECT_FALSE(r.profile->kind);
    EXPECT_EQ(check_for_kind(*r.profile, ProfileKind::Digital, "the command line"), "");
    EXPECT_EQ(check_for_kind(*r.profile, ProfileKind::Analogue, "the command line"),
              "the command line: key 'address': an analogue sensor has no such key; its keys: kind, filter, "
              "max_reading, min_reading, output, pull_up, empty, full");
    // An argument without an equals sign and one with nothing before it get the same refusal. No
    // line number appears, as pairs on a command line have none.
    EXPECT_EQ(read_pairs({"filter"}).error, "the command line: 'filter' is not of the form KEY=VALUE");
    EXPECT_EQ(read_pairs({"=off"}).error, "the command line: '=off' is not of the form KEY=VALUE");
    EXPECT_EQ(read_pairs({"filter=Off"}).error,
              "the command line: key 'filter': 'Off' is not allowed; allowed: maximum, medium, minimum, off");

    // filter = off would suit an analogue sensor as well, so the refusal below comes from the
    // stated kind alone and not from a key.
    const ProfileRead digital = read_conf("kind = digital\nfilter = off\n", "p.conf");
    ASSERT_TRUE(digital.profile);
    EXPECT_EQ(check_for_kind(*digital.profile, ProfileKind::Analogue, "p.conf"),
              "p.conf: the profile is for a digital sensor, the sensor is analogue");
}

TEST(CliProfile, JsonRefusals) {
    struct Case {
        const char* text;
        const char* message;
    };
    // The columns in the parse errors count from 1. With the trailing comma, the 7 is at column
    // 26, the comma at 27 and the offending brace at 28. The text with its last brace missing is
    // 27 characters long, so its error at column 28 is the end of the input.
    const Case cases[] = {
        {"[1,2]", "p.json: a profile in JSON is one object with \"settings\" in it, as get --format json writes it; "
                  "this is an array"},
        {"7", "this is number"},
        {"{\"kind\": \"digital\"}", "p.json: the profile has no \"settings\" object"},
        {"{\"kind\": \"digital\",\n \"colour\": 1, \"settings\": {}}", "p.json line 2: unknown key 'colour'"},
        {"{\"settings\": {\"filter\": null}}", "key 'filter' is null; a value is a text in double quotes or a number"},
        // A number is a number and a word a word: no JSON string stands for a count.
        {"{\"settings\": {\n\"address\": \"7\"}}", "p.json line 2: key 'address' is a number, not a text in double quotes"},
        {"{\"settings\": {\"empty\": \"100\", \"full\": 200}}", "key 'empty' is a number, not a text"},
        {"{\"settings\": {\"filter\": 3}}", "key 'filter' is a text in double quotes: maximum, medium, minimum, off"},
        {"{\"settings\": {\"address\": [7]}}", "key 'address' is an array"},
        {"{\"settings\": {\"address\": 7.5}}", "key 'address': '7.5' is not allowed"},
        {"{\"settings\": {\"filter\": \"off\", \"filter\": \"maximum\"}}", "p.json: key 'filter' is given twice"},
        // Numbers JSON takes that no key does: out of a double's range, or beyond a whole number's digits.
        {"{\"settings\": {\"address\": 1e400}}", "p.json: not valid JSON: number overflow"},
        {"{\"settings\": {\"empty\": 99999999999999999999, \"full\": 1}}", "key 'empty' is 1e+20: too large"},
        {"{\"settings\": {\n\"filter\": \"max\"}}", "p.json line 2: key 'filter': 'max' is not allowed"},
        {"{\"settings\": {\"address\": 7,}}", "p.json: not valid JSON: parse error at line 1, column 28"},
        {"{\"settings\": {\"address\": 7}} x", "p.json: not valid JSON: parse error at line 1, column 30"},
        {"{\"port\": 3, \"settings\": {}}", "key 'port' is a text in double quotes or null"},
        {"{\"kind\": \"analogue\", \"settings\": {\"line_speed\": 9600}}",
         "key 'line_speed': an analogue sensor has no such key"},
        {"{\"settings\": {\"address\": 7}", "not valid JSON: parse error at line 1, column 28"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const ProfileRead r = read_json(c.text, "p.json");
        EXPECT_FALSE(r.profile);
        EXPECT_NE(r.error.find(c.message), std::string::npos) << r.error;
    }
}

TEST(CliProfile, JsonAsGetWritesIt) {
    // Raw codes go in and words come out: speed code 9 becomes 57600, autogeneration 1 becomes
    // binary and filter 20 becomes medium.
    const Profile p = profile_of_block(ProfileKind::Digital, digital_block(5, 9, 1, 20, 20, 10, 4000, 1000, 30000));
    // Port, speed, address and firmware describe where the profile was taken and come from the
    // second argument; an absent firmware is written as null. The settings object comes from the
    // profile. The whole text is compared, so key order is part of what is fixed here.
    EXPECT_EQ(write_json(p, {"COM3", 57600, 5, std::nullopt}),
              "{\"kind\":\"digital\",\"port\":\"COM3\",\"speed\":57600,\"address\":5,\"firmware\":null,"
              "\"settings\":{\"address\":5,\"filter\":\"medium\",\"max_reading\":4000,\"min_reading\":10,"
              "\"autogeneration\":\"binary\",\"autogeneration_interval\":20,\"line_speed\":57600,"
              "\"empty\":1000,\"full\":30000}}\n");
    EXPECT_EQ(write_conf(p),
              "kind = digital\naddress = 5\nfilter = medium\nmax_reading = 4000\nmin_reading = 10\n"
              "autogeneration = binary\nautogeneration_interval = 20\nline_speed = 57600\nempty = 1000\nfull = 30000\n");
}

TEST(CliProfile, GetWritesOnlyTheKeysOfTheKind) {
    const std::string addressed = write_conf(profile_of_status(status(7, 0x84, 0x0A, 17183, 22551)));
    EXPECT_EQ(addressed,
              "kind = addressed\naddress = 7\nrange = 4095\nthermal_compensation = on\nfrequency_output = on\n"
              "self_generation = off\nfilter = medium\nempty = 17183\nfull = 22551\n");
    const std::string analogue =
        write_conf(profile_of_block(ProfileKind::Analogue, analog_block(21, 0, 0, 4095, 30, 2000, 5, 6)));
    EXPECT_EQ(analogue,
              "kind = analogue\nfilter = off\nmax_reading = 2000\nmin_reading = 30\noutput = frequency\npull_up = on\n"
              "empty = 5\nfull = 6\n");
    // A flags byte outside the form's table leaves its three keys out.
    EXPECT_EQ(write_conf(profile_of_status(status(7, 0x14, 0x8F, 1, 2))),
              "kind = addressed\naddress = 7\nthermal_compensation = off\nfilter = maximum\nempty = 1\nfull = 2\n");
}

TEST(CliProfile, VoltsAreWrittenExactlyWithTheFewestDecimals) {
    struct Case {
        std::uint16_t raw;
        const char* text;
    };
    // Raw 4095 stands for 20 volts, so one step is about 0.00488 V and three decimals are enough
    // to tell neighbours apart. Raw 1024 is 5.0012 V and is written "5.0". Raw 2047 and 2048 lie
    // either side of 10 V, at 9.9976 and 10.0024; the first takes "10.0", so the second needs
    // "10.002". At least one decimal is kept, even for 0 and 20.
    const Case cases[] = {{4095, "20.0"}, {0, "0.0"}, {1024, "5.0"}, {3071, "15.0"}, {4000, "19.536"}, {1, "0.005"},
                          {409, "2.0"}, {2047, "10.0"}, {2048, "10.002"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(profile_volts(c.raw), c.text);
    }
}

// What get writes for `held`, read back as set reads it, in either format.
std::vector<Profile> printed_and_read(const Profile& held, ProfileKind kind) {
    std::vector<Profile> read;
    // The port, speed and address given to the JSON writer are fixed and need not match the held
    // profile. The addressed test holds address 7 while this one says 1, and still expects 7, so
    // the settings must win when the text is read.
    for (const std::string& text : {write_conf(held), write_json(held, {"COM1", 19200, 1, std::nullopt})}) {
        SCOPED_TRACE(text);
        // No format is passed in: the reader has to tell conf from JSON by the text itself.
        const ProfileRead r = read_profile(text, "profile");
        EXPECT_TRUE(r.profile) << r.error;
        // The expectation above records a failure but does not leave the function, so this keeps
        // an empty profile from being dereferenced. The caller then gets one profile fewer.
        if (!r.profile) continue;
        EXPECT_EQ(check_for_kind(*r.profile, kind, "profile"), "");
        read.push_back(*r.profile);
    }
    return read;
}

TEST(CliProfile, DigitalProfileOfOneSensorWrittenOntoAnother) {
    const ConfigBlock first = digital_block(5, 9, 1, 20, 20, 10, 4000, 1234, 54321);
    const ConfigBlock second = digital_block(9, 7, 0, 1, 30, 0, 4095, 1000, 30000);
    for (const Profile& p : printed_and_read(profile_of_block(ProfileKind::Digital, first), ProfileKind::Digital)) {
        std::string why;
        // The write is built from the profile and the target's present block, so keys missing from
        // the profile can be filled from the target. A refusal gives an empty result with the
        // reason in why.
        const auto onSecond = digital_write(p, second, why);
        ASSERT_TRUE(onSecond) << why;
        // The second sensor, having taken the write, holds what the first holds.
        EXPECT_EQ(compare_digital(second, *onSecond, first), std::vector<FieldMismatch>{});
        // Set on the sensor it came from changes nothing.
        const auto onFirst = digital_write(p, first, why);
        ASSERT_TRUE(onFirst) << why;
        EXPECT_EQ(compare_digital(first, *onFirst, first), std::vector<FieldMismatch>{});
        // The counts go out as calibration commands of their own, the full point first and then
        // the empty one. The size is asserted before the two are indexed.
        const std::vector<CalibrationWrite> points = points_write(p);
        ASSERT_EQ(points.size(), 2u);
        EXPECT_EQ(points[0].command, CalibrationCommand::ForceFull);
        EXPECT_EQ(points[0].value, 54321u);
        EXPECT_EQ(points[1].command, CalibrationCommand::ForceEmpty);
        EXPECT_EQ(points[1].value, 1234u);
    }
}

TEST(CliProfile, AnalogueProfileOfOneSensorWrittenOntoAnother) {
    struct Case {
        ConfigBlock first;
        ConfigBlock second;
    };
    // The pairs cross the outputs: analogue onto frequency, frequency onto analogue, and frequency
    // onto frequency with another code. Raw 123 is about 0.6007 V and raw 4000 is written 19.536,
    // and both must come back as the same raw numbers after passing through text.
    const Case cases[] = {
        // Voltage limits that are no whole number of volts go over exactly.
        {analog_block(10, 20, 123, 4000, 30, 2000, 1, 2), analog_block(21, 30, 0, 4095, 50, 1000, 3, 4)},
        {analog_block(21, 10, 0, 4095, 55, 1999, 1, 2), analog_block(10, 30, 100, 3000, 30, 2000, 3, 4)},
        {analog_block(20, 0, 0, 4095, 100, 200, 1, 2), analog_block(21, 30, 100, 3000, 30, 2000, 3, 4)},
    };
    for (const Case& c : cases) {
        const Profile held = profile_of_block(ProfileKind::Analogue, c.first);
        SCOPED_TRACE(write_conf(held));
        for (const Profile& p : printed_and_read(held, ProfileKind::Analogue)) {
            std::string why;
            const auto onSecond = analog_write(p, c.second, why);
            ASSERT_TRUE(onSecond) << why;
            // The pair of the other output stays the second sensor's own.
            ConfigBlock expected = c.first;
            // Codes 20 and 21 both count as frequency here, so the test is for anything but the
            // analogue code 10.
            const bool frequency = c.first.outputType() != 10;
            // A profile holds the limits of its own output alone, so the other pair must be the
            // target's. In the first case the voltages 123 and 4000 come from the first sensor,
            // while the hertz stay 50 and 1000 from the second.
            if (frequency) {
                expected.set_minVoltageRaw(c.second.minVoltageRaw());
                expected.set_maxVoltageRaw(c.second.maxVoltageRaw());
            } else {
                expected.set_minFrequency(c.second.minFrequency());
                expected.set_maxFrequency(c.second.maxFrequency());
            }
            EXPECT_EQ(compare_analog(c.second, *onSecond, expected), std::vector<FieldMismatch>{});
            // Writing a profile back to its source must change nothing, which would show up any
            // value lost or rounded on the way through text.
            const auto onFirst = analog_write(p, c.first, why);
            ASSERT_TRUE(onFirst) << why;
            EXPECT_EQ(compare_analog(c.first, *onFirst, c.first), std::vector<FieldMismatch>{});
        }
    }
}

TEST(CliProfile, AddressedProfileOfOneSensorWrittenOntoAnother) {
    const StatusFields first = status(7, 0x90, 0x0A, 17183, 22551);
    const StatusFields second = status(3, 0x04, 0x80, 100, 200);
    for (const Profile& p : printed_and_read(profile_of_status(first), ProfileKind::Addressed)) {
        std::string why;
        const auto onSecond = addressed_write(p, second, why);
        ASSERT_TRUE(onSecond) << why;
        // The address is written as an action, not just a number: going from 3 to 7 is a change,
        // while the same profile on the sensor already at 7 keeps it.
        EXPECT_EQ(onSecond->address, AddressAction::Change);
        EXPECT_EQ(compare_addressed(*onSecond, first), std::vector<FieldMismatch>{});
        const auto onFirst = addressed_write(p, first, why);
        ASSERT_TRUE(onFirst) << why;
        EXPECT_EQ(onFirst->address, AddressAction::Keep);
        EXPECT_EQ(compare_addressed(*onFirst, first), std::vector<FieldMismatch>{});
    }
}

TEST(CliProfile, KeysLeftOutKeepTheSensorsValues) {
    using F = WrittenField;
    std::string why;
    const ConfigBlock digital = digital_block(5, 9, 1, 20, 30, 10, 4000, 1, 2);
    // The pairs are dereferenced without a check, so a literal used this way must be one that
    // read_pairs accepts.
    const auto d = digital_write(*read_pairs({"filter=medium"}).profile, digital, why);
    ASSERT_TRUE(d) << why;
    // The unchanged block is passed as the read-back, as if the sensor had ignored the write. The
    // single mismatch, medium written against maximum held, then shows that no other compared
    // field was altered.
    EXPECT_EQ(compare_digital(digital, *d, digital),
              (std::vector<FieldMismatch>{{F::Filter, "Средняя", "Максимальная"}}));

    const ConfigBlock analogue = analog_block(10, 30, 123, 4000, 30, 2000, 1, 2);
    const auto a = analog_write(*read_pairs({"output=frequency"}).profile, analogue, why);
    ASSERT_TRUE(a) << why;
    // Switching the output without giving readings is allowed: both pairs of limits stay as the
    // block has them, and the output type alone differs.
    EXPECT_EQ(compare_analog(analogue, *a, analogue),
              (std::vector<FieldMismatch>{{F::OutputType, "Частотный", "Аналоговый"}}));

    const StatusFields addressed = status(7, 0x90, 0x0A, 1, 2);
    const auto s = addressed_write(*read_pairs({"range=1023"}).profile, addressed, why);
    ASSERT_TRUE(s) << why;
    EXPECT_EQ(compare_addressed(*s, addressed),
              (std::vector<FieldMismatch>{{F::Range, "от 1 до 1023", "от 1 до 4095"}}));
    // Frequency output chosen while the sensor generates data: the write drops
    // self-generation, as the window's write does.
    const auto f = addressed_write(*read_pairs({"frequency_output=on"}).profile, addressed, why);
    ASSERT_TRUE(f) << why;
    // Flags 0x90 has self-generation on, and it cannot be on together with the frequency output.
    // The user did not mention it, so the write turns it off and says so through this flag instead
    // of refusing.
    EXPECT_TRUE(f->dropSelfGeneration);
    // Without empty or full in the profile, no calibration command is made and the sensor's points
    // stay untouched.
    EXPECT_TRUE(points_write(*read_pairs({"filter=off"}).profile).empty());
}

TEST(CliProfile, AValueTheFormCannotHoldMustBeGiven) {
    std::string why;
    // Range, frequency output and self-generation share the flags byte. As 0x14 decodes to none of
    // the known combinations, there is nothing to keep for them, and even a change of filter is
    // refused until all three are given.
    EXPECT_FALSE(addressed_write(*read_pairs({"filter=off"}).profile, status(7, 0x14, 0x8F, 1, 2), why));
    EXPECT_NE(why.find("give range, frequency_output and self_generation"), std::string::npos) << why;
    EXPECT_TRUE(addressed_write(
        *read_pairs({"range=4095", "frequency_output=off", "self_generation=off"}).profile, status(7, 0x14, 0x8F, 1, 2),
        why));
    // The same string serves every call, so it is emptied to make sure that the next search finds
    // a message from its own refusal.
    why.clear();
    EXPECT_FALSE(digital_write(*read_pairs({"filter=off"}).profile, digital_block(5, 6, 0, 1, 30, 0, 4095, 1, 2), why));
    EXPECT_NE(why.find("speed 0 has no code"), std::string::npos) << why;
    // Speed code 6 stands for no known speed, so it cannot be carried over; a line_speed in the
    // profile replaces it and the same block becomes writable.
    EXPECT_TRUE(digital_write(*read_pairs({"line_speed=9600"}).profile, digital_block(5, 6, 0, 1, 30, 0, 4095, 1, 2),
                              why));
    why.clear();
    // Output code 11 is not one of the codes a profile can name, so the output cannot be kept and
    // has to be given.
    EXPECT_FALSE(analog_write(*read_pairs({"filter=off"}).profile, analog_block(11, 30, 0, 4095, 30, 2000, 1, 2), why));
    EXPECT_NE(why.find("give output"), std::string::npos) << why;
}

}  // namespace
}  // namespace vm::cli
