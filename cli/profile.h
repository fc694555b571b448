#pragma once
// Settings profiles: a sensor's settings and calibration points as ASCII keys
// and values, in the syntax of settings.conf ("conf") or as JSON. Reading
// checks every key and value before anything is sent; keys left out keep the
// sensor's values, as the window's write keeps the fields the user did not
// change. Pure: no port.
//
// Keys by sensor kind (values as get writes them):
//   addressed: address, range (4095|1023), thermal_compensation,
//              frequency_output, self_generation (on|off), filter, empty, full
//   digital:   address, filter, max_reading, min_reading, autogeneration
//              (none|binary|text), autogeneration_interval, line_speed, empty, full
//   analogue:  filter, max_reading, min_reading (volts or hertz, by output),
//              output (analogue|frequency), pull_up (on|off), empty, full
// and `kind` (addressed|digital|analogue) in every profile get writes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/addressed.h"
#include "protocol/block.h"
#include "sensor/install_plan.h"
#include "sensor/sensor_state.h"

namespace vm::cli {

enum class ProfileKind { Addressed, Digital, Analogue };
const char* kind_word(ProfileKind kind);
// The kind of "addressed", "digital" or "analogue"; nothing for another word.
std::optional<ProfileKind> profile_kind_of_word(const std::string& word);
// The profile kind of a sensor that answered (a sensor kind other than NoSensor).
ProfileKind profile_kind(SensorKind kind);

// One key = value, with the line of the file it came from (0: the command line).
struct Entry {
    std::string key;
    std::string value;
    std::size_t line = 0;
};

struct Profile {
    std::optional<ProfileKind> kind;  // absent in pairs given on the command line
    std::vector<Entry> entries;       // every key but kind, each once, in the order read
    const Entry* find(const std::string& key) const;
};

// The outcome of reading: a profile, or one message that names the source,
// the line, the key and what is allowed.
struct ProfileRead {
    std::optional<Profile> profile;
    std::string error;
};

// `source` names the input in messages: a file name, "standard input", "the command line".
ProfileRead read_conf(const std::string& text, const std::string& source);
ProfileRead read_json(const std::string& text, const std::string& source);
// JSON when the first character that is not blank is "{" or "[", conf otherwise.
ProfileRead read_profile(const std::string& text, const std::string& source);
// KEY=VALUE pairs from the command line.
ProfileRead read_pairs(const std::vector<std::string>& pairs);

// The checks that need the sensor's kind: the profile is for that kind, every
// key is one of the kind's, and the values that go together are given
// together and are within what the window's write accepts. Empty when all pass.
std::string check_for_kind(const Profile& profile, ProfileKind kind, const std::string& source);

// The profile with the partners of the keys that go together taken from
// what the sensor holds (`held`, profile_of_status or profile_of_block)
// where the profile leaves them out: the two readings (and an analogue
// sensor's output, in whose units they are), the two points. A key given
// alone thus keeps the sensor's other value.
Profile with_partners(const Profile& given, const Profile& held);

// Drops the keys of `list` ("address,empty,full"); empty when done,
// otherwise the message naming a word that is no key.
std::string exclude_keys(Profile& profile, const std::string& list);

// What a sensor holds, as a profile with every key of its kind. A value
// outside every table (a flags byte the form does not know) leaves its key out.
Profile profile_of_status(const StatusFields& status);
Profile profile_of_block(ProfileKind kind, const ConfigBlock& block2);

// Writing. The identity is what the JSON form adds around the settings.
std::string write_conf(const Profile& profile);
struct SensorIdentity {
    std::string port;
    int speed = 19200;
    std::optional<int> address;   // null for the analogue kind
    std::optional<int> firmware;  // null for the block kinds
};
std::string write_json(const Profile& profile, const SensorIdentity& identity);

// The settings a write sends for a checked profile on the sensor that
// reported `current`: the profile's values merged onto the form the sensor's
// values fill, through the window's own write plan. nullopt (with why) when a
// key left out stands for a sensor value the form cannot hold.
std::optional<AddressedPlan> addressed_write(const Profile& profile, const StatusFields& current, std::string& why);
// The forms those plans are made from, as the window's write reads them.
std::optional<AddressedForm> addressed_form(const Profile& profile, const StatusFields& current, std::string& why);
DigitalForm digital_form(const Profile& profile, const ConfigBlock& block2);
std::optional<DigitalSettings> digital_write(const Profile& profile, const ConfigBlock& block2, std::string& why);
std::optional<AnalogSettings> analog_write(const Profile& profile, const ConfigBlock& block2, std::string& why);

// The forced points of a profile (ForceFull first, then ForceEmpty, as the
// calibration tab's edit mode sends them); none when it gives no points.
std::vector<CalibrationWrite> points_write(const Profile& profile);

// Whether `key` is a key of some kind's profile (kind included).
bool is_profile_key(const std::string& key);

// "Profile keys:" and each kind's keys with what they take, for help.
std::string profile_keys_text();

// Volts as a profile writes them: the fewest decimals (one at least) that
// read back to the same raw value: raw 4095 is "20.0", raw 4000 "19.536".
std::string profile_volts(std::uint16_t raw);

}  // namespace vm::cli
