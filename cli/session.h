#pragma once
// A command's conversation with one sensor: the window's search on the
// sensor core, with velmora-cli in the window's place.
//
// A Session shows the core (SensorEvents) and answers what it asks
// (SensorInputs) from the command's options instead of a form. search()
// runs the window's search on the calling thread: every port, or --port
// COMn, at --speed or the window's 19200, with the same frames, pauses,
// time-outs and retries, except that a read-only session's search leaves
// out the block promotion. Once linked, the core's worker polls the sensor
// each second, as behind the window; a command queues its writes as tasks
// of that worker (run_task) and reads each write back through the poll that
// refills the form after it (read_back). The destructor ends the link, waits
// for the worker and releases the port.
//
// SIGINT and SIGTERM, from the first Session on, only set a flag:
// interrupted() tells it and stop_on_interrupt() ends the link after the
// exchange in progress, so nothing more is sent.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/profile.h"
#include "link/sensor_core.h"
#include "link/write_task.h"
#include "platform/port_state.h"
#include "protocol/addressed.h"
#include "protocol/block.h"
#include "sensor/events.h"

namespace vm::cli {

// One request the program wrote and what came back for it, as the port saw
// them: how a write that did not finish ended is told from these, not guessed.
struct Exchange {
    Bytes frame;
    Bytes reply;              // everything read until the next request
    std::string portError;    // the port's own failure while writing or reading; empty when none
};

// The name of a request ("Unlock", "WriteBlock 3", "ForceFull"), for a message.
std::string frame_name(const Bytes& frame, const Bytes& password);

// How a write task that did not finish ended, from the requests it sent and
// what came back for the last of them.
struct TaskFailure {
    enum class Cause { NothingSent, LinkLost, Refused, Silent, BadReply } cause;
    std::string text;     // "the sensor did not answer Unlock"
    std::string request;  // the last request's name
};
TaskFailure task_failure(const std::vector<Exchange>& sent, const Settings& settings);

// What the search found, and what the sensor reported since.
struct Attached {
    SensorKind kind = SensorKind::NoSensor;
    std::string port;  // "COM5"
    int speed = 0;     // the speed the port was opened at
    std::uint8_t address = 0;       // the addressed and digital kinds; 0 for an analogue sensor
    std::optional<int> firmware;    // an addressed sensor's version; none for the block kinds
    // The last values a refill reported: the addressed kind's status reply,
    // or block 2 of a block sensor.
    std::optional<StatusFields> status;
    std::optional<ConfigBlock> block2;
};

// What the sensor holds, as a profile of every key of its kind; nothing
// when it has not reported its values.
std::optional<Profile> profile_of(const Attached& a);

// What keeps a command from a port it was given, one message line and the
// window's remedy: not there, held by another program (named) or refused;
// nothing when the port is free.
std::optional<std::string> port_trouble(const std::string& port);

// What to do about a port that is held or refused, in one line; empty for
// a free or absent port.
std::string port_advice(const PortCheck& check);

// The ports that exist, free, held or refused, in order (COM1..COM256).
std::vector<std::string> existing_ports();

// "addressed", "digital", "analogue": the kind's ASCII word.
const char* kind_word(SensorKind kind);
// The window's name of the kind, for human output.
std::string kind_text(SensorKind kind);

// Whether a command may change the sensor. The window's search gives a
// digital sensor the block promotion (its block 3 copied into block 2); a
// command that only reads (find, get, status, a dry run) searches without
// it, so nothing it sends changes the sensor. A command that writes may
// search read-only too and promote later (promote_block).
enum class Access { ReadOnly, Writes };

class Session final : private SensorEvents, private SensorInputs {
public:
    // The core takes the secrets of io.settings; the port and speed come from inv.
    Session(const Invocation& inv, Io& io, Access access);
    ~Session() override;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The search asks only for a sensor of `kind` (a profile's kind), without
    // demanding it as --kind does: the command judges a sensor of another kind.
    void probe_only(ProfileKind kind) { probe_ = kind; }
    // The worker polls as the window does, a poll a second (status); by
    // default it polls again as soon as a poll or task has ended, so a
    // read-back or a first poll waits for no pause the sensor does not need.
    void paced() { core_->worker_pause.reset(); }

    // The window's search. True when a sensor is linked (its worker polls
    // it from now on) and has reported its values (attached()); otherwise a message on io.err says why: no port,
    // the port held by another program (named), refused, or no sensor.
    // May run again after the link was lost.
    bool search();
    bool linked() const;

    // A copy of what the search found and the sensor reported since.
    Attached attached() const;

    // Runs `op` as `task` on the worker of the link and waits until it has
    // ended; the task's form inputs must be set before. Lost (with a
    // message) when the link ends first; Stopped on an interrupt.
    TaskEnd run_task(Task task, const std::function<TaskEnd(const TaskLink&)>& op);

    // A digital sensor's block promotion (block 3 copied into block 2), as a
    // task of the worker in the slot of `task`, for a write whose search
    // left it out so that a refusal before it sends nothing.
    TaskEnd promote_block(Task task);
    // Block 3 of a digital sensor as read now, the block its promotion would
    // copy into block 2; nothing when the promotion would copy nothing (block
    // 3 incomplete or naming another block) or the read failed.
    std::optional<ConfigBlock> block_after_promotion();

    // After a task: waits for the poll that refills the form and reads the
    // write back. The window's message naming each field, the value written
    // and the value held (empty when the sensor holds what was written), or
    // nothing when the link ended first.
    std::optional<std::string> read_back();
    // The sensor's present count (CNT) as the latest poll read it (0xFFFFFF
    // when it had no value), waiting for the worker's first poll to end when
    // none has yet (a block sensor's search reads its block, not its count);
    // nothing when the link ended or an interrupt came first.
    std::optional<std::uint32_t> present_count();

    // The requests the port has carried since `from` (a count of earlier
    // ones, exchanges_seen()), with their replies.
    std::size_t exchanges_seen() const;
    std::vector<Exchange> exchanges_since(std::size_t from) const;
    // Those of the last task run_task ran, from its first request to its end.
    std::vector<Exchange> task_exchanges() const;

    // After a write that did not finish: the sensor's values read again,
    // by the refill of the next poll while the link lasts, otherwise by a
    // new search that sends only reads. Nothing when neither answers or an
    // interrupt came.
    std::optional<Attached> read_again();

    // What the write tasks pull, as the window's form would hold them.
    void set_addressed_form(const AddressedForm& form) { with_lock([&] { addressedForm_ = form; }); }
    void set_digital_form(const DigitalForm& form) { with_lock([&] { digitalForm_ = form; }); }
    void set_analog_form(const AnalogForm& form) { with_lock([&] { analogForm_ = form; }); }
    void set_point_text(PointField field, const std::string& text) {
        with_lock([&] { (field == PointField::Full ? fullText_ : emptyText_) = text; });
    }

    // Called on the worker for every poll's reading (status and calibrate).
    void on_reading(std::function<void(const Reading&)> fn) { with_lock([&] { onReading_ = std::move(fn); }); }
    // Called on the worker when a status poll of the worker has ended, with
    // how it ended: the readings told since the previous call are that poll's.
    void on_poll(std::function<void(PollEnd)> fn) { with_lock([&] { onPoll_ = std::move(fn); }); }
    // Whether the reading has held still for as many polls in a row as the
    // sensor's filter level asks: from that poll on the window shows
    // "Стабилизирован", until a step shows "Cтабилизация".
    bool steady();

    // Called on the restoring thread with each record's progress, in percent.
    void on_restore_progress(std::function<void(double)> fn) { with_lock([&] { onRestoreProgress_ = std::move(fn); }); }

    // Waits up to d; false when cut short by an interrupt or the link's end.
    bool wait(std::chrono::milliseconds d);

    // An interrupt came (SIGINT or SIGTERM).
    static bool interrupted();
    // The exit code of a command an interrupt ended: kInterrupted for
    // SIGINT, kTerminated for SIGTERM.
    static int interrupt_exit();
    // The flag an interrupt sets, for a stop that is asked between steps (the restore's).
    static const std::atomic<bool>& interrupt_flag();
    // On an interrupt: ends the link after the exchange in progress and
    // waits for the worker; true when it did.
    bool stop_on_interrupt();

    SensorCore& core() { return *core_; }

private:
    // SensorEvents
    void indicator(Indicator state) override;
    void reading(const Reading& r) override;
    void reported(const StatusFields& fields) override;
    void reported(const ConfigBlock& block) override;
    void self_generation_cleared() override {}
    void address_entry_reset(const std::string&) override {}
    void line_speed(const std::string& baud) override;
    void write_not_kept(const std::string& message) override;
    void searching() override {}
    void search_ended() override {}
    void sensor_found(SensorKind kind, const std::string& port) override;
    void linked() override;
    void link_lost() override;
    void no_port_found(const PortScan& scan) override;
    void port_list(const std::vector<std::string>&) override {}
    void restore_progress(double percent) override;
    // The command names the record from run_restore's outcome.
    void restore_incomplete(const RestoreBreak&) override {}

    // SensorInputs
    std::optional<SearchChoice> search_choice(int fallback_speed) override;
    std::optional<bool> frequency_output() override;
    std::optional<std::string> filter_level() override;
    std::optional<AddressedForm> addressed_form() override;
    std::optional<DigitalForm> digital_form() override;
    std::optional<AnalogForm> analog_form() override;
    std::optional<std::string> address_entry() override;
    std::optional<std::string> point_text(PointField field) override;

    template <class F>
    void with_lock(F&& f) {
        std::lock_guard<std::mutex> g(lock_);
        f();
    }
    void changed();  // wakes the waits, under lock_
    // Ends the link and waits for its worker.
    void end_link();

    // The requests the port carried, the oldest dropped past a bound.
    struct Journal {
        std::mutex lock;
        std::deque<Exchange> entries;
        std::size_t dropped = 0;  // requests no longer kept, before entries[0]
    };
    class WatchedPort;
    std::shared_ptr<Journal> journal_;

    // Where the search's messages go: standard error, or nowhere while quiet_.
    std::ostream& err();
    bool quiet_ = false;
    std::ostringstream held_;

    Io& io_;
    std::optional<std::string> port_;
    int speed_;
    Access access_;
    std::optional<ProfileKind> probe_;   // the only kind the search asks for
    std::optional<ProfileKind> demand_;  // --kind: a sensor of another kind is not taken
    std::unique_ptr<SensorCore> core_;

    mutable std::mutex lock_;
    std::condition_variable wake_;
    Attached attached_;
    bool linked_ = false;
    std::optional<std::string> noPortMessage_;
    std::uint64_t refills_ = 0;   // reported() calls
    std::uint64_t polls_ = 0;     // status polls ended on the worker
    std::function<TaskEnd(const TaskLink&)> pendingOp_;  // the write run_task queued
    std::optional<TaskEnd> taskEnd_;
    std::uint64_t refillsAtTaskEnd_ = 0;
    std::pair<std::size_t, std::size_t> taskExchanges_;  // the journal's span of the last task
    std::string notKept_;
    std::optional<AddressedForm> addressedForm_;
    std::optional<DigitalForm> digitalForm_;
    std::optional<AnalogForm> analogForm_;
    std::string fullText_, emptyText_;
    std::function<void(const Reading&)> onReading_;
    std::function<void(PollEnd)> onPoll_;
    std::function<void(double)> onRestoreProgress_;
};

}  // namespace vm::cli
