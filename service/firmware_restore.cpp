#include "service/firmware_restore.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "app/left_panel.h"
#include "app/status.h"
#include "app/sensor_window.h"
#include "link/discovery.h"
#include "link/status_poll.h"
#include "platform/diagnostics.h"
#include "service/service_names.h"
#include "service/service_tab.h"

namespace vm {

namespace {

void diagnostic(const std::string& line) { diagnostic_line("restore: " + line); }

bool ending(const App& app) { return app.link.shutting_down() || app.ui->closed(); }

// What one restore has done, for its failure handler.
struct RestoreRun {
    // The link number taken when the restore made a link for its closing poll.
    std::optional<std::uint64_t> own_link;
    // The port failure that ended the restore, naming the step; empty while none has.
    std::string failure;

    // True for a step that went through; otherwise notes the port failure
    // (a link ended by shutdown is no failure) and returns false.
    template <class T>
    bool went(const std::string& step, const LinkResult<T>& r) {
        if (r) return true;
        if (!r.ended()) failure = step + ": " + r.detail();
        return false;
    }
};

const LinkScope kRestore = LinkScope::until_shutdown();

void set_timeout(App& app, std::chrono::milliseconds t) {
    app.link.with_port(kRestore, [t](LinkSession& line) {
        line.set_timeout(t);
        return Done{};
    });
}

void show_progress(App& app, double value) { show_level_bar(app, value); }

bool open_port(App& app, RestoreRun& run) {
    return run.went("opening " + app.link.port().name(),
                    app.link.with_port(kRestore, [](LinkSession& line) { return line.open(); }));
}

// One sync byte and the bootloader's answer (empty: none in time).
bool send_sync(App& app, RestoreRun& run, Bytes& answer) {
    std::string step = "sync byte";
    const LinkResult<Bytes> r = app.link.with_port(kRestore, [&](LinkSession& line) -> LinkResult<Bytes> {
        if (ending(app)) return LinkError::Ended;  // shutdown may have closed the port
        if (const LinkResult<Done> sent = line.send_keeping_input(Bytes{kBootSync}); !sent)
            return sent.failure<Bytes>();
        step = "answer to the sync byte";
        return line.receive(1);
    });
    if (!run.went(step, r)) return false;
    answer = *r;
    return true;
}

// Sends the sync byte until the bootloader answers 0x79; there is no limit
// while the user reconnects the sensor. False when the program ends first
// or the port fails.
bool synchronise(App& app, RestoreRun& run) {
    set_timeout(app, kSyncTimeout);
    while (!ending(app)) {
        Bytes answer;
        if (!send_sync(app, run, answer)) return false;
        if (answer.empty()) continue;
        if (answer[0] == kBootAck) return true;
        if (answer[0] == kBootNack) {
            diagnostic("the bootloader refused the sync byte (1F)");
            infwin(app, Indicator::InvalidParameter);
            if (!app.link.pause(kRestore, kNackPause)) return false;
            infwin(app, Indicator::ReconnectDevice);
        }
    }
    return false;
}

bool prepare_transfer(App& app, RestoreRun& run) {
    infwin(app, Indicator::Wait);
    std::string step = "discarding input";
    const LinkResult<Done> r = app.link.with_port(kRestore, [&](LinkSession& line) {
        line.set_timeout(kRecordTimeout);
        if (const LinkResult<Done> dropped = line.drop_input(); !dropped) return dropped;
        step = "draining output";
        return line.drain();
    });
    return run.went(step, r);
}

// The records with the progress on the level bar; false when the program
// ends first or the port fails.
bool transfer(App& app, RestoreRun& run, const std::vector<Bytes>& records) {
    TransferHooks hooks;
    hooks.go_on = [&app] { return !ending(app); };
    hooks.progress = [&app](std::size_t sent, std::size_t total) {
        show_progress(app, static_cast<double>(sent) * 100.0 / static_cast<double>(total));
    };
    const TransferResult r = transfer_records(app.link, kRestore, records, hooks);
    const std::string which = "record " + std::to_string(r.sent + (r.end == TransferResult::End::PortError ? 1 : 0)) +
                              " of " + std::to_string(records.size());
    switch (r.end) {
        case TransferResult::End::Acknowledged:
            diagnostic("all " + std::to_string(records.size()) + " records acknowledged");
            return true;
        case TransferResult::End::Refused:
            diagnostic(which + " refused: expected 79, received " +
                       (r.answer.empty() ? std::string("nothing within the time-out") : hex_spaced(r.answer)));
            return true;
        case TransferResult::End::Stopped:
            return false;
        case TransferResult::End::PortError:
            break;
    }
    run.failure = which + ": " + r.port.detail;
    return false;
}

// After the transfer, complete or refused: one status poll of the restored
// sensor, then the device search that connects it.
void reconnect(App& app, RestoreRun& run) {
    app.st.Set = 0;
    {
        std::lock_guard<std::mutex> g(app.st.lock);
        app.st.sensorKind = SensorKind::Addressed;
    }
    // A new link number, so no worker of an earlier link takes this one for its own.
    run.own_link = app.link.make();
    poll_status(app.core, kRestore);
    if (ending(app)) return;
    app.link.close_port();
    app.link.take_down();
    FindCom(app);
}

// State 9 and the usual time-out; the port is left as it is. A link made
// for the closing poll is taken down, or the find button and the restore
// would stay refused with no worker to take it down.
void on_failure(App& app, const std::string& what, const RestoreRun& run) {
    diagnostic("failed: " + what);
    set_timeout(app, kRecordTimeout);
    if (run.own_link) app.link.take_down_if_current(*run.own_link);
    infwin(app, Indicator::Error);
}

// The image of this restore: the one built in, or else the technician's choice.
std::optional<FirmwareImage> restore_image(App& app, const std::string& port) {
    if (app.built_in_firmware) return app.built_in_firmware;
    if (!app.choose_firmware) return std::nullopt;
    return app.choose_firmware(port);
}

// Starts the thread for a restore that already holds the link (begin_restore).
void start_firmware_thread(App& app, FirmwareImage image) {
    app.link.thread_started();
    try {
        std::thread([&app, image = std::move(image)] {
            fwrun(app, image);
            app.link.end_restore();
            app.link.thread_ended();
        }).detach();
    } catch (const std::system_error& e) {
        app.link.end_restore();
        app.link.thread_ended();
        diagnostic(std::string("the firmware thread could not start: ") + e.what());
        infwin(app, Indicator::Error);
    }
}

}  // namespace

TransferResult transfer_records(Link& link, const LinkScope& scope, const std::vector<Bytes>& records,
                                const TransferHooks& hooks) {
    TransferResult r;
    for (const Bytes& record : records) {
        if (hooks.go_on && !hooks.go_on()) {
            r.end = TransferResult::End::Stopped;
            return r;
        }
        const LinkResult<Bytes> answer =
            link.with_port(scope, [&](LinkSession& line) { return line.exchange_keeping_input(record, 1); });
        if (answer.ended()) {
            r.end = TransferResult::End::Stopped;
            return r;
        }
        if (!answer) {
            r.port = answer.port();
            r.end = TransferResult::End::PortError;
            return r;
        }
        r.answer = *answer;
        ++r.sent;
        // The bar counts a refused record too: progress comes before the test.
        if (hooks.progress) hooks.progress(r.sent, records.size());
        if (r.answer.size() != 1 || r.answer[0] != kBootAck) {
            r.end = TransferResult::End::Refused;
            return r;
        }
    }
    r.end = TransferResult::End::Acknowledged;
    return r;
}

void fwrun(App& app, const FirmwareImage& image) {
    RestoreRun run;
    const std::vector<Bytes> records = frame_firmware_records(image);
    try {
        if (open_port(app, run) && synchronise(app, run) && prepare_transfer(app, run) &&
            transfer(app, run, records)) {
            reconnect(app, run);
            return;
        }
        if (!run.failure.empty()) on_failure(app, run.failure, run);
    } catch (const UiClosed&) {
        // The window is gone: the thread ends without touching Tk.
    } catch (const std::exception& e) {
        // What the window threw (a link outcome comes back as a value).
        try {
            on_failure(app, e.what(), run);
        } catch (const UiClosed&) {
        }
    }
}
void passok(App& app) {
    if (app.link.restoring()) return;
    Tcl& tcl = *app.tcl;
    const std::string port = tcl.get_var(service::comFWUP);
    if (port.empty() || port == kNoPorts) {
        infwin(app, Indicator::NoPorts);
        return;
    }
    if (app.link.connected()) {
        infwin(app, Indicator::DisconnectDevice);
        return;
    }
    app.link.with_port(kRestore, [&port](LinkSession& line) {
        line.close();
        line.set_name(port);
        return Done{};
    });
    if (!app.settings.restore_password.matches(tcl.run({kPasswordEntry, "get"}))) {
        infwin(app, Indicator::WrongPassword);
        return;
    }
    // From here until the thread ends or the choice gives nothing, the
    // restore holds the link: a search, a refresh or a second restore wait
    // for nothing.
    if (!app.link.begin_restore()) return;
    std::optional<FirmwareImage> image = restore_image(app, port);
    if (!image || !main_window_exists() || ending(app)) {
        diagnostic(image ? "the window closed before the restore began" : "no image chosen; nothing was sent");
        app.link.end_restore();
        return;
    }
    diagnostic("image " + firmware_checksum(*image) + " for " + port);
    infwin(app, Indicator::ReconnectDevice);
    start_firmware_thread(app, std::move(*image));
}

}  // namespace vm
