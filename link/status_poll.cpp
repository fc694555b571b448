#include "link/status_poll.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>

#include "app/left_panel.h"
#include "app/status.h"
#include "link/request.h"
#include "link/worker.h"
#include "platform/diagnostics.h"
#include "protocol/addressed.h"
#include "protocol/block.h"
#include "settings/establish_parameter.h"
#include "settings/settings_tab.h"

namespace vm {

namespace {

constexpr int kBlockAttempts = 3;
constexpr int kHeaderRetries = 2;
constexpr int kFrequencyOffset = 300;  // the level readout of an addressed sensor in frequency mode
constexpr int kSteadyStep = 100;       // a count moving by less than this is steady

// The poll's link ended under it, or the program is ending: stop quietly.
struct LinkGone {};

void diagnostic(const std::string& line) { diagnostic_line("status: " + line); }

std::string received_text(const Bytes& reply) {
    return std::to_string(reply.size()) + " bytes" + (reply.empty() ? "" : ": " + hex_spaced(reply));
}

int frequency_mode(App& app) { return frequency_output_chosen(app) ? 1 : 0; }

std::string filter_level(App& app) { return chosen_filter_level(app); }

// Runs fn, which shows values; false (with a diagnostic) when it failed for
// any reason other than the window being gone.
template <class F>
bool showing(const char* what, F&& fn) {
    try {
        fn();
        return true;
    } catch (const UiClosed&) {
        throw;
    } catch (const std::exception& e) {
        diagnostic(std::string(what) + " failed: " + e.what());
        return false;
    }
}

// One poll on the calling thread: knows whether it runs on a link's worker.
class Poll {
public:
    explicit Poll(App& a) : app(a), link_(current_worker_link()) {}

    // One request and its reply, with the port held for both.
    PortStatus exchange(const Bytes& request, std::size_t n, Bytes& reply) {
        std::lock_guard<std::recursive_mutex> turn(app.st.portTurn);
        if (!may_go_on()) throw LinkGone{};
        reply.clear();
        const PortStatus sent = send_request(*app.st.ser, request);
        if (!sent) return sent;
        return app.st.ser->read(n, reply);
    }

    // Closes the port and opens it again; false when it cannot be opened.
    bool reopen() {
        std::lock_guard<std::recursive_mutex> turn(app.st.portTurn);
        if (!may_go_on()) throw LinkGone{};
        app.st.ser->close();
        const PortStatus opened = app.st.ser->open();
        if (!opened) diagnostic("the port could not be opened again: " + opened.detail);
        return opened.ok();
    }

    // The link's 1-second pause; cut short only when the link or the program ends.
    void pause() {
        const bool full = link_ ? link_pause(app, *link_, app.poll_pause) : pause_unless_stopping();
        if (!full) throw LinkGone{};
    }

    PollEnd lost() {
        Nondata(app);
        return PollEnd::Lost;
    }

    PollEnd serial_error(const char* step, const PortStatus& s) {
        diagnostic(std::string(step) + ": serial error: " + s.detail);
        return lost();
    }

    App& app;

private:
    bool may_go_on() const { return link_ ? link_alive(app, *link_) : !app.st.stopping; }

    bool pause_unless_stopping() {
        std::unique_lock<std::mutex> g(app.st.lock);
        return !app.st.wake.wait_for(g, app.poll_pause, [&] { return app.st.stopping.load(); });
    }

    std::optional<std::uint64_t> link_;
};

std::uint8_t current_address(const App& app) {
    const Bytes adr = app.st.address();
    return adr.empty() ? 0 : adr[0];
}

std::optional<int> firmware_of(const App& app) {
    std::lock_guard<std::mutex> g(app.st.lock);
    return app.st.firmware;
}

void store_level(App& app, int level) {
    std::lock_guard<std::mutex> g(app.st.lock);
    app.st.level = level;
}

PollEnd poll_addressed(Poll& p) {
    App& app = p.app;
    const std::uint8_t address = current_address(app);
    Bytes reply;
    if (const PortStatus s = p.exchange(ReadStatus(address), kStatusReplyLength, reply); !s)
        return p.serial_error("ReadStatus", s);
    if (reply.size() != kStatusReplyLength) {
        diagnostic("ReadStatus: expected " + std::to_string(kStatusReplyLength) + " bytes, received " +
                   received_text(reply));
        p.pause();
    }
    if (reply.empty()) return p.lost();
    // The poll inside a search only confirms that the sensor answers.
    if (app.st.Connect == 0) return PollEnd::Kept;

    for (int k = 0; k < kHeaderRetries && !status_header_matches(reply, address); ++k) {
        diagnostic("ReadStatus: wrong header, asking again: " + received_text(reply));
        if (const PortStatus s = p.exchange(ReadStatus(address), kStatusReplyLength, reply); !s)
            return p.serial_error("ReadStatus", s);
    }
    const std::optional<int> firmware = firmware_of(app);
    if (!firmware) {
        diagnostic("ReadStatus: no firmware version known, the reply cannot be checked");
        return p.lost();
    }
    const auto version = static_cast<std::uint8_t>(*firmware);
    switch (check_status_reply(reply, version)) {
        case ReplyCheck::TooShort:
            diagnostic("ReadStatus: reply too short for its checksum: " + received_text(reply));
            return p.lost();
        case ReplyCheck::Mismatch:
            diagnostic("ReadStatus: checksum at byte " + std::to_string(status_checksum_position(version)) +
                       " does not match: " + received_text(reply));
            return PollEnd::Kept;
        case ReplyCheck::Ok:
            break;
    }
    if (!showing("showing the status reply", [&] { statusrun(app, reply); })) return p.lost();
    return PollEnd::Kept;
}

PollEnd poll_digital(Poll& p) {
    App& app = p.app;
    for (int attempt = 1; attempt <= kBlockAttempts; ++attempt) {
        Bytes reply;
        if (const PortStatus s = p.exchange(ReadLevel(), kLevelReplyLength, reply); !s)
            return p.serial_error("ReadLevel", s);
        const std::optional<LevelReading> reading = parse_level_reply(reply);
        if (!reading) {
            diagnostic("ReadLevel: attempt " + std::to_string(attempt) + " failed: " + received_text(reply));
            continue;
        }
        {
            std::lock_guard<std::mutex> g(app.st.lock);
            app.st.message_Adr = Bytes{reading->address};
            app.st.level = reading->level;
        }
        const bool shown = showing("showing T and N", [&] {
            show_temperature(app, reading->temperature);
            show_level(app, std::to_string(reading->level));
        });
        if (!shown) return p.lost();

        if (const PortStatus s = p.exchange(ReadBlock(2), kBlockSize, reply); !s)
            return p.serial_error("ReadBlock 2", s);
        const std::optional<ConfigBlock> block = ConfigBlock::from_reply(reply);
        if (!block || !block->crc_ok() || !names_block(reply, 2)) {
            diagnostic("ReadBlock 2: attempt " + std::to_string(attempt) + " failed: " + received_text(reply));
            continue;
        }
        const bool done = showing("showing the block", [&] {
            statusrun(app, reply);
            ProgressBar(app, static_cast<double>(
                                 digital_percentage(reading->level, block->minReading(), block->maxReading())));
        });
        return done ? PollEnd::Kept : p.lost();
    }
    diagnostic("digital sensor: three attempts failed");
    return p.lost();
}

// An analogue block of 69 bytes, taken without a checksum test.
void show_analog_block(App& app, const Bytes& reply) {
    const ConfigBlock block = *ConfigBlock::from_reply(reply);
    const std::uint32_t cnt = block.cnt(BlockKind::Analog);
    if (cnt != kNoCount) show_count(app, cnt);
    stabilization(app, cnt);
    statusrun(app, reply);
    const std::uint32_t empty = block.emptyCount();
    const std::uint32_t full = block.fullCount();
    if (empty == 0 || full == 0) return;  // not calibrated: bar and level keep their values
    const long percent = analog_percentage(cnt, empty, full);
    ProgressBar(app, static_cast<double>(percent));
    show_level(app, std::to_string(percent) + "%");
    store_level(app, static_cast<int>(percent));
}

PollEnd poll_analog(Poll& p) {
    App& app = p.app;
    int failed = 0;
    for (;;) {
        bool succeeded = false;
        bool error = false;
        try {
            Bytes reply;
            const PortStatus s = p.exchange(ReadBlock(2), kBlockSize, reply);
            // A port closed under the link (the port list was refreshed) is
            // not taken back: the link ends.
            if (s.code == PortErr::NotOpen) return p.serial_error("ReadBlock 2", s);
            if (!s) throw std::runtime_error("ReadBlock 2: serial error: " + s.detail);
            diagnostic("ReadBlock 2: received " + received_text(reply));
            // A block naming another block is an earlier request's late reply.
            if (is_block_reply(reply, 2)) {
                show_analog_block(app, reply);
                succeeded = true;
            }
        } catch (const UiClosed&) {
            throw;
        } catch (const std::exception& e) {
            diagnostic(std::string("analogue sensor: attempt failed: ") + e.what());
            error = true;
        }
        if (!succeeded) {
            ++failed;
            if (error) {
                infwin(app, Indicator::SettingsApplied);
                if (!p.reopen()) return p.lost();
                p.pause();
            }
        }
        if (failed == kBlockAttempts) {
            diagnostic("analogue sensor: three attempts failed");
            return p.lost();
        }
        if (succeeded) {
            if (failed > 0) infwin(app, Indicator::Stabilised);
            return PollEnd::Kept;
        }
    }
}

}  // namespace

std::optional<int> required_steady_polls(const std::string& filterLevel) {
    if (filterLevel == kFilterMaximum) return 10;
    if (filterLevel == kFilterMedium) return 9;
    if (filterLevel == kFilterMinimum) return 8;
    if (filterLevel == kFilterOff) return 7;
    return std::nullopt;
}

long digital_percentage(std::uint16_t level, std::uint16_t minReading, std::uint16_t maxReading) {
    if (maxReading == minReading) return 100;
    const double span = (static_cast<double>(maxReading) - minReading) / 100.0;
    // Rounding to nearest in the default mode: halves go to the even neighbour.
    return std::lrint((static_cast<double>(level) - minReading) / span);
}

long analog_percentage(std::uint32_t cnt, std::uint32_t emptyCount, std::uint32_t fullCount) {
    if (fullCount == emptyCount) return 100;
    const double span = (static_cast<double>(fullCount) - emptyCount) / 100.0;
    const double percent = (static_cast<double>(cnt) - emptyCount) / span;
    return std::lrint(std::clamp(percent, 0.0, 100.0));
}

void stabilization(App& app, std::uint32_t cnt) {
    int run = 0;
    bool steady = false;
    {
        std::lock_guard<std::mutex> g(app.st.lock);
        const long d = static_cast<long>(app.st.cntstab) - static_cast<long>(cnt);
        app.st.cntstab = static_cast<int>(cnt);
        steady = -kSteadyStep < d && d < kSteadyStep;
        app.st.count = steady ? app.st.count + 1 : 0;
        run = app.st.count;
    }
    if (!steady) infwin(app, Indicator::Stabilising);
    const std::optional<int> needed = required_steady_polls(filter_level(app));
    if (needed && run == *needed) infwin(app, Indicator::Stabilised);
}

void statusrun(App& app, const Bytes& answerB) {
    if (app.st.Set == 0) {
        establishParameter(app, answerB);
        app.st.Set = 1;
    }
    switch (app.st.kind()) {
        case SensorKind::Addressed: {
            const std::optional<StatusFields> f = status_fields(answerB);
            if (!f) throw std::runtime_error("status reply too short to show");
            show_temperature(app, f->temperature);
            const int level = f->level + (frequency_mode(app) != 0 ? kFrequencyOffset : 0);
            store_level(app, level);
            show_level(app, std::to_string(level));
            ProgressBar(app, level);
            show_count(app, f->cnt);
            stabilization(app, f->cnt);
            break;
        }
        case SensorKind::BlockDigital: {
            const std::optional<ConfigBlock> block = ConfigBlock::from_reply(answerB);
            if (!block) throw std::runtime_error("block too short to show");
            const std::uint32_t cnt = block->cnt(BlockKind::Digital);
            if (cnt != kNoCount) show_count(app, cnt);
            stabilization(app, cnt);
            break;
        }
        case SensorKind::BlockAnalog:
        case SensorKind::NoSensor:
            break;
    }
}

PollEnd poll_status(App& app) {
    Poll p(app);
    try {
        switch (app.st.kind()) {
            case SensorKind::Addressed: return poll_addressed(p);
            case SensorKind::BlockDigital: return poll_digital(p);
            case SensorKind::BlockAnalog: return poll_analog(p);
            case SensorKind::NoSensor: return PollEnd::Kept;
        }
    } catch (const LinkGone&) {
        return PollEnd::Stopped;
    }
    return PollEnd::Kept;
}

void status(App& app) { poll_status(app); }

}  // namespace vm
