/*
 * Looks for a sensor on the serial ports, identifies it and hands the link over to a worker. The
 * search scans the ports, then asks one candidate after another who is there, first with block
 * reads and then with the address probe, and stops at the first that answers or fails. The result
 * of that conversation, kind and identifying reply, goes into the shared state under its lock, and
 * the first status poll must be kept before the link is completed. Port failures come back as
 * values, while an exception from anywhere in the search ends in lose_link.
 */
#include "link/discovery.h"

#include <exception>
#include <mutex>
#include <optional>

#include "link/block_sequences.h"
#include "link/link.h"
#include "link/status_poll.h"
#include "link/worker.h"
#include "platform/diagnostics.h"
#include "protocol/addressed.h"
#include "protocol/block.h"
#include "sensor/line_speeds.h"

namespace vm {

namespace {

void diagnostic(const std::string& line) { diagnostic_line("search: " + line); }

// How one candidate port answered.
struct Candidate {
    // Silent is the default, so an empty Candidate means "try the next port". Failed ends the
    // whole search, and Answered still needs a known kind to make a link.
    enum class Outcome { Silent, Answered, Failed } outcome = Outcome::Silent;
    Bytes reply;  // the identifying reply: the block-0 image, or the address
    SensorKind kind = SensorKind::NoSensor;
};

// Without a block kind the result is NoSensor, which try_ports rejects as an unknown sensor.
SensorKind kind_of_block(const std::optional<BlockKind>& kind) {
    if (!kind) return SensorKind::NoSensor;
    return *kind == BlockKind::Analog ? SensorKind::BlockAnalog : SensorKind::BlockDigital;
}

Candidate failed(const std::string& port, const std::string& step, const PortStatus& s) {
    diagnostic(port + ": " + step + " failed: " + s.detail);
    return {Candidate::Outcome::Failed, {}, SensorKind::NoSensor};
}

// Opens one candidate at the chosen speed on the held port and asks who is
// there: ReadBlock 0, the block promotion for a digital sensor when the
// choice asks for it, and at 19200 the address probe; a probe the choice
// leaves out is not sent.
Candidate ask_port(SensorCore& core, LinkSession& line, const std::string& port, const SearchChoice& choice) {
    const int speed = choice.speed;
    line.set_name(port);
    // An earlier candidate can leave the port open, since the exit for a speed without an address
    // probe does not close it. The new name, speed and open therefore start from a closed port.
    line.close();
    if (const LinkResult<Done> s = line.set_speed(speed); !s)
        return failed(port, "speed " + std::to_string(speed), s.port());
    if (const LinkResult<Done> s = line.open(); !s) return failed(port, "open", s.port());

    if (choice.askBlocks) {
        BlockIo io = line.block_io(
            [&core](std::chrono::milliseconds d) { return core.link.pause(LinkScope::until_shutdown(), d); });
        const Identification id = identify_block_sensor(io);
        if (!id.result.done()) return failed(port, "ReadBlock 0", id.result.port);
        // A non-empty reply settles this port even when its kind is unknown: the address probe is
        // not sent after it.
        if (!id.reply.empty()) {
            const SensorKind kind = kind_of_block(id.kind);
            if (kind == SensorKind::BlockDigital && choice.promote) {
                const BlockResult promoted = promote_block(io);
                // Only a port error in the promotion fails the candidate; with other outcomes the
                // sensor still counts as found.
                if (promoted.outcome == BlockOutcome::PortError) return failed(port, promoted.step, promoted.port);
            }
            return {Candidate::Outcome::Answered, id.reply, kind};
        }
    }
    if (!choice.askAddress || speed != kAddressedLineSpeed) return {};

    const LinkResult<Bytes> address = line.exchange(ProbeAddress(), kProbeReplyLength);
    if (!address) return failed(port, "ProbeAddress", address.port());
    if (!address->empty()) return {Candidate::Outcome::Answered, *address, SensorKind::Addressed};
    line.close();
    return {};
}

// One candidate, with the port held for the whole conversation.
Candidate try_port(SensorCore& core, const std::string& port, const SearchChoice& choice) {
    const LinkResult<Candidate> c = core.link.with_port(
        LinkScope::until_shutdown(), [&](LinkSession& line) { return ask_port(core, line, port, choice); });
    // No candidate came back from the held port, so there is no port error to pass on, only the
    // link's own text.
    if (!c) return failed(port, "the search", {PortErr::None, c.detail()});
    return *c;
}

}  // namespace

void search_for_sensor(SensorCore& core) {
    if (core.link.connected()) return;
    core.events().searching();
    core.st.Set = 0;
    forget_write(core);
    try {
        scan_and_connect(core);
    } catch (const std::exception& e) {
        diagnostic(std::string("the search failed: ") + e.what());
        lose_link(core);
    }
}

void scan_and_connect(SensorCore& core) {
    const PortScan scan = scan_ports(core.port_probe ? core.port_probe : PortProbe(probe_serial_port));
    if (scan.opened.empty()) {
        diagnostic("no serial port could be opened" +
                   (scan.denied.empty() ? std::string() : "; no permission for " + std::to_string(scan.denied.size())) +
                   (scan.busy.empty() ? std::string() : "; held elsewhere: " + std::to_string(scan.busy.size())));
        core.events().no_port_found(scan);
        return;
    }
    try_ports(core, scan.opened);
}

void try_ports(SensorCore& core, const std::vector<std::string>& ports) {
    {
        // Cleared before the choice is asked for, so a search that ends early leaves no kind from
        // an earlier link.
        std::lock_guard<std::mutex> g(core.st.lock);
        core.st.sensorKind = SensorKind::NoSensor;
    }
    const std::optional<SearchChoice> choice = core.inputs().search_choice(kAddressedLineSpeed);
    if (!choice) return;  // nobody left to ask: the program is ending
    // A chosen port replaces the scanned list, even when the scan could not open that port.
    const std::vector<std::string> candidates =
        choice->port.empty() ? ports : std::vector<std::string>{choice->port};

    for (const std::string& port : candidates) {
        const Candidate c = try_port(core, port, *choice);
        // With ports A, B and C, a silent A leads on to B; if B fails or is not a known sensor, C
        // is not tried.
        if (c.outcome == Candidate::Outcome::Silent) continue;
        if (c.outcome == Candidate::Outcome::Failed || c.kind == SensorKind::NoSensor) {
            if (c.outcome == Candidate::Outcome::Answered)
                diagnostic(port + ": not a known sensor: " + hex_spaced(c.reply));
            lose_link(core);
            return;
        }
        {
            std::lock_guard<std::mutex> g(core.st.lock);
            core.st.sensorKind = c.kind;
            core.st.message_Adr = c.reply;
        }
        core.events().sensor_found(c.kind, port);
        // A poll that ends otherwise stops here, before the version request and the worker.
        if (poll_status(core, LinkScope::until_shutdown()) != PollEnd::Kept) return;
        complete_link(core, c.reply);
        return;
    }
    diagnostic("no sensor answered");
    lose_link(core);
}

void complete_link(SensorCore& core, const Bytes& answer) {
    if (core.st.kind() == SensorKind::Addressed) {
        // An empty answer falls back to address 0.
        const std::uint8_t address = answer.empty() ? 0 : answer[0];
        const LinkResult<Bytes> asked =
            core.link.exchange(LinkScope::until_shutdown(), ReadVersion(address), kVersionReplyLength);
        if (!asked) {
            diagnostic("ReadVersion: serial error: " + asked.detail());
            lose_link(core);
            return;
        }
        const Bytes& reply = *asked;
        const VersionReply version = parse_version_reply(reply);
        if (version.check == ReplyCheck::TooShort) {
            diagnostic("ReadVersion: reply too short: " + hex_spaced(reply));
            lose_link(core);
            return;
        }
        // Unlike a short reply, a wrong checksum does not go through lose_link: the port is closed
        // and the end of the search is told.
        if (version.check == ReplyCheck::Mismatch) {
            diagnostic("ReadVersion: checksum at byte 9 does not match, not connected: " + hex_spaced(reply));
            core.link.close_port();
            core.events().search_ended();
            return;
        }
        // The lock lasts only to the end of this branch, so linked and start_worker run without
        // it.
        std::lock_guard<std::mutex> g(core.st.lock);
        core.st.firmware = version.firmware;
    }
    core.events().linked();
    start_worker(core);
}

std::vector<std::string> refresh_port_list(SensorCore& core) {
    if (core.link.restoring()) return {};
    // Closed between exchanges; a linked worker's next exchange then fails
    // and ends the link. The scan runs before anyone can open it again.
    const LinkResult<std::vector<std::string>> found =
        core.link.with_port(LinkScope::until_shutdown(), [](LinkSession& line) {
            line.close();
            return serial_ports();
        });
    // A failed scan looks the same as one that found nothing: both give the single kNoPorts entry.
    std::vector<std::string> list = found ? *found : std::vector<std::string>{};
    if (list.empty()) list.push_back(kNoPorts);
    core.events().port_list(list);
    return list;
}

}  // namespace vm
