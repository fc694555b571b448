// set [--dry-run] [--no-verify] FILE|-|KEY=VALUE...: a profile written to
// the attached sensor with the window's own write, then read back.
//
// Every value is checked before the port is opened; what needs the sensor
// (its kind, the values a key left out stands for) is checked after the
// search and before the first write. The settings go first, as the window's
// "Установить" sends them, then the points as the calibration tab's forced
// commands (full, then empty). Each write is read back by the poll that
// refills the form after it.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "cli/commands.h"
#include "cli/console.h"
#include "cli/profile.h"
#include "cli/session.h"
#include "link/calibration_commands.h"
#include "link/install_task.h"
#include "protocol/addressed.h"
#include "protocol/block.h"
#include "sensor/install_plan.h"

namespace vm::cli {

namespace {

constexpr std::size_t kLargestProfile = 64 * 1024;

struct Options {
    bool dryRun = false;
    bool verify = true;
    std::optional<std::string> exclude;  // --exclude KEY,...
    std::vector<std::string> operands;
};

// The profile and the name messages give its source.
struct Source {
    ProfileRead read;
    std::string name;
};

// Reads the operands as one profile; an empty name with the message when it cannot.
Source read_source(const std::string& command, const std::vector<std::string>& operands, Io& io, int& failed) {
    std::size_t pairs = 0;
    for (const std::string& op : operands) pairs += op.find('=') != std::string::npos;
    if (pairs == operands.size()) return {read_pairs(operands), "the command line"};
    if (operands.size() != 1) {
        failed = usage_error(io, command + " takes one FILE, - or KEY=VALUE pairs, not a mix");
        return {};
    }
    const std::string& name = operands[0];
    std::optional<std::string> text;
    std::string source = name;
    if (name == "-") {
        source = "standard input";
        text = read_whole(std::cin, kLargestProfile);
    } else {
        std::error_code ec;
        if (std::filesystem::is_directory(std::filesystem::u8path(name), ec)) {
            io.err << "velmora-cli: " << command << ": '" << name << "' is a folder; give a profile file (as get writes it), - for "
                      "standard input, or KEY=VALUE pairs\n";
            failed = kUsage;
            return {};
        }
        std::ifstream in(std::filesystem::u8path(name), std::ios::binary);
        if (!in) {
            if (is_profile_key(name))
                io.err << "velmora-cli: " << command << ": '" << name << "' is a key without a value; give it as " << name
                       << "=VALUE (" << command << " --help lists what each key takes)\n";
            else
                io.err << "velmora-cli: " << command << ": no file '" << name << "' can be read; " << command << " takes a profile FILE, - for "
                          "standard input, or KEY=VALUE pairs (" << command << " --help lists the keys)\n";
            failed = kUsage;
            return {};
        }
        text = read_whole(in, kLargestProfile);
    }
    if (!text) {
        io.err << "velmora-cli: " << command << ": " << source << " is larger than 64 KiB; a profile is a few lines\n";
        failed = kUsage;
        return {};
    }
    return {read_profile(*text, source), source};
}

bool gives_settings(const Profile& p) {
    for (const Entry& e : p.entries)
        if (e.key != "empty" && e.key != "full") return true;
    return false;
}

// What the write sends, decided from the profile and the values the sensor reported.
struct Write {
    SensorKind kind = SensorKind::NoSensor;
    bool settings = false;
    AddressedForm addressedForm;
    AddressedPlan addressed;
    DigitalForm digitalForm;
    DigitalSettings digital;
    AnalogSettings analog;
    std::vector<CalibrationWrite> points;
};

// The write, or the message saying why it cannot be made.
std::optional<Write> plan_write(const Profile& p, const Attached& a, std::string& why) {
    Write w;
    w.kind = a.kind;
    w.settings = gives_settings(p);
    w.points = points_write(p);
    if (!w.settings) return w;
    switch (a.kind) {
        case SensorKind::Addressed: {
            const std::optional<AddressedForm> form = addressed_form(p, *a.status, why);
            if (!form) return std::nullopt;
            const std::optional<AddressedPlan> plan = addressed_plan(*form, a.status->address, why);
            if (!plan) return std::nullopt;
            w.addressedForm = *form;
            w.addressed = *plan;
            return w;
        }
        case SensorKind::BlockDigital: {
            w.digitalForm = digital_form(p, *a.block2);
            const std::optional<DigitalSettings> s = digital_write(p, *a.block2, why);
            if (!s) return std::nullopt;
            w.digital = *s;
            return w;
        }
        case SensorKind::BlockAnalog: {
            const std::optional<AnalogSettings> s = analog_write(p, *a.block2, why);
            if (!s) return std::nullopt;
            w.analog = *s;
            return w;
        }
        case SensorKind::NoSensor: break;
    }
    why = "no sensor";
    return std::nullopt;
}

CalibrationCommand forced_command(const CalibrationWrite& c) {
    return c.command == CalibrationCommand::ForceFull ? CalibrationCommand::ForceFull : CalibrationCommand::ForceEmpty;
}

// ---- --dry-run: the frames, in the order they would go out ----

// A frame as hex, the secret it carries (write-access code, device password) shown as "**".
std::string shown(const Bytes& frame, const Bytes& secret) {
    std::string out;
    std::size_t hide = frame.size();
    for (std::size_t i = 0; !secret.empty() && i + secret.size() <= frame.size(); ++i)
        if (std::equal(secret.begin(), secret.end(), frame.begin() + static_cast<std::ptrdiff_t>(i))) {
            hide = i;
            break;
        }
    for (std::size_t i = 0; i < frame.size(); ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02X", frame[i]);
        out += (i ? " " : "") + (i >= hide && i < hide + secret.size() ? std::string("**") : std::string(pair));
    }
    return out;
}

class FrameList {
public:
    explicit FrameList(std::ostream& out) : out_(out) {}
    void frame(const std::string& name, const Bytes& bytes, const Bytes& secret = {}) {
        out_ << name << ": " << shown(bytes, secret) << "\n";
    }
    void copy(const std::string& name, const std::string& what) { out_ << name << ": " << what << "\n"; }

private:
    std::ostream& out_;
};

// `promoted`: the write's search would copy block 3 into block 2 first.
void dry_run(const Write& w, const Attached& a, bool promoted, const Settings& settings, std::ostream& out) {
    FrameList list(out);
    if (promoted) {
        list.frame("ReadBlock 3", ReadBlock(3));
        list.copy("WriteBlock 2", "block 3 as read just before, copied (the search's block promotion)");
    }
    const Bytes code = settings.write_access_code.bytes();
    const Bytes password = settings.device_password.bytes();
    std::uint8_t address = a.address;
    ConfigBlock block2 = a.block2.value_or(ConfigBlock{});
    // The digital write of a new block 3, settings or a point alike: it is
    // read back and copied into block 2.
    const auto digital_write = [&](const ConfigBlock& block3) {
        list.frame("Unlock", Unlock(password), password);
        list.frame("ReadBlock 2", ReadBlock(2));
        list.frame("WriteBlock 3", WriteBlock(3, block3));
        list.frame("ReadBlock 3", ReadBlock(3));
        list.copy("WriteBlock 2", "block 3 as read just before, copied");
        block2 = block3;
    };
    // The analogue write's end, once its blocks have been read: block 3, the
    // two unlocks, block 1 written back and the finalising frame.
    const auto analog_write = [&](const ConfigBlock& block3) {
        list.frame("WriteBlock 3", analog_write_frame(block3));
        list.frame("Unlock", Unlock(password), password);
        list.frame("Unlock", Unlock(password), password);
        list.copy("WriteBlock 1", "block 1 as read just before, written back");
        list.frame("Finalize", Finalize());
        block2 = block3;
    };
    if (w.settings) {
        switch (w.kind) {
            case SensorKind::Addressed:
                list.frame("WriteSettings", WriteSettings(address, code, w.addressed.flags, w.addressed.option), code);
                if (w.addressed.address == AddressAction::Change) {
                    list.frame("WriteAddress", WriteAddress(address, code, w.addressed.newAddress), code);
                    address = w.addressed.newAddress;
                }
                break;
            case SensorKind::BlockDigital: {
                const ConfigBlock block3 = digital_settings_block(block2, w.digital);
                digital_write(block3);
                break;
            }
            case SensorKind::BlockAnalog: {
                const ConfigBlock block3 = analog_settings_block(block2, w.analog);
                list.frame("ReadBlock 2", ReadBlock(2));
                list.frame("ReadBlock 1", ReadBlock(1));
                list.frame("Unlock", Unlock(password), password);
                analog_write(block3);
                break;
            }
            case SensorKind::NoSensor: break;
        }
    }
    for (const CalibrationWrite& c : w.points) {
        switch (w.kind) {
            case SensorKind::Addressed: {
                const AddressedCalibration frame = addressed_calibration(forced_command(c), address, code, c.value);
                list.frame(frame.name, frame.frame, code);
                break;
            }
            case SensorKind::BlockDigital: {
                const ConfigBlock block3 = digital_calibration_block(block2, c);
                digital_write(block3);
                break;
            }
            case SensorKind::BlockAnalog: {
                const ConfigBlock block3 = analog_calibration_block(block2, c);
                list.frame("Unlock", Unlock(password), password);
                list.frame("ReadBlock 2", ReadBlock(2));
                list.frame("ReadBlock 1", ReadBlock(1));
                analog_write(block3);
                break;
            }
            case SensorKind::NoSensor: break;
        }
    }
}

// ---- what the write should leave, and what the sensor holds ----

// The sensor's values once the whole write has been carried out: the plan
// applied to what it reported, as a profile of every key of its kind.
Profile expected_profile(const Write& w, const Attached& a) {
    if (w.kind == SensorKind::Addressed) {
        StatusFields st = *a.status;
        if (w.settings) {
            st.flags = w.addressed.flags;
            st.option = w.addressed.option;
            if (w.addressed.address == AddressAction::Change) st.address = w.addressed.newAddress;
        }
        for (const CalibrationWrite& c : w.points)
            (c.command == CalibrationCommand::ForceFull ? st.fullCount : st.emptyCount) = c.value;
        return profile_of_status(st);
    }
    const bool digital = w.kind == SensorKind::BlockDigital;
    ConfigBlock b = *a.block2;
    if (w.settings) b = digital ? digital_settings_block(b, w.digital) : analog_settings_block(b, w.analog);
    for (const CalibrationWrite& c : w.points)
        b = digital ? digital_calibration_block(b, c) : analog_calibration_block(b, c);
    return profile_of_block(digital ? ProfileKind::Digital : ProfileKind::Analogue, b);
}

std::string value_in(const Profile& p, const std::string& key) {
    const Entry* e = p.find(key);
    return e ? e->value : std::string("(none)");
}

// "filter: wrote maximum, sensor holds minimum" for each key that differs.
std::string mismatches(const std::vector<std::string>& keys, const Profile& expected, const Profile& held) {
    std::string out;
    for (const std::string& key : keys)
        if (value_in(expected, key) != value_in(held, key))
            out += key + ": wrote " + value_in(expected, key) + ", sensor holds " + value_in(held, key) + "\n";
    return out;
}

// One part of the write: the settings, or one point, and the keys it sets.
struct Step {
    std::vector<std::string> keys;
};

// The progress line of the write in progress.
class Reporter {
public:
    explicit Reporter(Io& io) : io_(io) {}
    void progress(const std::string& text) { vm::cli::progress(io_, text); }
    void clear() { vm::cli::progress(io_, ""); }

private:
    Io& io_;
};

// ---- the write ----

class Writer {
public:
    Writer(Session& s, Io& io, const Options& o, std::vector<std::string> keys, Profile before, Profile expected)
        : s_(s), io_(io), o_(o), keys_(std::move(keys)), before_(std::move(before)), expected_(std::move(expected)),
          report_(io) {}

    int run(const Write& w) {
        port_ = s_.attached().port;
        std::vector<std::string> settingKeys;
        for (const std::string& key : keys_)
            if (key != "empty" && key != "full") settingKeys.push_back(key);
        if (w.settings) steps_.push_back({settingKeys});
        for (const CalibrationWrite& c : w.points)
            steps_.push_back({{c.command == CalibrationCommand::ForceFull ? "full" : "empty"}});
        std::size_t step = 0;
        if (w.settings) {
            report_.progress(port_ + ": writing the settings...");
            if (const int rc = write_settings(w, step); rc != kDone) return rc;
            ++step;
        }
        for (const CalibrationWrite& c : w.points) {
            report_.progress(port_ + ": writing the " + steps_[step].keys[0] + " point...");
            if (const int rc = write_point(w.kind, c, step); rc != kDone) return rc;
            ++step;
        }
        report_.clear();
        if (!o_.verify) {
            done_line(false);
            return kDone;
        }
        const std::optional<Profile> held = profile_of(s_.attached());
        const std::string differ = held ? mismatches(keys_, expected_, *held) : std::string();
        if (!differ.empty()) {
            io_.err << prefixed(differ);
            return kNotHeld;
        }
        if (!windowNote_.empty()) {
            // Something the profile's keys do not show, in the window's words.
            io_.err << "velmora-cli: " << windowNote_ << (windowNote_.back() == '\n' ? "" : "\n");
            return kNotHeld;
        }
        done_line(true);
        return kDone;
    }

private:
    static std::string prefixed(const std::string& lines) {
        std::string out;
        std::size_t from = 0;
        while (from < lines.size()) {
            const std::size_t end = lines.find('\n', from);
            out += "velmora-cli: " + lines.substr(from, end - from) + "\n";
            from = end == std::string::npos ? lines.size() : end + 1;
        }
        return out;
    }

    void done_line(bool readBack) {
        const std::size_t n = keys_.size();
        tell(io_, port_ + ": " + std::to_string(n) + (n == 1 ? " key" : " keys") + " written" +
                      (readBack ? ", read back" : ", not read back"));
    }

    int write_settings(const Write& w, std::size_t step) {
        SensorCore& core = s_.core();
        std::function<TaskEnd(const TaskLink&)> op;
        switch (w.kind) {
            case SensorKind::Addressed:
                s_.set_addressed_form(w.addressedForm);
                op = [&core](const TaskLink& l) { return F2(core, l); };
                break;
            case SensorKind::BlockDigital:
                s_.set_digital_form(w.digitalForm);
                op = [&core](const TaskLink& l) { return F2(core, l); };
                break;
            case SensorKind::BlockAnalog: {
                const AnalogSettings settings = w.analog;
                op = [&core, settings](const TaskLink& l) { return install_analog_settings(core, l, settings); };
                break;
            }
            case SensorKind::NoSensor: return kNoSensor;
        }
        if (const int rc = ended(s_.run_task(Task::Install, op), w.kind, step); rc != kDone) return rc;
        return verify(step);
    }

    int write_point(SensorKind kind, const CalibrationWrite& c, std::size_t step) {
        SensorCore& core = s_.core();
        const CalibrationCommand op = forced_command(c);
        s_.set_point_text(*typed_point_field(op), std::to_string(c.value));
        const TaskEnd end = s_.run_task(Task::calibrate(op),
                                        [&core, op](const TaskLink& l) { return run_calibration(core, op, l); });
        // A digital sensor's point is in block 2 once the write's own block
        // promotion has run, so the next point is built on it.
        if (const int rc = ended(end, kind, step); rc != kDone) return rc;
        return verify(step);
    }

    int verify(std::size_t step) {
        if (!o_.verify) return kDone;
        const std::size_t mark = s_.exchanges_seen();
        const std::optional<std::string> message = s_.read_back();
        if (!message) {
            if (Session::interrupted()) return unfinished(kNoSensor, interrupted_text(), step);
            // The poll that reads the write back ended the link: say how.
            // It may have begun before the write ended, so its request can
            // come before `mark`.
            const std::vector<Exchange> polled = s_.exchanges_since(mark > 0 ? mark - 1 : 0);
            std::string what = "the link to the sensor was lost before the read-back";
            if (!polled.empty()) {
                const Exchange& last = polled.back();
                const std::string name = frame_name(last.frame, io_.settings.device_password.bytes());
                if (!last.portError.empty()) what += ": " + last.portError;
                else if (last.reply.empty()) what = "the sensor did not answer " + name + " after the write";
            }
            return unfinished(kNoSensor, what, step);
        }
        if (!message->empty()) windowNote_ += *message + (message->back() == '\n' ? "" : "\n");
        return kDone;
    }

    static std::string interrupted_text() {
        return "interrupted: the exchange in progress was finished, nothing more was sent";
    }

    // How a write task that did not end Done ended, told from the requests
    // it sent and what came back, then the keys reported.
    int ended(TaskEnd end, SensorKind kind, std::size_t step) {
        if (end == TaskEnd::Done) return kDone;
        if (end == TaskEnd::Stopped && Session::interrupted()) return unfinished(kNoSensor, interrupted_text(), step);
        const TaskFailure f = task_failure(s_.task_exchanges(), io_.settings);
        if (f.cause == TaskFailure::Cause::Refused) return unfinished(kRefused, f.text, step);
        // An addressed sensor ignores a frame whose write-access code it
        // does not know: silence, though it still answers a search.
        if (f.cause == TaskFailure::Cause::Silent && kind == SensorKind::Addressed && f.request != "ReadStatus") {
            if (const std::optional<Attached> again = s_.read_again()) {
                reread_ = again;
                return unfinished(kRefused,
                                  f.text + " but answers a search: it ignored the write-access code of settings.conf",
                                  step);
            }
        }
        return unfinished(kNoSensor, f.text, step);
    }

    // The failure told, then every key: held as written, held unchanged,
    // another value, or not read back (sent, or not sent at all).
    int unfinished(int code, const std::string& what, std::size_t step) {
        report_.clear();
        std::optional<Profile> now;
        if (!reread_ && !Session::interrupted()) reread_ = s_.read_again();
        if (reread_) now = profile_of(*reread_);
        io_.err << "velmora-cli: " << port_ << ": " << what << "\n"
                << "velmora-cli: the write did not finish; "
                << (now ? "the sensor read again holds:" : "the sensor could not be read again:") << "\n";
        for (std::size_t i = 0; i < steps_.size(); ++i) {
            for (const std::string& key : steps_[i].keys) {
                const std::string wrote = value_in(expected_, key);
                std::string line = "  " + key + ": ";
                if (now) {
                    const std::string holds = value_in(*now, key);
                    if (holds == wrote) line += "holds " + holds + ", as written";
                    else if (holds == value_in(before_, key)) line += "holds " + holds + ", unchanged (wrote " + wrote + ")";
                    else line += "holds " + holds + " (wrote " + wrote + ")";
                } else if (i < step) {
                    line += wrote + (o_.verify ? ", as written (read back before)" : ", written, not read back");
                } else if (i > step) {
                    line += "holds " + value_in(before_, key) + ", unchanged: not sent";
                } else {
                    line += "could not be read back (wrote " + wrote + ")";
                }
                io_.err << line << "\n";
            }
        }
        return code;
    }

    Session& s_;
    Io& io_;
    const Options& o_;
    std::vector<std::string> keys_;
    Profile before_, expected_;
    Reporter report_;
    std::vector<Step> steps_;
    std::string port_;
    std::string windowNote_;  // the window's read-back messages
    std::optional<Attached> reread_;
};

}  // namespace

namespace {

// set, and diff (`diff`: compare only): the profile read and checked, the
// sensor searched for and read, then the write, or the keys that differ.
int write_or_compare(const Invocation& inv, Io& io, bool diff) {
    const std::string command = diff ? "diff" : "set";
    Options o;
    o.dryRun = !diff && inv.flag("--dry-run");
    o.verify = !inv.flag("--no-verify");
    if (const std::string* list = inv.option("--exclude")) o.exclude = *list;
    o.operands = inv.args;
    if (o.operands.empty())
        return usage_error(io, command + " needs a profile: FILE, - for standard input, or KEY=VALUE...");
    int failed = kDone;
    const Source source = read_source(command, o.operands, io, failed);
    if (failed != kDone) return failed;
    if (!source.read.profile) {
        io.err << "velmora-cli: " << source.read.error << "\n";
        return kUsage;
    }
    Profile profile = *source.read.profile;
    if (o.exclude) {
        if (const std::string bad = exclude_keys(profile, *o.exclude); !bad.empty()) return usage_error(io, bad);
    }
    if (profile.entries.empty()) {
        io.err << "velmora-cli: " << source.name << ": nothing to " << (diff ? "compare" : "write")
               << " (no key but kind)\n";
        return kUsage;
    }

    if (inv.kind && profile.kind && *inv.kind != *profile.kind) {
        io.err << "velmora-cli: " << source.name << " is a profile for " << kind_word(*profile.kind)
               << " sensors, --kind asks for " << kind_word(*inv.kind) << "; nothing was written\n";
        return kUsage;
    }
    Session session(inv, io, o.dryRun || diff ? Access::ReadOnly : Access::Writes);
    if (profile.kind) session.probe_only(*profile.kind);
    if (!session.search()) return kNoSensor;
    Attached a = session.attached();
    bool promoted = false;
    // A write's search copies a digital sensor's block 3 into block 2 (the
    // block promotion) and the write is built on it; the dry run's search
    // sends no such frame, so it plans on block 3 as read.
    if (o.dryRun && a.kind == SensorKind::BlockDigital) {
        if (const std::optional<ConfigBlock> block = session.block_after_promotion()) {
            a.block2 = *block;
            promoted = true;
        }
    }
    const std::optional<Profile> held = profile_of(a);
    if (!held) {
        io.err << "velmora-cli: the sensor's first reply did not report its settings; nothing was written\n";
        return kNoSensor;
    }
    // A key given alone keeps the sensor's value of its partner.
    const Profile whole = with_partners(profile, *held);
    if (std::string problem = check_for_kind(whole, profile_kind(a.kind), source.name); !problem.empty()) {
        io.err << "velmora-cli: " << problem << "; nothing was written\n";
        return kUsage;
    }
    std::string why;
    const std::optional<Write> w = plan_write(whole, a, why);
    if (!w) {
        io.err << "velmora-cli: " << source.name << ": " << why << "; nothing was written\n";
        return kUsage;
    }
    if (o.dryRun) {
        dry_run(*w, a, promoted, io.settings, io.out);
        return kDone;
    }
    if (diff) {
        // The profile's values as the sensor would hold them once written
        // (volts rounded to the sensor's steps), against what it holds.
        std::vector<std::string> given;
        for (const Entry& e : profile.entries) given.push_back(e.key);
        const std::string differ = mismatches(given, expected_profile(*w, a), *held);
        std::size_t from = 0;
        while (from < differ.size()) {
            const std::size_t end = differ.find('\n', from);
            std::string line = differ.substr(from, end - from);
            line.replace(line.find(": wrote "), 8, ": profile ");
            io.out << line << "\n";
            from = end + 1;
        }
        return differ.empty() ? kDone : kNotHeld;
    }
    std::vector<std::string> keys;
    for (const Entry& e : whole.entries) keys.push_back(e.key);
    return Writer(session, io, o, keys, *held, expected_profile(*w, a)).run(*w);
}

}  // namespace

int run_set(const Invocation& inv, Io& io) { return write_or_compare(inv, io, false); }

int run_diff(const Invocation& inv, Io& io) { return write_or_compare(inv, io, true); }

}  // namespace vm::cli
