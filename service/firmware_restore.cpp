#include "service/firmware_restore.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include "app/left_panel.h"
#include "app/status.h"
#include "link/discovery.h"
#include "link/status_poll.h"
#include "platform/diagnostics.h"
#include "service/firmware_records.h"
#include "service/service_names.h"
#include "service/service_tab.h"

namespace vm {

namespace {

void diagnostic(const std::string& line) { diagnostic_line("restore: " + line); }

// A port failure of the restore; what() names the step.
struct RestoreFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

void fail_on(const PortStatus& s, const std::string& step) {
    if (!s) throw RestoreFailure(step + ": " + s.detail);
}

bool ending(const App& app) { return app.st.stopping || app.ui->closed(); }

// Pauses up to d; false when the program ends first.
bool pause_unless_ending(App& app, std::chrono::milliseconds d) {
    std::unique_lock<std::mutex> g(app.st.lock);
    return !app.st.wake.wait_for(g, d, [&] { return app.st.stopping.load(); });
}

void set_timeout(App& app, std::chrono::milliseconds t) {
    std::lock_guard<std::recursive_mutex> turn(app.st.portTurn);
    app.st.ser->set_timeout(t);
}

void show_progress(App& app, double value) { show_level_bar(app, value); }

// What one restore has done to the shared state, for its failure handler.
struct RestoreRun {
    // The link number taken when the restore set Connect for its closing poll.
    std::optional<std::uint64_t> own_link;
};

void open_port(App& app) {
    std::lock_guard<std::recursive_mutex> turn(app.st.portTurn);
    fail_on(app.st.ser->open(), "opening " + app.st.ser->name());
}

// Sends the sync byte until the bootloader answers 0x79; there is no limit
// while the user reconnects the sensor. False when the program ends first.
bool synchronise(App& app) {
    set_timeout(app, kSyncTimeout);
    const Bytes sync{kBootSync};
    while (!ending(app)) {
        Bytes answer;
        {
            std::lock_guard<std::recursive_mutex> turn(app.st.portTurn);
            if (ending(app)) return false;  // shutdown may have closed the port
            fail_on(app.st.ser->write(sync), "sync byte");
            fail_on(app.st.ser->read(1, answer), "answer to the sync byte");
        }
        if (answer.empty()) continue;
        if (answer[0] == kBootAck) return true;
        if (answer[0] == kBootNack) {
            diagnostic("the bootloader refused the sync byte (1F)");
            infwin(app, Indicator::InvalidParameter);
            if (!pause_unless_ending(app, kNackPause)) return false;
            infwin(app, Indicator::ReconnectDevice);
        }
    }
    return false;
}

void prepare_transfer(App& app) {
    infwin(app, Indicator::Wait);
    std::lock_guard<std::recursive_mutex> turn(app.st.portTurn);
    app.st.ser->set_timeout(kRecordTimeout);
    fail_on(app.st.ser->discard_input(), "discarding input");
    fail_on(app.st.ser->drain(), "draining output");
}

// The records with the progress on the level bar; false when the program ends first.
bool transfer(App& app) {
    const std::vector<Bytes>& records = firmware_records();
    TransferHooks hooks;
    hooks.go_on = [&app] { return !ending(app); };
    hooks.progress = [&app](std::size_t sent, std::size_t total) {
        show_progress(app, static_cast<double>(sent) * 100.0 / static_cast<double>(total));
    };
    const TransferResult r = transfer_records(*app.st.ser, app.st.portTurn, records, hooks);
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
    throw RestoreFailure(which + ": " + r.port.detail);
}

void clear_connect(App& app) {
    {
        std::lock_guard<std::mutex> g(app.st.lock);
        app.st.Connect = 0;
    }
    app.st.wake.notify_all();
}

// After the transfer, complete or refused: one status poll of the restored
// sensor, then the device search that connects it.
void reconnect(App& app, RestoreRun& run) {
    app.st.Set = 0;
    {
        std::lock_guard<std::mutex> g(app.st.lock);
        // A new link number, so no worker of an earlier link takes this one for its own.
        run.own_link = ++app.st.generation;
        app.st.sensorKind = SensorKind::Addressed;
        app.st.Connect = 1;
    }
    app.st.wake.notify_all();
    poll_status(app);
    if (ending(app)) return;
    {
        std::lock_guard<std::recursive_mutex> turn(app.st.portTurn);
        app.st.ser->close();
    }
    clear_connect(app);
    FindCom(app);
}

// State 9 and the usual time-out; the port is left as it is. A Connect set
// for the closing poll is cleared, or the find button and the restore would
// stay refused with no worker to clear it.
void on_failure(App& app, const std::string& what, const RestoreRun& run) {
    diagnostic("failed: " + what);
    set_timeout(app, kRecordTimeout);
    bool own_connect = false;
    {
        std::lock_guard<std::mutex> g(app.st.lock);
        own_connect = run.own_link && app.st.generation == *run.own_link && app.st.Connect == 1;
    }
    if (own_connect) clear_connect(app);
    infwin(app, Indicator::Error);
}

void start_firmware_thread(App& app) {
    app.st.restoring = true;
    ++app.st.workers_running;
    try {
        std::thread([&app] {
            fwrun(app);
            app.st.restoring = false;
            --app.st.workers_running;
        }).detach();
    } catch (const std::system_error& e) {
        app.st.restoring = false;
        --app.st.workers_running;
        diagnostic(std::string("the firmware thread could not start: ") + e.what());
        infwin(app, Indicator::Error);
    }
}

}  // namespace

TransferResult transfer_records(Port& port, std::recursive_mutex& turn, const std::vector<Bytes>& records,
                                const TransferHooks& hooks) {
    TransferResult r;
    for (const Bytes& record : records) {
        if (hooks.go_on && !hooks.go_on()) {
            r.end = TransferResult::End::Stopped;
            return r;
        }
        {
            std::lock_guard<std::recursive_mutex> held(turn);
            r.port = port.write(record);
            if (r.port) r.port = port.read(1, r.answer);
        }
        if (!r.port) {
            r.end = TransferResult::End::PortError;
            return r;
        }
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

void fwrun(App& app) {
    RestoreRun run;
    try {
        open_port(app);
        if (!synchronise(app)) return;
        prepare_transfer(app);
        if (!transfer(app)) return;
        reconnect(app, run);
    } catch (const UiClosed&) {
        // The window is gone: the thread ends without touching Tk.
    } catch (const std::exception& e) {
        try {
            on_failure(app, e.what(), run);
        } catch (const UiClosed&) {
        }
    }
}

void passok(App& app) {
    if (app.st.restoring) return;
    Tcl& tcl = *app.tcl;
    const std::string port = tcl.get_var(service::comFWUP);
    if (port.empty() || port == kNoPorts) {
        infwin(app, Indicator::NoPorts);
        return;
    }
    if (app.st.Connect == 1) {
        infwin(app, Indicator::DisconnectDevice);
        return;
    }
    {
        std::lock_guard<std::recursive_mutex> turn(app.st.portTurn);
        app.st.ser->close();
        app.st.ser->set_name(port);
    }
    if (!app.settings.restore_password.matches(tcl.run({kPasswordEntry, "get"}))) {
        infwin(app, Indicator::WrongPassword);
        return;
    }
    infwin(app, Indicator::ReconnectDevice);
    start_firmware_thread(app);
}

}  // namespace vm
