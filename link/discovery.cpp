#include "link/discovery.h"

#include <exception>
#include <optional>

#include "app/left_panel.h"
#include "app/status.h"
#include "link/block_sequences.h"
#include "link/status_poll.h"
#include "link/link.h"
#include "link/worker.h"
#include "platform/diagnostics.h"
#include "platform/serial_port.h"
#include "protocol/addressed.h"
#include "protocol/block.h"
#include "service/service_view.h"
#include "settings/settings_form.h"
#include "settings/settings_tab.h"

namespace vm {

namespace {

constexpr int kLastPortNumber = 256;
constexpr int kProbeSpeed = 19200;  // an addressed sensor is probed only at this speed

void diagnostic(const std::string& line) { diagnostic_line("search: " + line); }

// What a search takes from the window: the chosen port and the speed.
struct SearchChoice {
    std::string valueCOM;
    int speed = kProbeSpeed;
};

SearchChoice read_choice(App& app) {
    return app.read_ui([](Tcl& tcl) {
        return SearchChoice{chosen_search_port(tcl), chosen_line_speed(tcl, kProbeSpeed)};
    });
}

// How one candidate port answered.
struct Candidate {
    enum class Outcome { Silent, Answered, Failed } outcome = Outcome::Silent;
    Bytes reply;  // the identifying reply: the block-0 image, or the address
    SensorKind kind = SensorKind::NoSensor;
};

SensorKind kind_of_block(const std::optional<BlockKind>& kind) {
    if (!kind) return SensorKind::NoSensor;
    return *kind == BlockKind::Analog ? SensorKind::BlockAnalog : SensorKind::BlockDigital;
}

Candidate failed(const std::string& port, const std::string& step, const PortStatus& s) {
    diagnostic(port + ": " + step + " failed: " + s.detail);
    return {Candidate::Outcome::Failed, {}, SensorKind::NoSensor};
}

// Opens one candidate at `speed` on the held port and asks who is there:
// ReadBlock 0, the block promotion for a digital sensor, and at 19200 the
// address probe.
Candidate ask_port(App& app, LinkSession& line, const std::string& port, int speed) {
    line.set_name(port);
    line.close();
    if (const LinkResult<Done> s = line.set_speed(speed); !s)
        return failed(port, "speed " + std::to_string(speed), s.port());
    if (const LinkResult<Done> s = line.open(); !s) return failed(port, "open", s.port());

    BlockIo io = line.block_io(
        [&app](std::chrono::milliseconds d) { return app.link.pause(LinkScope::until_shutdown(), d); });
    const Identification id = identify_block_sensor(io);
    if (!id.result.done()) return failed(port, "ReadBlock 0", id.result.port);
    if (!id.reply.empty()) {
        const SensorKind kind = kind_of_block(id.kind);
        if (kind == SensorKind::BlockDigital) {
            const BlockResult promoted = promote_block(io);
            if (promoted.outcome == BlockOutcome::PortError) return failed(port, promoted.step, promoted.port);
        }
        return {Candidate::Outcome::Answered, id.reply, kind};
    }
    if (speed != kProbeSpeed) return {};

    const LinkResult<Bytes> address = line.exchange(ProbeAddress(), kProbeReplyLength);
    if (!address) return failed(port, "ProbeAddress", address.port());
    if (!address->empty()) return {Candidate::Outcome::Answered, *address, SensorKind::Addressed};
    line.close();
    return {};
}

// One candidate, with the port held for the whole conversation.
Candidate try_port(App& app, const std::string& port, int speed) {
    const LinkResult<Candidate> c = app.link.with_port(
        LinkScope::until_shutdown(), [&](LinkSession& line) { return ask_port(app, line, port, speed); });
    if (!c) return failed(port, "the search", {PortErr::None, c.detail()});
    return *c;
}

}  // namespace

std::vector<std::string> candidate_port_names() {
    std::vector<std::string> names;
    for (int k = 1; k <= kLastPortNumber; ++k) names.push_back("COM" + std::to_string(k));
    return names;
}

PortStatus probe_serial_port(const std::string& name) {
    SerialPort port;
    port.set_name(name);
    const PortStatus opened = port.open();
    port.close();
    return opened;
}

PortScan scan_ports(const PortProbe& probe) {
    PortScan scan;
    for (const std::string& name : candidate_port_names()) {
        const PortStatus s = probe(name);
        if (s.ok())
            scan.opened.push_back(name);
        else if (s.code == PortErr::Denied)
            scan.denied.push_back(name);
        else if (s.code == PortErr::Busy)
            scan.busy.push_back(name);
    }
    return scan;
}

std::vector<std::string> serial_ports() { return scan_ports(probe_serial_port).opened; }

std::string no_port_message(const PortScan& scan) {
    auto names = [](const std::vector<std::string>& list) {
        std::string out;
        for (const std::string& n : list) out += (out.empty() ? "" : ", ") + n;
        return out;
    };
    std::string text;
    if (!scan.denied.empty())
        text += std::string(scan.denied.size() == 1 ? "Нет прав на открытие порта " : "Нет прав на открытие портов ") +
                names(scan.denied) +
                ". Добавьте пользователя в группу dialout командой\n\nsudo adduser $USER dialout\n\n"
                "и войдите в систему заново.";
    if (!scan.busy.empty())
        text += std::string(text.empty() ? "" : "\n\n") +
                (scan.busy.size() == 1 ? "Порт " + names(scan.busy) + " занят другой программой."
                                       : "Порты " + names(scan.busy) + " заняты другой программой.") +
                " Закройте её и повторите поиск.";
    return text;
}

void FindCom(App& app) {
    // The find button does nothing while a restore holds the port; the
    // restore's own closing search comes from its thread.
    if (app.link.restoring() && app.ui->on_ui_thread()) return;
    if (app.link.connected()) return;
    set_find_button_greyed(app);
    app.st.Set = 0;
    try {
        com(app);
    } catch (const UiClosed&) {
        throw;
    } catch (const std::exception& e) {
        diagnostic(std::string("the search failed: ") + e.what());
        Nondata(app);
    }
}

void com(App& app) {
    const PortScan scan = scan_ports(app.port_probe ? app.port_probe : PortProbe(probe_serial_port));
    if (scan.opened.empty()) {
        diagnostic("no serial port could be opened" +
                   (scan.denied.empty() ? std::string() : "; no permission for " + std::to_string(scan.denied.size())) +
                   (scan.busy.empty() ? std::string() : "; held elsewhere: " + std::to_string(scan.busy.size())));
        set_find_button_idle(app);
        infwin(app, Indicator::NoPorts);
        // Why, when the reason is one the user can remedy.
        const std::string message = no_port_message(scan);
        if (!message.empty())
            app.on_ui([message](Tcl& tcl) {
                tcl.run({"tk_messageBox", "-type", "ok", "-icon", "error", "-title", kNoPortTitle, "-message",
                         message, "-parent", "."});
            });
        return;
    }
    firstConnect(app, scan.opened);
}

void firstConnect(App& app, const std::vector<std::string>& ports) {
    {
        std::lock_guard<std::mutex> g(app.st.lock);
        app.st.sensorKind = SensorKind::NoSensor;
    }
    const SearchChoice choice = read_choice(app);
    const std::vector<std::string> candidates =
        choice.valueCOM.empty() ? ports : std::vector<std::string>{choice.valueCOM};

    for (const std::string& port : candidates) {
        const Candidate c = try_port(app, port, choice.speed);
        if (c.outcome == Candidate::Outcome::Silent) continue;
        if (c.outcome == Candidate::Outcome::Failed || c.kind == SensorKind::NoSensor) {
            if (c.outcome == Candidate::Outcome::Answered)
                diagnostic(port + ": not a known sensor: " + hex_spaced(c.reply));
            Nondata(app);
            return;
        }
        {
            std::lock_guard<std::mutex> g(app.st.lock);
            app.st.sensorKind = c.kind;
            app.st.message_Adr = c.reply;
        }
        changeintrf(app);
        show_port_name(app, port);
        if (poll_status(app, LinkScope::until_shutdown()) != PollEnd::Kept) return;
        firmwarepac(app, c.reply);
        return;
    }
    diagnostic("no sensor answered");
    Nondata(app);
}

void firmwarepac(App& app, const Bytes& answer) {
    if (app.st.kind() == SensorKind::Addressed) {
        const std::uint8_t address = answer.empty() ? 0 : answer[0];
        const LinkResult<Bytes> asked =
            app.link.exchange(LinkScope::until_shutdown(), ReadVersion(address), kVersionReplyLength);
        if (!asked) {
            diagnostic("ReadVersion: serial error: " + asked.detail());
            Nondata(app);
            return;
        }
        const Bytes& reply = *asked;
        const VersionReply version = parse_version_reply(reply);
        if (version.check == ReplyCheck::TooShort) {
            diagnostic("ReadVersion: reply too short: " + hex_spaced(reply));
            Nondata(app);
            return;
        }
        if (version.check == ReplyCheck::Mismatch) {
            diagnostic("ReadVersion: checksum at byte 9 does not match, not connected: " + hex_spaced(reply));
            app.link.close_port();
            set_find_button_idle(app);
            return;
        }
        std::lock_guard<std::mutex> g(app.st.lock);
        app.st.firmware = version.firmware;
    }
    infwin(app, Indicator::Connected);
    start_worker(app);
}

std::vector<std::string> LisCOM(App& app) {
    if (app.link.restoring()) return {};
    // Closed between exchanges; a linked worker's next exchange then fails
    // and ends the link. The scan runs before anyone can open it again.
    const LinkResult<std::vector<std::string>> found =
        app.link.with_port(LinkScope::until_shutdown(), [](LinkSession& line) {
            line.close();
            return serial_ports();
        });
    std::vector<std::string> list = found ? *found : std::vector<std::string>{};
    if (list.empty()) list.push_back(kNoPorts);
    set_port_choices(app, list);
    return list;
}

void changeCom(App& app, const std::string& selection) {
    app.on_ui([selection](Tcl& tcl) { choose_search_port(tcl, selection); });
}

void changeCom(App& app) {
    // Without the Service tab's list there is nothing to choose from.
    if (const std::optional<std::string> selection = chosen_port(app)) changeCom(app, *selection);
}

void register_link(App& app) {
    app.task_table[Task::Status] = [&app](const LinkScope& scope) { status(app, scope); };
    Tcl& tcl = *app.tcl;
    tcl.create_command("::vm::FindCom", [&app](const std::vector<std::string>&) { FindCom(app); });
}

}  // namespace vm
