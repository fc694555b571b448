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
    std::vector<std::string> operands;
};

// The profile and the name messages give its source.
struct Source {
    ProfileRead read;
    std::string name;
};

// Reads the operands as one profile; an empty name with the message when it cannot.
Source read_source(const std::vector<std::string>& operands, Io& io, int& failed) {
    std::size_t pairs = 0;
    for (const std::string& op : operands) pairs += op.find('=') != std::string::npos;
    if (pairs == operands.size()) return {read_pairs(operands), "the command line"};
    if (operands.size() != 1) {
        failed = usage_error(io, "set takes one FILE, - or KEY=VALUE pairs, not a mix");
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
            io.err << "velmora-cli: set: '" << name << "' is a folder; give a profile file (as get writes it), - for "
                      "standard input, or KEY=VALUE pairs\n";
            failed = kUsage;
            return {};
        }
        std::ifstream in(std::filesystem::u8path(name), std::ios::binary);
        if (!in) {
            if (is_profile_key(name))
                io.err << "velmora-cli: set: '" << name << "' is a key without a value; give it as " << name
                       << "=VALUE (set --help lists what each key takes)\n";
            else
                io.err << "velmora-cli: set: no file '" << name << "' can be read; set takes a profile FILE, - for "
                          "standard input, or KEY=VALUE pairs (set --help lists the keys)\n";
            failed = kUsage;
            return {};
        }
        text = read_whole(in, kLargestProfile);
    }
    if (!text) {
        io.err << "velmora-cli: set: " << source << " is larger than 64 KiB; a profile is a few lines\n";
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

// ---- the write ----

class Writer {
public:
    Writer(Session& s, Io& io, const Options& o) : s_(s), io_(io), o_(o) {}

    int run(const Write& w) {
        if (w.settings) {
            const int rc = write_settings(w);
            if (rc != kDone) return rc;
        }
        for (const CalibrationWrite& c : w.points) {
            const int rc = write_point(w.kind, c);
            if (rc != kDone) return rc;
        }
        return mismatches_.empty() ? kDone : kNotHeld;
    }

private:
    int write_settings(const Write& w) {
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
        if (const int rc = ended(s_.run_task(Task::Install, op), w.kind); rc != kDone) return rc;
        return verify();
    }

    int write_point(SensorKind kind, const CalibrationWrite& c) {
        SensorCore& core = s_.core();
        const CalibrationCommand op = forced_command(c);
        s_.set_point_text(*typed_point_field(op), std::to_string(c.value));
        const TaskEnd end = s_.run_task(Task::calibrate(op),
                                        [&core, op](const TaskLink& l) { return run_calibration(core, op, l); });
        // A digital sensor's point is in block 2 once the write's own block
        // promotion has run, so the next point is built on it.
        if (const int rc = ended(end, kind); rc != kDone) return rc;
        return verify();
    }

    int verify() {
        if (!o_.verify) return kDone;
        const std::optional<std::string> message = s_.read_back();
        if (!message) return lost();
        note(*message);
        return kDone;
    }

    void note(const std::string& message) {
        if (message.empty()) return;
        mismatches_ += message;
        io_.err << "velmora-cli: " << message << (message.back() == '\n' ? "" : "\n");
    }

    int lost() {
        if (Session::interrupted()) return interrupted();
        io_.err << "velmora-cli: the link to the sensor was lost before the read-back: it stopped answering\n";
        return kNoSensor;
    }

    int interrupted() {
        io_.err << "velmora-cli: interrupted: the exchange in progress was finished, nothing more was sent\n";
        return kNoSensor;
    }

    int ended(TaskEnd end, SensorKind kind) {
        switch (end) {
            case TaskEnd::Done: return kDone;
            case TaskEnd::Refused:
                io_.err << "velmora-cli: the sensor refused the device password of settings.conf; nothing was written\n";
                return kRefused;
            case TaskEnd::Stopped:
                if (Session::interrupted()) return interrupted();
                io_.err << "velmora-cli: the write stopped: the sensor stopped answering\n";
                return kNoSensor;
            case TaskEnd::Lost: break;
        }
        // An addressed sensor ignores a frame whose write-access code it
        // does not know: silence, then the link is lost. One that still
        // answers a search was there all along and refused the code.
        if (kind == SensorKind::Addressed && !Session::interrupted() && s_.search()) {
            io_.err << "velmora-cli: the sensor did not answer the write but answers a search: it refused the "
                       "write-access code of settings.conf\n";
            return kRefused;
        }
        return kNoSensor;
    }

    Session& s_;
    Io& io_;
    const Options& o_;
    std::string mismatches_;
};

}  // namespace

int run_set(const Invocation& inv, Io& io) {
    Options o;
    o.dryRun = inv.flag("--dry-run");
    o.verify = !inv.flag("--no-verify");
    o.operands = inv.args;
    if (o.operands.empty()) return usage_error(io, "set needs a profile: FILE, - for standard input, or KEY=VALUE...");
    int failed = kDone;
    const Source source = read_source(o.operands, io, failed);
    if (failed != kDone) return failed;
    if (!source.read.profile) {
        io.err << "velmora-cli: " << source.read.error << "\n";
        return kUsage;
    }
    const Profile& profile = *source.read.profile;
    if (profile.entries.empty()) {
        io.err << "velmora-cli: " << source.name << ": nothing to write (no key but kind)\n";
        return kUsage;
    }

    if (inv.kind && profile.kind && *inv.kind != *profile.kind) {
        io.err << "velmora-cli: " << source.name << " is a profile for " << kind_word(*profile.kind)
               << " sensors, --kind asks for " << kind_word(*inv.kind) << "; nothing was written\n";
        return kUsage;
    }
    Session session(inv, io, o.dryRun ? Access::ReadOnly : Access::Writes);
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
    if (std::string problem = check_for_kind(profile, profile_kind(a.kind), source.name); !problem.empty()) {
        io.err << "velmora-cli: " << problem << "; nothing was written\n";
        return kUsage;
    }
    std::string why;
    const std::optional<Write> w = plan_write(profile, a, why);
    if (!w) {
        io.err << "velmora-cli: " << source.name << ": " << why << "; nothing was written\n";
        return kUsage;
    }
    if (o.dryRun) {
        dry_run(*w, a, promoted, io.settings, io.out);
        return kDone;
    }
    return Writer(session, io, o).run(*w);
}

}  // namespace vm::cli
