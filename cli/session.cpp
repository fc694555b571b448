/*
 * Drives one sensor link for a command: the calling thread searches, queues write tasks and waits,
 * while the core's worker polls the sensor and runs those tasks. The core's callbacks store what
 * they learn under lock_ and notify wake_; the waiting methods then recheck counters and flags
 * such as refills_, polls_ and linked_. A wrapper around the serial port journals the requests and
 * replies, so a write that failed can be explained from its last exchange. A search has to link a
 * sensor before a task can run, and a read-back belongs after a task, because it starts from the
 * refill count stored at that task's end.
 */
#include "cli/session.h"

#include <algorithm>
#include <atomic>
#include <sstream>
#include <csignal>
#include <deque>
#include <thread>
#include <vector>

#include "cli/profile.h"
#include "link/block_sequences.h"
#include "link/discovery.h"
#include "link/status_poll.h"
#include "link/worker.h"
#include "platform/diagnostics.h"
#include "platform/port_state.h"
#include "protocol/addressed.h"
#include "protocol/block.h"
#include "sensor/line_speeds.h"
#ifndef _WIN32
#include "platform/serial_port_posix.h"
#endif

namespace vm::cli {

namespace {

using namespace std::chrono_literals;

// Set by SIGINT or SIGTERM, with the signal's number; everything else is
// done by the threads that look at them.
std::atomic<bool> g_interrupted{false};
std::atomic<int> g_signal{0};
static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler sets it");
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler sets it");

// Only lock-free atomics are touched, since little else is permitted in a signal handler. The
// number is stored before the flag, so a thread that sees the flag also finds the signal that
// raised it.
extern "C" void note_interrupt(int signal) {
    g_signal.store(signal);
    g_interrupted.store(true);
}

// The handlers are installed once per process, however many sessions are built, and they stay in
// place after a session ends.
void catch_interrupts() {
    static std::once_flag once;
    std::call_once(once, [] {
        std::signal(SIGINT, note_interrupt);
        std::signal(SIGTERM, note_interrupt);
    });
}

// Waits are cut into slices this long, so an interrupt is seen soon.
constexpr std::chrono::milliseconds kSlice{20};

// run_task turns Status away with this: the Status entry of the task table never sets taskEnd_, so
// a caller waiting for that result would not get one.
bool is_write_task(Task task) { return task != Task::Status; }

}  // namespace

std::string port_advice(const PortCheck& check) {
    switch (check.use) {
        case PortUse::Held:
            return "close " + (check.holder.empty() ? std::string("the program that holds it") : check.holder) +
                   ", or wait for it to let the port go, and try again";
        case PortUse::Refused:
#ifdef _WIN32
            return "the system refused to open it; check that no other user holds it";
#else
            return "add yourself to the group of the device (sudo adduser $USER dialout) and log in again";
#endif
        case PortUse::Free:
        case PortUse::Absent: break;
    }
    return {};
}

// Held and Refused take their remedy from port_advice, which is empty for an absent port, so that
// case words its own. Each message ends with a newline; search() prints it as it is, while
// no_port_found trims the last one.
std::optional<std::string> port_trouble(const std::string& port) {
    const PortCheck check = check_port(port);
    switch (check.use) {
        case PortUse::Held:
            return "velmora-cli: " + port + " is held by " +
                   (check.holder.empty() ? std::string("another program") : check.holder) + "; " +
                   port_advice(check) + "\n";
        case PortUse::Refused: return "velmora-cli: " + port + " may not be opened; " + port_advice(check) + "\n";
        case PortUse::Absent:
#ifdef _WIN32
            return "velmora-cli: " + port + " does not exist; 'velmora-cli ports' lists the ports there are\n";
#else
            return "velmora-cli: " + port + " does not exist: the port map leads it to no device (" +
                   (check.device.empty() ? std::string("no entry") : check.device) +
                   "); 'velmora-cli ports' lists the ports there are, and a link COMn in " + ports_directory() +
                   " adds one\n";
#endif
        case PortUse::Free: break;
    }
    return std::nullopt;
}

std::vector<std::string> existing_ports() {
    constexpr int kLastPortNumber = 256;
    std::vector<std::string> names;
    for (int n = 1; n <= kLastPortNumber; ++n) {
        // Counting through the numbers keeps COM10 after COM9, which sorting the names as text
        // would not.
        const std::string name = "COM" + std::to_string(n);
        if (check_port(name).use != PortUse::Absent) names.push_back(name);
    }
    return names;
}

const char* kind_word(SensorKind kind) {
    // NoSensor is answered first because it has no profile kind to convert to. The inner call
    // passes a profile kind, so it reaches the other overload and does not recurse.
    return kind == SensorKind::NoSensor ? "none" : kind_word(profile_kind(kind));
}

std::string kind_text(SensorKind kind) {
    switch (kind) {
        case SensorKind::Addressed: return "addressed";
        case SensorKind::BlockDigital: return "digital";
        case SensorKind::BlockAnalog: return "analogue";
        case SensorKind::NoSensor: break;
    }
    return "no sensor";
}

// The serial port with every request and its reply noted in the session's
// journal; the port itself is unchanged.
class Session::WatchedPort final : public Port {
public:
    // The journal is shared between the session and the port, so it lives as long as either of
    // them.
    explicit WatchedPort(std::shared_ptr<Journal> journal) : journal_(std::move(journal)) {}

    void set_name(const std::string& name) override { port_.set_name(name); }
    std::string name() const override { return port_.name(); }
    PortStatus set_baud(int baud) override { return port_.set_baud(baud); }
    int baud() const override { return port_.baud(); }
    void set_timeout(std::chrono::milliseconds t) override { port_.set_timeout(t); }
    std::chrono::milliseconds timeout() const override { return port_.timeout(); }
    PortStatus open() override { return port_.open(); }
    void close() override { port_.close(); }
    bool is_open() const override { return port_.is_open(); }
    PortStatus write(const Bytes& data) override {
        const PortStatus s = port_.write(data);
        // The lock is taken after the port call, so a thread reading the journal never waits for
        // the serial line. A failed write is noted too, with its error, which makes it the last
        // exchange that task_failure judges.
        std::lock_guard<std::mutex> g(journal_->lock);
        journal_->entries.push_back({data, {}, s.ok() ? std::string() : s.detail});
        // A long status run keeps only the recent requests: a write's own
        // are a few dozen.
        if (journal_->entries.size() > kJournalKept) {
            // Dropping an entry raises the count, so dropped plus the size stays the number of all
            // requests and earlier positions keep their meaning. The 513th request makes dropped
            // 1, and entries[0] is then request number 1, counted from 0.
            journal_->entries.pop_front();
            ++journal_->dropped;
        }
        return s;
    }
    PortStatus read(std::size_t n, Bytes& out) override {
        const PortStatus s = port_.read(n, out);
        std::lock_guard<std::mutex> g(journal_->lock);
        // What is read belongs to the latest request, and a reply read in several parts is joined.
        // Input read before any request has nowhere to go and is not noted.
        if (!journal_->entries.empty()) {
            Exchange& last = journal_->entries.back();
            last.reply.insert(last.reply.end(), out.begin(), out.end());
            if (!s.ok()) last.portError = s.detail;
        }
        return s;
    }
    PortStatus discard_input() override { return port_.discard_input(); }
    PortStatus drain() override { return port_.drain(); }

private:
    static constexpr std::size_t kJournalKept = 512;
    SerialPort port_;
    std::shared_ptr<Journal> journal_;
};

// The kind decides which report is used. A sensor that has been found but has not yet reported
// gives nothing, because its kind is set before its values arrive.
std::optional<Profile> profile_of(const Attached& a) {
    switch (a.kind) {
        case SensorKind::Addressed:
            if (a.status) return profile_of_status(*a.status);
            break;
        case SensorKind::BlockDigital:
            if (a.block2) return profile_of_block(ProfileKind::Digital, *a.block2);
            break;
        case SensorKind::BlockAnalog:
            if (a.block2) return profile_of_block(ProfileKind::Analogue, *a.block2);
            break;
        case SensorKind::NoSensor: break;
    }
    return std::nullopt;
}

// The name of a frame the write sent, for a message.
std::string frame_name(const Bytes& f, const Bytes& password) {
    // Requests are recognised by building sample frames and comparing bytes, so no code is
    // repeated here. Unlock is compared whole, since the password is part of it, and is tried only
    // when there is a password.
    if (!password.empty() && f == Unlock(password)) return "Unlock";
    // In the block frames byte 1 marks the family, byte 2 the command and byte 3 the block, so a
    // read with 3 in byte 3 is named "ReadBlock 3".
    if (f.size() >= 4 && f[1] == ReadBlock(0)[1]) {
        const std::string n = std::to_string(f[3]);
        if (f[2] == ReadBlock(0)[2]) return "ReadBlock " + n;
        if (f[2] == WriteBlock(0, ConfigBlock{})[2]) return "WriteBlock " + n;
        if (f[2] == Finalize()[2]) return "Finalize";
        if (f[2] == ReadLevel()[2]) return "ReadLevel";
    }
    if (f.size() >= 3) {
        const Bytes code(3, 0);
        // The samples borrow the frame's own byte 1, and only bytes 0 and 2 decide the match. The
        // settings and codes given to the samples therefore do not matter.
        const std::uint8_t at = f[1];
        const std::pair<const char*, Bytes> known[] = {
            {"WriteSettings", WriteSettings(at, code, 0, 0)}, {"WriteAddress", WriteAddress(at, code, 1)},
            {"ForceFull", ForceFull(at, code, 0)},            {"ForceEmpty", ForceEmpty(at, code, 0)},
            {"ReadStatus", ReadStatus(at)},
        };
        for (const auto& [name, frame] : known)
            if (frame.size() >= 3 && frame[0] == f[0] && frame[2] == f[2]) return name;
    }
    return "a request";
}


// Only the last exchange is judged, and the order of the tests matters. A port error comes first,
// because a reply cut short by it says nothing about the sensor. A rejected Unlock is told apart
// next, then silence; whatever remains did answer, so a 5-byte reply left over here is reported as
// BadReply with its length.
TaskFailure task_failure(const std::vector<Exchange>& sent, const Settings& settings) {
    if (sent.empty()) return {TaskFailure::Cause::NothingSent, "the write stopped before it sent anything", ""};
    const Exchange& last = sent.back();
    const std::string name = frame_name(last.frame, settings.device_password.bytes());
    if (!last.portError.empty())
        return {TaskFailure::Cause::LinkLost, "the link to the sensor was lost at " + name + ": " + last.portError, name};
    if (name == "Unlock" && !last.reply.empty() && !unlock_accepted(last.reply))
        return {TaskFailure::Cause::Refused, "the sensor refused the device password of settings.conf", name};
    if (last.reply.empty()) return {TaskFailure::Cause::Silent, "the sensor did not answer " + name, name};
    return {TaskFailure::Cause::BadReply,
            "the sensor's reply to " + name + " was not the one the write needs (" +
                std::to_string(last.reply.size()) + " bytes)",
            name};
}

Session::Session(const Invocation& inv, Io& io, Access access)
    : journal_(std::make_shared<Journal>()),
      io_(io),
      port_(inv.port),
      speed_(inv.speed.value_or(kAddressedLineSpeed)),
      access_(access),
      probe_(inv.kind),
      demand_(inv.kind),
      core_(std::make_unique<SensorCore>()) {
    catch_interrupts();
    core_->settings = io.settings;
    core_->worker_pause = std::chrono::milliseconds{0};
    // The port is replaced before any search or worker runs, so the journal holds the link's
    // requests from the first one on.
    core_->link.replace_port(std::make_unique<WatchedPort>(journal_));
    core_->show_on(*this, *this);
    // Every entry is set here, before any worker runs: the worker reads the
    // table while it runs. A poll is counted when it ends, so read_back
    // knows when the refill's comparison has been made.
    core_->task_table[Task::Status] = [this](const LinkScope& scope) {
        const PollEnd end = poll_status(*core_, scope);
        // The callback is copied under the lock and called after it is released, because it may
        // call session methods that take lock_, and a std::mutex cannot be locked twice by one
        // thread. The same pattern serves the other callbacks.
        std::function<void(PollEnd)> told;
        with_lock([&] {
            ++polls_;
            told = onPoll_;
        });
        changed();
        if (told) told(end);
    };
    std::vector<Task> writes{Task::Install};
    for (const CalibrationCommand c : kCalibrationCommands) writes.push_back(Task::calibrate(c));
    // All write slots share one body. What a task does comes from pendingOp_, and the slot only
    // names it to the core.
    for (const Task task : writes) {
        core_->task_table[task] = [this](const LinkScope& scope) {
            std::function<TaskEnd(const TaskLink&)> op;
            // The swap leaves pendingOp_ empty, which run_task reads as a task taken up. From then
            // on it waits for the task's own end even if the link drops.
            with_lock([&] { op.swap(pendingOp_); });
            const std::size_t first = exchanges_seen();
            const TaskEnd end = op ? op(TaskLink{{}, scope}) : TaskEnd::Stopped;
            const std::size_t last = exchanges_seen();
            // The end, the refill count and the journal span are stored under one lock, so a
            // thread that sees taskEnd_ set also finds the other two belonging to the same task.
            with_lock([&] {
                taskEnd_ = end;
                refillsAtTaskEnd_ = refills_;
                taskExchanges_ = {first, last};
            });
            changed();
        };
    }
}

// The task table's functions hold a pointer to this session, so the worker has to be gone before
// the members are destroyed.
Session::~Session() { end_link(); }

// The port is closed only after the last thread has ended, so no exchange loses it midway. Call
// this without lock_ held, since the worker may need that lock to finish, and not from a callback
// on the worker, which would wait for itself.
void Session::end_link() {
    core_->link.shut_down();
    while (core_->link.threads_running() > 0) std::this_thread::sleep_for(2ms);
    core_->link.close_at_once();
}

std::ostream& Session::err() {
    if (!quiet_) return io_.err;
    // Clearing the buffer on each call means it holds one message at most while quiet.
    held_.str("");
    return held_;
}

bool Session::interrupted() { return g_interrupted.load(); }

int Session::interrupt_exit() { return g_signal.load() == SIGTERM ? kTerminated : kInterrupted; }

const std::atomic<bool>& Session::interrupt_flag() { return g_interrupted; }

bool Session::steady() {
    // filter_level takes and releases lock_ before the core's lock is taken, so the two are never
    // held together here. A level with no known poll count is never steady; with 3 polls needed, a
    // count of 2 is not enough and 3 is.
    const std::optional<std::string> filter = filter_level();
    const std::optional<int> needed = filter ? required_steady_polls(*filter) : std::nullopt;
    if (!needed) return false;
    std::lock_guard<std::mutex> g(core_->st.lock);
    return core_->st.count >= *needed;
}

bool Session::stop_on_interrupt() {
    if (!interrupted()) return false;
    end_link();
    return true;
}

void Session::changed() { wake_.notify_all(); }

bool Session::linked() const {
    std::lock_guard<std::mutex> g(lock_);
    return linked_;
}

Attached Session::attached() const {
    std::lock_guard<std::mutex> g(lock_);
    return attached_;
}

bool Session::search() {
    std::uint64_t refillsBefore = 0;
    // The refill count is noted before the search starts, so a report that arrives during it
    // counts as new. Clearing the old results keeps a repeated search from showing the values of
    // an earlier link.
    with_lock([&] {
        refillsBefore = refills_;
        linked_ = false;
        noPortMessage_.reset();
        attached_ = Attached{};
    });
    // The lock must be free here: the core calls back into sensor_found, linked, reported or
    // no_port_found, and these take it.
    search_for_sensor(*core_);
    std::unique_lock<std::mutex> g(lock_);
    // An addressed sensor reports its values with the worker's first poll,
    // once its firmware version is known; a block sensor's came with the search's.
    while (linked_ && refills_ == refillsBefore && !interrupted()) wake_.wait_for(g, kSlice);
    // Both are required: a sensor that linked and then dropped, or never reported its values, is
    // not found.
    const bool found = linked_ && refills_ > refillsBefore;
    const std::optional<std::string> noPort = noPortMessage_;
    g.unlock();
    if (found && demand_ && profile_kind(attached().kind) != *demand_) {
        const Attached a = attached();
        end_link();
        err() << "velmora-cli: the sensor on " << a.port << " is " << kind_word(a.kind) << ", not "
                << kind_word(*demand_) << " as --kind asks\n";
        return false;
    }
    if (found) {
        // The core's state is read without the session's lock: the core may
        // tell an event while it holds its own.
        const std::uint8_t address = core_->st.current_address();
        std::optional<int> firmware;
        {
            std::lock_guard<std::mutex> s(core_->st.lock);
            firmware = core_->st.firmware;
        }
        with_lock([&] {
            attached_.address = attached_.kind == SensorKind::BlockAnalog ? 0 : address;
            attached_.firmware = attached_.kind == SensorKind::Addressed ? firmware : std::nullopt;
        });
        return true;
    }
    if (interrupted()) return false;
    // The most specific reason wins: trouble with the port that was asked for, then what the scan
    // of the ports told, and last a sensor that stayed silent.
    if (port_) {
        if (const std::optional<std::string> trouble = port_trouble(*port_)) {
            err() << *trouble;
            return false;
        }
    }
    if (noPort) {
        err() << "velmora-cli: " << *noPort << "\n";
        return false;
    }
    err() << "velmora-cli: no " << (probe_ ? std::string(kind_word(*probe_)) + " " : std::string())
            << "sensor answered on " << (port_ ? *port_ : std::string("any port")) << " at " << speed_
            << " bit/s; check the sensor's power and wiring, or try another --speed"
            << (probe_ ? " or --kind" : "") << "\n";
    return false;
}

TaskEnd Session::run_task(Task task, const std::function<TaskEnd(const TaskLink&)>& op) {
    if (!is_write_task(task)) return TaskEnd::Stopped;
    // The operation is stored before the task is queued, because the worker may take it up at
    // once. There is one slot for it and one for its result, so only one task can be under way at
    // a time.
    with_lock([&] {
        pendingOp_ = op;
        taskEnd_.reset();
        notKept_.clear();
    });
    add_task(*core_, task);
    std::unique_lock<std::mutex> g(lock_);
    while (!taskEnd_) {
        // A link lost before the worker took the task up: it will not run.
        // Once taken up (its operation handed over), the task runs to its
        // end, which tells what it sent, even when the link goes down in it.
        if (!linked_ && pendingOp_) {
            g.unlock();
            io_.err << "velmora-cli: the link to the sensor was lost: it stopped answering\n";
            return TaskEnd::Lost;
        }
        if (interrupted()) {
            // The lock is released before the link ends, because end_link waits for the worker and
            // the worker's callbacks need it.
            g.unlock();
            end_link();
            return TaskEnd::Stopped;
        }
        // The signal handler sets a flag but does not notify wake_, so the time limit is what lets
        // an interrupt be noticed here.
        wake_.wait_for(g, kSlice);
    }
    const TaskEnd end = *taskEnd_;
    // The message is given only when the link is down as well. A task that ends as Lost while the
    // link still stands is returned without a word.
    if (end == TaskEnd::Lost && !linked_) {
        g.unlock();
        io_.err << "velmora-cli: the link to the sensor was lost: it stopped answering\n";
    }
    return end;
}

TaskEnd Session::promote_block(Task task) {
    SensorCore& core = *core_;
    return run_task(task, [&core](const TaskLink& l) {
        WriteTask write(core, l, "block promotion");
        // The vm:: prefix is needed: inside this class the bare name means the method, which takes
        // a task and not a BlockIo.
        const std::optional<BlockResult> r = write.sequence([](BlockIo& io) { return vm::promote_block(io); });
        return r ? write.settle(*r, false) : write.end();
    });
}

std::optional<ConfigBlock> Session::block_after_promotion() {
    // This exchange runs on the calling thread, not as a task, so it leaves pendingOp_ and the
    // last task's result untouched.
    const LinkResult<Bytes> reply = core_->link.exchange(LinkScope::while_connected(), ReadBlock(3), kBlockSize);
    if (!reply || !is_block_reply(*reply, 3)) return std::nullopt;
    return ConfigBlock::from_reply(*reply);
}

std::size_t Session::exchanges_seen() const {
    std::lock_guard<std::mutex> g(journal_->lock);
    return journal_->dropped + journal_->entries.size();
}

std::vector<Exchange> Session::exchanges_since(std::size_t from) const {
    std::lock_guard<std::mutex> g(journal_->lock);
    const std::deque<Exchange>& e = journal_->entries;
    // Positions count from the first request ever sent. With 100 dropped, a start of 130 skips 30
    // entries, while a start of 40 is already gone and the list begins at the oldest one kept.
    const std::size_t skip = from > journal_->dropped ? from - journal_->dropped : 0;
    if (skip >= e.size()) return {};
    return std::vector<Exchange>(e.begin() + static_cast<std::ptrdiff_t>(skip), e.end());
}

std::vector<Exchange> Session::task_exchanges() const {
    std::pair<std::size_t, std::size_t> span;
    {
        std::lock_guard<std::mutex> g(lock_);
        span = taskExchanges_;
    }
    std::vector<Exchange> all = exchanges_since(span.first);
    // The worker goes on polling after a task, so later requests may follow the task's own and are
    // cut off: a span from 10 to 14 keeps four. The minimum stops resize from adding empty
    // exchanges.
    all.resize(std::min(all.size(), span.second - span.first));
    return all;
}

std::optional<Attached> Session::read_again() {
    if (interrupted()) return std::nullopt;
    {
        // A sensor whose replies keep the link but refill nothing (a wrong
        // checksum) is not waited for longer than a few polls.
        constexpr std::chrono::seconds kPatience{5};
        const auto until = std::chrono::steady_clock::now() + kPatience;
        std::unique_lock<std::mutex> g(lock_);
        const std::uint64_t refillsBefore = refills_;
        while (linked_ && refills_ == refillsBefore && !interrupted() && std::chrono::steady_clock::now() < until)
            wake_.wait_for(g, kSlice);
        if (refills_ > refillsBefore) return attached_;
        if (linked_) return std::nullopt;
    }
    if (interrupted()) return std::nullopt;
    // The link is gone: a search that sends only reads, its messages kept back.
    const Access access = access_;
    // search_choice hands the access to the core, so lowering it makes the search leave out the
    // block promotion. It is restored afterwards, whether or not the search found the sensor.
    access_ = Access::ReadOnly;
    quiet_ = true;
    const bool found = search();
    quiet_ = false;
    access_ = access;
    if (!found) return std::nullopt;
    return attached();
}

std::optional<std::string> Session::read_back() {
    std::unique_lock<std::mutex> g(lock_);
    const std::uint64_t pollsBefore = polls_;
    // The refill comes with the first accepted poll after the task; the
    // comparison is made within that poll, so the poll's end is awaited.
    while (!(refills_ > refillsAtTaskEnd_ && polls_ > pollsBefore)) {
        if (!linked_ || interrupted()) return std::nullopt;
        wake_.wait_for(g, kSlice);
    }
    return notKept_;
}

std::optional<std::uint32_t> Session::present_count() {
    {
        std::unique_lock<std::mutex> g(lock_);
        while (polls_ == 0) {
            if (!linked_ || interrupted()) return std::nullopt;
            wake_.wait_for(g, kSlice);
        }
    }
    // The core's state is read without the session's lock, as after the search.
    std::lock_guard<std::mutex> s(core_->st.lock);
    return static_cast<std::uint32_t>(core_->st.cntstab);
}

bool Session::wait(std::chrono::milliseconds d) {
    const auto until = std::chrono::steady_clock::now() + d;
    std::unique_lock<std::mutex> g(lock_);
    while (std::chrono::steady_clock::now() < until) {
        if (interrupted() || !linked_) return false;
        // The last slice is cut to the time left, so 50 ms is waited as 20, 20 and 10. A
        // notification only ends a slice early, and the loop then checks the deadline again.
        wake_.wait_for(g, std::min<std::chrono::steady_clock::duration>(kSlice, until - std::chrono::steady_clock::now()));
    }
    return true;
}

// ---- what the core tells ----

void Session::indicator(Indicator) {}

void Session::reading(const Reading& r) {
    std::function<void(const Reading&)> fn;
    with_lock([&] { fn = onReading_; });
    if (fn) fn(r);
}

void Session::reported(const StatusFields& fields) {
    with_lock([&] {
        attached_.status = fields;
        attached_.address = fields.address;
        ++refills_;
    });
    changed();
}

void Session::reported(const ConfigBlock& block) {
    with_lock([&] {
        attached_.block2 = block;
        // Only a digital sensor's address is taken from the block; search() sets an analogue
        // sensor's to 0.
        if (attached_.kind == SensorKind::BlockDigital) attached_.address = block.address();
        ++refills_;
    });
    changed();
}

void Session::restore_progress(double percent) {
    std::function<void(double)> fn;
    with_lock([&] { fn = onRestoreProgress_; });
    if (fn) fn(percent);
}

void Session::line_speed(const std::string& baud) {
    // The text has to begin with a number, since std::stoi throws otherwise.
    with_lock([&] { attached_.speed = std::stoi(baud); });
}

void Session::write_not_kept(const std::string& message) {
    with_lock([&] { notKept_ = message; });
}

void Session::sensor_found(SensorKind kind, const std::string& port) {
    with_lock([&] {
        attached_.kind = kind;
        attached_.port = port;
        // This is the speed the session asked for; line_speed replaces it if the core names
        // another.
        attached_.speed = speed_;
    });
    diagnostic_line(std::string("velmora-cli: ") + (kind == SensorKind::BlockDigital ? "a " : "an ") + kind_word(kind) +
                    " sensor answered on " + port);
}

void Session::linked() {
    with_lock([&] { linked_ = true; });
    changed();
}

void Session::link_lost() {
    with_lock([&] { linked_ = false; });
    changed();
}

void Session::no_port_found(const PortScan& scan) {
    std::string message = scan.busy.empty() && scan.denied.empty()
                              ? "no serial port exists; plug in the adapter, or see the port map (--help)"
                              : "no port could be searched; 'velmora-cli ports' lists the ports there are";
    // The scan's finding may be out of date by now: if the port has become free, port_trouble
    // returns nothing and the short text stands in.
    for (const std::string& port : scan.busy) message += "\n" + port_trouble(port).value_or(port + " is held\n");
    for (const std::string& port : scan.denied) message += "\n" + port_trouble(port).value_or(port + " may not be opened\n");
    if (message.back() == '\n') message.pop_back();
    // The message is stored and not printed, because search() prefers the trouble of the port that
    // was asked for and adds the final newline itself.
    with_lock([&] { noPortMessage_ = message; });
}

// ---- what the core asks ----

std::optional<SearchChoice> Session::search_choice(int) {
    // The last value lets the search promote a block, and only a session that writes grants it.
    // The core's fallback speed is ignored in favour of the session's own.
    SearchChoice choice{port_.value_or(std::string()), speed_, access_ == Access::Writes};
    if (probe_) {
        // Digital and analogue sensors are both asked through blocks, so a probe for either rules
        // out the addressed request but does not tell the two apart; search() compares the kind
        // found with --kind.
        choice.askBlocks = *probe_ != ProfileKind::Addressed;
        choice.askAddress = *probe_ == ProfileKind::Addressed;
    }
    return choice;
}

std::optional<bool> Session::frequency_output() {
    std::lock_guard<std::mutex> g(lock_);
    // A form that is set comes before what the sensor reported, so a write uses the value about to
    // be written and not the old one.
    if (addressedForm_) return addressedForm_->varFrequency != 0;
    if (attached_.status)
        if (const std::optional<FlagControls> f = controls_of_flags(attached_.status->flags)) return f->frequency;
    return false;
}

std::optional<std::string> Session::filter_level() {
    std::lock_guard<std::mutex> g(lock_);
    // An unrecognised level gives an empty text and not an absent value, and so does a sensor that
    // has reported nothing.
    if (attached_.status) return controls_of_option(attached_.status->option).filterLevel.value_or("");
    if (attached_.block2) return filter_level_of_code(attached_.block2->filterCode()).value_or("");
    return std::string();
}

std::optional<AddressedForm> Session::addressed_form() {
    std::lock_guard<std::mutex> g(lock_);
    return addressedForm_;
}

std::optional<DigitalForm> Session::digital_form() {
    std::lock_guard<std::mutex> g(lock_);
    return digitalForm_;
}

std::optional<AnalogForm> Session::analog_form() {
    std::lock_guard<std::mutex> g(lock_);
    return analogForm_;
}

std::optional<std::string> Session::address_entry() {
    std::lock_guard<std::mutex> g(lock_);
    if (addressedForm_) return addressedForm_->valueIP;
    return std::nullopt;
}

std::optional<std::string> Session::point_text(PointField field) {
    std::lock_guard<std::mutex> g(lock_);
    // A text that was never set comes back empty, not as an absent value.
    return field == PointField::Full ? fullText_ : emptyText_;
}

}  // namespace vm::cli
