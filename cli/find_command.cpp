// find: the window's search, and what it found.
// get: the attached sensor's settings and calibration points as a profile.

#include <optional>
#include <string>

#include "cli/commands.h"
#include "cli/profile.h"
#include "cli/session.h"

namespace vm::cli {

namespace {

std::string number_or_dash(const std::optional<int>& v) { return v ? std::to_string(*v) : std::string("-"); }

std::optional<int> address_of(const Attached& a) {
    if (a.kind == SensorKind::BlockAnalog) return std::nullopt;
    return a.address;
}

}  // namespace

int run_find(const Invocation& inv, Io& io) {
    if (!inv.args.empty()) return usage_error(io, "find takes no arguments; --port COMn before it searches one port");
    Session session(inv, io, Access::ReadOnly);
    if (!session.search()) return kNoSensor;
    const Attached a = session.attached();
    // The window's words, then the value.
    io.out << "Датчик: " << kind_text(a.kind) << "\n"
           << "COM порт: " << a.port << "\n"
           << "Скорость COM подключения: " << a.speed << "\n"
           << "Сетевой адрес: " << number_or_dash(address_of(a)) << "\n"
           << "Версия прошивки: " << number_or_dash(a.firmware) << "\n";
    return kDone;
}

int run_get(const Invocation& inv, Io& io) {
    std::string format = "conf";
    std::optional<std::string> exclude;
    for (std::size_t i = 0; i < inv.args.size(); ++i) {
        bool missing = false;
        if (const auto value = option_value(inv.args, i, "--format", missing)) format = *value;
        else if (missing) return usage_error(io, "--format needs a value: conf or json");
        else if (const auto list = option_value(inv.args, i, "--exclude", missing)) exclude = *list;
        else if (missing) return usage_error(io, "--exclude needs a value: KEY,...");
        else return usage_error(io, "get: unexpected '" + inv.args[i] + "'");
    }
    if (format != "conf" && format != "json")
        return usage_error(io, "--format: '" + format + "' is not one of conf, json");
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
        io.out << "# " << kind_word(a.kind) << " sensor on " << a.port << " at " << a.speed << " bit/s"
               << (a.firmware ? ", firmware " + std::to_string(*a.firmware) : std::string()) << "\n"
               << write_conf(*profile);
    }
    return kDone;
}

}  // namespace vm::cli
