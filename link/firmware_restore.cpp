#include "link/firmware_restore.h"

#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "link/discovery.h"
#include "link/status_poll.h"
#include "link/step_run.h"
#include "platform/diagnostics.h"

namespace vm {

namespace {

void diagnostic(const std::string& line) { diagnostic_line("restore: " + line); }

const LinkScope kRestore = LinkScope::until_shutdown();

struct RestoreRun;
void on_failure(RestoreRun& run, const std::string& what);

// One restore on its thread: the core, the caller's stop, and what has been done.
struct RestoreRun {
    SensorCore& core;
    const RestoreOptions& options;
    // The link number taken when the restore made a link for its closing poll.
    std::optional<std::uint64_t> own_link;
    // The steps: the first port failure, naming its step, ends the restore
    // and shows state 9 once.
    StepRun<std::string> steps;
    std::size_t sent = 0;

    // The program is ending or the caller stopped the restore.
    bool ending() const {
        return !core.link.alive(kRestore) || (options.stop != nullptr && options.stop->load());
    }

    // A port failure (what and where): kept when it is the first, with its
    // effects run then. False either way.
    bool fail(const std::string& what) {
        return steps.fail(what, [&] { on_failure(*this, what); });
    }

    // True for a step that went through; otherwise false, with a port
    // failure kept (a link ended by shutdown is no failure).
    template <class T>
    bool went(const std::string& step, const LinkResult<T>& r) {
        if (r) return true;
        return r.ended() ? false : fail(step + ": " + r.detail());
    }
};

void set_timeout(SensorCore& core, std::chrono::milliseconds t) {
    core.link.with_port(kRestore, [t](LinkSession& line) {
        line.set_timeout(t);
        return Done{};
    });
}

bool open_port(RestoreRun& run) {
    return run.went("opening " + run.core.link.port().name(),
                    run.core.link.with_port(kRestore, [](LinkSession& line) { return line.open(); }));
}

// One sync byte and the bootloader's answer (empty: none in time).
bool send_sync(RestoreRun& run, Bytes& answer) {
    std::string step = "sync byte";
    const LinkResult<Bytes> r = run.core.link.with_port(kRestore, [&](LinkSession& line) -> LinkResult<Bytes> {
        if (run.ending()) return LinkError::Ended;  // shutdown may have closed the port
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
// while the user reconnects the sensor. False when the restore ends first
// or the port fails.
bool synchronise(RestoreRun& run) {
    set_timeout(run.core, kSyncTimeout);
    while (!run.ending()) {
        Bytes answer;
        if (!send_sync(run, answer)) return false;
        if (answer.empty()) continue;
        if (answer[0] == kBootAck) return true;
        if (answer[0] == kBootNack) {
            diagnostic("the bootloader refused the sync byte (1F)");
            run.core.events().indicator(Indicator::InvalidParameter);
            if (!run.core.link.pause(kRestore, kNackPause)) return false;
            run.core.events().indicator(Indicator::ReconnectDevice);
        }
    }
    return false;
}

bool prepare_transfer(RestoreRun& run) {
    run.core.events().indicator(Indicator::Wait);
    std::string step = "discarding input";
    const LinkResult<Done> r = run.core.link.with_port(kRestore, [&](LinkSession& line) {
        line.set_timeout(kRecordTimeout);
        if (const LinkResult<Done> dropped = line.drop_input(); !dropped) return dropped;
        step = "draining output";
        return line.drain();
    });
    return run.went(step, r);
}

// The sensor holds part of an image: told after state 9.
void tell_incomplete(RestoreRun& run, RestoreBreak::Cause cause, std::size_t record, std::size_t records) {
    run.core.events().restore_incomplete(RestoreBreak{cause, record, records});
}

// The records with their progress told; nullopt when the restore ends first
// or the port fails (state 9, then the record named), otherwise whether every
// record was acknowledged.
std::optional<RestoreEnd> transfer(RestoreRun& run, const std::vector<Bytes>& records) {
    TransferHooks hooks;
    hooks.go_on = [&run] { return !run.ending(); };
    hooks.progress = [&run](std::size_t sent, std::size_t total) {
        run.core.events().restore_progress(static_cast<double>(sent) * 100.0 / static_cast<double>(total));
    };
    const TransferResult r = transfer_records(run.core.link, kRestore, records, hooks);
    run.sent = r.sent;
    // The record refused is the last one counted; the one the port failed at, the next.
    const std::size_t record = r.sent + (r.end == TransferResult::End::PortError ? 1 : 0);
    const std::string which = "record " + std::to_string(record) + " of " + std::to_string(records.size());
    switch (r.end) {
        case TransferResult::End::Acknowledged:
            diagnostic("all " + std::to_string(records.size()) + " records acknowledged");
            return RestoreEnd::Written;
        case TransferResult::End::Refused:
            diagnostic(which + " refused: expected 79, received " +
                       (r.answer.empty() ? std::string("nothing within the time-out") : hex_spaced(r.answer)));
            return RestoreEnd::Refused;
        case TransferResult::End::Stopped:
            return std::nullopt;
        case TransferResult::End::PortError:
            break;
    }
    run.fail(which + ": " + r.port.detail);
    tell_incomplete(run, RestoreBreak::Cause::PortFailed, record, records.size());
    return std::nullopt;
}

// After the transfer, complete or refused: one status poll of the restored
// sensor, then the device search that connects it.
void reconnect(RestoreRun& run) {
    SensorCore& core = run.core;
    core.st.Set = 0;
    {
        std::lock_guard<std::mutex> g(core.st.lock);
        core.st.sensorKind = SensorKind::Addressed;
    }
    // A new link number, so no worker of an earlier link takes this one for its own.
    run.own_link = core.link.make();
    poll_status(core, kRestore);
    if (!core.link.alive(kRestore)) return;
    core.link.close_port();
    core.link.take_down();
    search_for_sensor(core);
}

// A refused record, once the poll and the search after it have run: state
// 9, then the record named.
void tell_refused(RestoreRun& run, std::size_t records) {
    if (run.ending()) return;
    run.core.events().indicator(Indicator::Error);
    tell_incomplete(run, RestoreBreak::Cause::Refused, run.sent, records);
}

// State 9 and the usual time-out; the port is left as it is. A link made
// for the closing poll is taken down, or the find button and the restore
// would stay refused with no worker to take it down.
void on_failure(RestoreRun& run, const std::string& what) {
    diagnostic("failed: " + what);
    set_timeout(run.core, kRecordTimeout);
    if (run.own_link) run.core.link.take_down_if_current(*run.own_link);
    run.core.events().indicator(Indicator::Error);
}

RestoreOutcome outcome(RestoreEnd end, const RestoreRun& run) {
    return RestoreOutcome{end, run.sent, run.steps.failure().value_or(std::string())};
}

}  // namespace

RestoreStart check_restore_start(SensorCore& core, const std::string& port, const std::string& password) {
    if (core.link.restoring()) return RestoreStart::AlreadyRunning;
    if (port.empty() || port == kNoPorts) {
        core.events().indicator(Indicator::NoPorts);
        return RestoreStart::NoPort;
    }
    if (core.link.connected()) {
        core.events().indicator(Indicator::DisconnectDevice);
        return RestoreStart::SensorLinked;
    }
    core.link.with_port(kRestore, [&port](LinkSession& line) {
        line.close();
        line.set_name(port);
        return Done{};
    });
    if (!core.settings.restore_password.matches(password)) {
        core.events().indicator(Indicator::WrongPassword);
        return RestoreStart::WrongPassword;
    }
    // From here until the thread ends or the caller gives it back, the
    // restore holds the link: a search, a refresh or a second restore do nothing.
    if (!core.link.begin_restore()) return RestoreStart::AlreadyRunning;
    return RestoreStart::Begun;
}

void release_restore(SensorCore& core) { core.link.end_restore(); }

void start_restore(SensorCore& core, std::vector<Bytes> records) {
    core.events().indicator(Indicator::ReconnectDevice);
    core.link.thread_started();
    try {
        std::thread([&core, records = std::move(records)] {
            fwrun(core, records);
            core.link.end_restore();
            core.link.thread_ended();
        }).detach();
    } catch (const std::system_error& e) {
        core.link.end_restore();
        core.link.thread_ended();
        diagnostic(std::string("the firmware thread could not start: ") + e.what());
        core.events().indicator(Indicator::Error);
    }
}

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

RestoreOutcome run_restore(SensorCore& core, const std::vector<Bytes>& records, const RestoreOptions& options) {
    RestoreRun run{core, options, std::nullopt, {}, 0};
    try {
        if (open_port(run) && synchronise(run) && prepare_transfer(run)) {
            if (const std::optional<RestoreEnd> end = transfer(run, records)) {
                reconnect(run);
                if (*end == RestoreEnd::Refused) tell_refused(run, records.size());
                return outcome(*end, run);
            }
        }
        return outcome(run.steps.going() ? RestoreEnd::Stopped : RestoreEnd::Failed, run);
    } catch (const std::exception& e) {
        // What an event threw (a link outcome comes back as a value): the
        // restore ends on it, whatever the steps kept.
        const std::string what = e.what();
        try {
            on_failure(run, what);
        } catch (const std::exception&) {
        }
        return RestoreOutcome{RestoreEnd::Failed, run.sent, what};
    }
}

}  // namespace vm
