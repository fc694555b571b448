// ports: every port that exists and whether a search could take it now, with
// the window's remedy (sensor/port_remedy.h) for a port that another program
// holds or that the user may not open.

#include <vector>

#include "cli/commands.h"
#include "platform/diagnostics.h"
#include "platform/port_state.h"
#include "platform/serial_port.h"
#include "sensor/port_remedy.h"

namespace vm::cli {

namespace {

constexpr int kLastPortNumber = 256;
constexpr const char* kIndent = "        ";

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

// The remedy's paragraphs, one line each.
std::vector<std::string> paragraphs(const std::string& text) {
    std::vector<std::string> lines;
    std::string::size_type from = 0;
    for (std::string::size_type at; (at = text.find("\n\n", from)) != std::string::npos; from = at + 2)
        lines.push_back(text.substr(from, at - from));
    lines.push_back(text.substr(from));
    return lines;
}

// What the window tells the user to do about the port, one line of text per line.
std::vector<std::string> remedy(const PortCheck& p) {
    if (p.use == PortUse::Held) return paragraphs(ports_held_text({p.name}));
    if (p.use == PortUse::Refused) return paragraphs(ports_refused_text({p.name}));
    return {};
}

std::string padded(std::string text, std::size_t width) {
    if (text.size() < width) text.resize(width, ' ');
    return text;
}

void print(Io& io, const PortCheck& p) {
    std::string line = padded(p.name, 8) + padded(p.device.empty() ? "-" : p.device, 16) + " " + word_of(p.use);
    if (!p.holder.empty()) line += " " + p.holder;
    io.out << line << "\n";
    for (const std::string& text : remedy(p)) io.out << kIndent << text << "\n";
}

}  // namespace

int run_ports(const Invocation& inv, Io& io) {
    if (!inv.args.empty()) return usage_error(io, "ports takes no arguments; --port COMn before it checks one port");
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
        print(io, p);
    }
    const int free_ports = counts[static_cast<int>(PortUse::Free)];
    const int held = counts[static_cast<int>(PortUse::Held)];
    const int refused = counts[static_cast<int>(PortUse::Refused)];
    diagnostic_line("ports: " + std::to_string(names.size()) + " tried: " + std::to_string(free_ports) + " free, " +
                    std::to_string(held) + " held, " + std::to_string(refused) + " refused");
    if (free_ports + held + refused == 0 && !inv.port) io.err << "velmora-cli: Нет доступных COM портов\n";
    return free_ports > 0 ? kDone : kNoSensor;
}

}  // namespace vm::cli
