// ports: every port that exists and whether a search could take it now; for
// a port that another program holds or that the user may not open, what to
// do about it on standard error.

#include <vector>

#include <nlohmann/json.hpp>

#include "cli/commands.h"
#include "cli/session.h"
#include "platform/diagnostics.h"
#include "platform/port_state.h"
#include "platform/serial_port.h"

namespace vm::cli {

namespace {

constexpr int kLastPortNumber = 256;

// The state's word in the listing: ASCII, for scripts as well as people.
const char* word_of(PortUse use) {
    switch (use) {
        case PortUse::Free: return "free";
        case PortUse::Held: return "held";
        case PortUse::Refused: return "refused";
        case PortUse::Absent: break;
    }
    return "absent";
}

std::string padded(std::string text, std::size_t width) {
    if (text.size() < width) text.resize(width, ' ');
    return text;
}

// The port's line on standard output; what to do about it, on standard error.
void print(Io& io, const PortCheck& p, bool json) {
    if (json) {
        nlohmann::ordered_json o;
        o["port"] = p.name;
        o["device"] = p.device.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(p.device);
        o["state"] = word_of(p.use);
        o["holder"] = p.holder.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(p.holder);
        io.out << o.dump() << "\n";
    } else {
        std::string line = padded(p.name, 8) + padded(p.device.empty() ? "-" : p.device, 16) + " " + word_of(p.use);
        if (!p.holder.empty()) line += " " + p.holder;
        io.out << line << "\n";
    }
    io.out.flush();
    if (const std::string advice = port_advice(p); !advice.empty()) notes(io) << p.name << ": " << advice << "\n";
}

}  // namespace

int run_ports(const Invocation& inv, Io& io) {
    const std::string format = inv.option("--format") ? *inv.option("--format") : "text";
    if (format != "text" && format != "json")
        return usage_error(io, "ports: --format '" + format + "' is not one of text, json");
    std::vector<std::string> names;
    if (inv.port) {
        names.push_back(*inv.port);
    } else {
        for (int n = 1; n <= kLastPortNumber; ++n) names.push_back("COM" + std::to_string(n));
    }
    int counts[4] = {};
    for (const std::string& name : names) {
        const PortCheck p = check_port(name);
        ++counts[static_cast<int>(p.use)];
        // Listing every port: only those that exist. One port asked for: whatever it is.
        if (p.use == PortUse::Absent && !inv.port) continue;
        if (p.use != PortUse::Free) diagnostic_line("ports: " + name + ": " + word_of(p.use) + ": " + p.detail);
        print(io, p, format == "json");
    }
    const int free_ports = counts[static_cast<int>(PortUse::Free)];
    const int held = counts[static_cast<int>(PortUse::Held)];
    const int refused = counts[static_cast<int>(PortUse::Refused)];
    diagnostic_line("ports: " + std::to_string(names.size()) + " tried: " + std::to_string(free_ports) + " free, " +
                    std::to_string(held) + " held, " + std::to_string(refused) + " refused");
    if (free_ports + held + refused == 0 && !inv.port)
        io.err << "velmora-cli: no serial port exists; plug in the adapter, or see the port map (--help)\n";
    return free_ports > 0 ? kDone : kNoSensor;
}

}  // namespace vm::cli
