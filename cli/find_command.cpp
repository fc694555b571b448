// find: the window's search, and what it found.
// get: the attached sensor's settings and calibration points as a profile.

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/commands.h"
#include "cli/profile.h"
#include "cli/session.h"
#include "sensor/line_speeds.h"

namespace vm::cli {

namespace {

std::string number_or_dash(const std::optional<int>& v) { return v ? std::to_string(*v) : std::string("-"); }

// An analogue sensor gives no address, whatever a.address holds, so the text line shows
// "address=-" and the JSON object shows null. run_get passes the same answer on to write_json.
std::optional<int> address_of(const Attached& a) {
    if (a.kind == SensorKind::BlockAnalog) return std::nullopt;
    return a.address;
}

// The sensor as one line: "COM5 addressed speed=19200 address=7 firmware=195",
// or the same as one JSON object.
std::string sensor_line(const Attached& a, bool json) {
    if (json) {
        // Members keep the order they are added in. A missing address or firmware is written as
        // null, so a script finds the same five keys for each sensor.
        nlohmann::ordered_json o;
        o["port"] = a.port;
        o["kind"] = kind_word(a.kind);
        o["speed"] = a.speed;
        const std::optional<int> address = address_of(a);
        o["address"] = address ? nlohmann::ordered_json(*address) : nlohmann::ordered_json(nullptr);
        o["firmware"] = a.firmware ? nlohmann::ordered_json(*a.firmware) : nlohmann::ordered_json(nullptr);
        return o.dump() + "\n";
    }
    return a.port + " " + kind_word(a.kind) + " speed=" + std::to_string(a.speed) +
           " address=" + number_or_dash(address_of(a)) + " firmware=" + number_or_dash(a.firmware) + "\n";
}

}  // namespace

// Without --all one session searches and its own messages reach the user. With --all each port
// gets a session of its own, and the exit code is kDone as soon as one of them has found a sensor.
int run_find(const Invocation& inv, Io& io) {
    const std::string format = inv.option("--format") ? *inv.option("--format") : "text";
    if (format != "text" && format != "json")
        return usage_error(io, "find: --format '" + format + "' is not one of text, json");
    const bool json = format == "json";
    if (!inv.flag("--all")) {
        Session session(inv, io, Access::ReadOnly);
        if (!session.search()) return kNoSensor;
        io.out << sensor_line(session.attached(), json);
        return kDone;
    }
    // Every port on its own search, so that each sensor is found, not only the first.
    const std::vector<std::string> ports = inv.port ? std::vector<std::string>{*inv.port} : existing_ports();
    int found = 0;
    for (const std::string& port : ports) {
        // Stops before the next port is opened. Sensors printed before the interruption still
        // count, so the result can be kDone.
        if (Session::interrupted()) break;
        // The copy keeps the other options, such as the speed, and replaces only the port, which
        // limits this session to one port.
        Invocation one = inv;
        one.port = port;
        // A port without a sensor is no error here: the session's message is kept back.
        std::ostringstream kept;
        Io quiet{io.out, kept, io.settings, true};
        Session session(one, quiet, Access::ReadOnly);
        if (session.search()) {
            io.out << sensor_line(session.attached(), json);
            io.out.flush();
            ++found;
        } else if (const std::optional<std::string> trouble = port_trouble(port)) {
            // Goes through the caller's io and not through quiet, whose error text is dropped with
            // kept at the end of the round.
            notes(io) << *trouble;  // held or refused: said, not searched
        }
    }
    // After an interruption the ports were not all tried, so the advice is left out; the result is
    // still kNoSensor.
    if (found == 0 && !Session::interrupted()) {
        io.err << "velmora-cli: no sensor answered on " << (inv.port ? *inv.port : std::string("any port")) << " at "
               << inv.speed.value_or(kAddressedLineSpeed)
               << " bit/s; check the sensor's power and wiring, or try another --speed\n";
    }
    return found > 0 ? kDone : kNoSensor;
}

int run_get(const Invocation& inv, Io& io) {
    const std::string format = inv.option("--format") ? *inv.option("--format") : "conf";
    std::optional<std::string> exclude;
    if (const std::string* list = inv.option("--exclude")) exclude = *list;
    if (format != "conf" && format != "json")
        return usage_error(io, "--format: '" + format + "' is not one of conf, json");
    // Tried on an empty profile before the session starts, so a misspelt key ends as a usage error
    // without a search. The verdict is the same as for the real profile, because exclude_keys
    // tests names against the key table and not against the entries present.
    if (exclude) {
        Profile none;
        if (const std::string bad = exclude_keys(none, *exclude); !bad.empty()) return usage_error(io, bad);
    }

    Session session(inv, io, Access::ReadOnly);
    if (!session.search()) return kNoSensor;
    const Attached a = session.attached();
    std::optional<Profile> profile = profile_of(a);
    if (profile && exclude) exclude_keys(*profile, *exclude);  // checked above
    if (!profile) {
        io.err << "velmora-cli: the sensor's first reply did not report its settings\n";
        return kNoSensor;
    }
    if (format == "json") {
        io.out << write_json(*profile, SensorIdentity{a.port, a.speed, address_of(a), a.firmware});
    } else {
        // The leading # makes this line a comment to read_conf, so the whole output can be read
        // back as a profile.
        io.out << "# " << kind_word(a.kind) << " sensor on " << a.port << " at " << a.speed << " bit/s"
               << (a.firmware ? ", firmware " + std::to_string(*a.firmware) : std::string()) << "\n"
               << write_conf(*profile);
    }
    return kDone;
}

}  // namespace vm::cli
