/*
 * Asks the connected sensor for its state once and turns the reply into events and stored values.
 * poll_status chooses a conversation by sensor kind; that conversation exchanges frames through a
 * Poll, tests the replies and passes an accepted one to show_accepted_reply. From there the form
 * is filled if it is due, and the count reaches stabilization, which tracks the steady run from
 * poll to poll. PollEnd tells the caller how it went: Kept leaves the link up, Stopped means the
 * scope is over, Lost means lose_link has already run. The stored level and steady run change
 * under core.st.lock, which is released before events go out.
 */
#include "link/status_poll.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "platform/diagnostics.h"
#include "protocol/addressed.h"
#include "protocol/block.h"
#include "sensor/level_bar.h"

namespace vm {

namespace {

// Counts whole rounds of ReadLevel and ReadBlock for a digital sensor, and unsuccessful block
// reads for an analogue one.
constexpr int kBlockAttempts = 3;
// Repeats beyond the first request, so one addressed poll sends ReadStatus at most three times.
constexpr int kHeaderRetries = 2;
constexpr int kSteadyStep = 100;       // a count moving by less than this is steady

void diagnostic(const std::string& line) { diagnostic_line("status: " + line); }

std::string received_text(const Bytes& reply) {
    return std::to_string(reply.size()) + " bytes" + (reply.empty() ? "" : ": " + hex_spaced(reply));
}

// Runs fn, which tells what to show; false (with a diagnostic) when it
// failed: whoever shows the core threw.
template <class F>
bool showing(const char* what, F&& fn) {
    // Turning the exception into false lets the poll choose the consequence: the addressed and
    // digital polls drop the link, while the analogue poll reopens the port and tries again.
    try {
        fn();
        return true;
    } catch (const std::exception& e) {
        diagnostic(std::string(what) + " failed: " + e.what());
        return false;
    }
}

// One poll for the link work it serves.
class Poll {
public:
    Poll(SensorCore& c, const LinkScope& scope) : core(c), scope_(scope) {}

    // One request and its reply, with the port held for both.
    LinkResult<Bytes> exchange(const Bytes& request, std::size_t n) { return core.link.exchange(scope_, request, n); }

    // Closes the port and opens it again.
    LinkResult<Done> reopen() {
        return core.link.with_port(scope_, [](LinkSession& port) { return port.reopen(); });
    }

    // The link's 1-second pause; false when cut short because the link or the program ended.
    bool pause() { return core.link.pause(scope_, core.poll_pause); }

    // Runs the disconnect routine before returning, so a caller only has to return this result and
    // must not use the port afterwards.
    PollEnd lost() {
        lose_link(core);
        return PollEnd::Lost;
    }

    // A failed exchange: the link's end stops the poll quietly, a port failure ends the link.
    template <class T>
    PollEnd failed(const char* step, const LinkResult<T>& r) {
        if (r.ended()) return PollEnd::Stopped;
        diagnostic(std::string(step) + ": serial error: " + r.detail());
        return lost();
    }

    SensorCore& core;

private:
    LinkScope scope_;
};

// Returns a copy taken under the lock, so the caller can test and use it without holding the lock.
std::optional<int> firmware_of(const SensorCore& core) {
    std::lock_guard<std::mutex> g(core.st.lock);
    return core.st.firmware;
}

// Takes the lock itself. The mutex is not recursive, so a caller must not already hold it.
void store_level(SensorCore& core, int level) {
    std::lock_guard<std::mutex> g(core.st.lock);
    core.st.level = level;
}

PollEnd poll_addressed(Poll& p) {
    SensorCore& core = p.core;
    const std::uint8_t address = core.st.current_address();
    LinkResult<Bytes> asked = p.exchange(ReadStatus(address), kStatusReplyLength);
    if (!asked) return p.failed("ReadStatus", asked);
    Bytes reply = *asked;
    // A short reply that has some bytes is logged and followed by a pause, then goes on to the
    // tests below; only an empty one ends the link here.
    if (reply.size() != kStatusReplyLength) {
        diagnostic("ReadStatus: expected " + std::to_string(kStatusReplyLength) + " bytes, received " +
                   received_text(reply));
        if (!p.pause()) return PollEnd::Stopped;
    }
    if (reply.empty()) return p.lost();
    // The poll inside a search only confirms that the sensor answers.
    if (!core.link.connected()) return PollEnd::Kept;

    // The first reply is tested before anything is repeated, so a matching header costs no extra
    // request. The newest reply replaces the older one and is what the checksum test sees.
    for (int k = 0; k < kHeaderRetries && !status_header_matches(reply, address); ++k) {
        diagnostic("ReadStatus: wrong header, asking again: " + received_text(reply));
        asked = p.exchange(ReadStatus(address), kStatusReplyLength);
        if (!asked) return p.failed("ReadStatus", asked);
        reply = *asked;
    }
    // The position of the checksum depends on the firmware version, so the reply cannot be tested
    // without one.
    const std::optional<int> firmware = firmware_of(core);
    if (!firmware) {
        diagnostic("ReadStatus: no firmware version known, the reply cannot be checked");
        return p.lost();
    }
    const auto version = static_cast<std::uint8_t>(*firmware);
    switch (check_status_reply(reply, version)) {
        case ReplyCheck::TooShort:
            diagnostic("ReadStatus: reply too short for its checksum: " + received_text(reply));
            return p.lost();
        // A wrong checksum costs only this poll: nothing is shown and the link is kept, whereas a
        // reply too short to test ends the link.
        case ReplyCheck::Mismatch:
            diagnostic("ReadStatus: checksum at byte " + std::to_string(status_checksum_position(version)) +
                       " does not match: " + received_text(reply));
            return PollEnd::Kept;
        case ReplyCheck::Ok:
            break;
    }
    const std::optional<StatusFields> fields = status_fields(reply);
    if (!fields) {
        diagnostic("showing the status reply failed: status reply too short to show");
        return p.lost();
    }
    if (!showing("showing the status reply", [&] { show_accepted_reply(core, *fields); })) return p.lost();
    return PollEnd::Kept;
}

// An attempt needs both a level reply and a valid block 2. If either is unusable the round starts
// again at ReadLevel, so the bar is computed from a level and limits read in the same round. Port
// failures are not retried here; they leave through failed().
PollEnd poll_digital(Poll& p) {
    SensorCore& core = p.core;
    for (int attempt = 1; attempt <= kBlockAttempts; ++attempt) {
        const LinkResult<Bytes> level = p.exchange(ReadLevel(), kLevelReplyLength);
        if (!level) return p.failed("ReadLevel", level);
        const std::optional<LevelReading> reading = parse_level_reply(*level);
        if (!reading) {
            diagnostic("ReadLevel: attempt " + std::to_string(attempt) + " failed: " + received_text(*level));
            continue;
        }
        {
            // Address and level come from one reply and are stored under one lock, so a reader
            // holding the lock sees them as a pair.
            std::lock_guard<std::mutex> g(core.st.lock);
            core.st.message_Adr = Bytes{reading->address};
            core.st.level = reading->level;
        }
        // Shown before the block is requested, so temperature and level are updated even when the
        // block then fails.
        const bool shown = showing("showing T and N", [&] {
            Reading r;
            r.temperature = reading->temperature;
            r.level = std::to_string(reading->level);
            core.events().reading(r);
        });
        if (!shown) return p.lost();

        const LinkResult<Bytes> asked = p.exchange(ReadBlock(2), kBlockSize);
        if (!asked) return p.failed("ReadBlock 2", asked);
        const Bytes& reply = *asked;
        const std::optional<ConfigBlock> block = ConfigBlock::from_reply(reply);
        // The parse test must come first because the CRC test dereferences the optional. The last
        // test rejects an intact block that answers a request for a different block.
        if (!block || !block->crc_ok() || !names_block(reply, 2)) {
            diagnostic("ReadBlock 2: attempt " + std::to_string(attempt) + " failed: " + received_text(reply));
            continue;
        }
        const bool done = showing("showing the block", [&] {
            show_accepted_reply(core, *block);
            Reading r;
            r.bar = static_cast<double>(digital_percentage(reading->level, block->minReading(), block->maxReading()));
            core.events().reading(r);
        });
        return done ? PollEnd::Kept : p.lost();
    }
    diagnostic("digital sensor: three attempts failed");
    return p.lost();
}

// An analogue block of 69 bytes, taken without a checksum test.
void show_analog_block(SensorCore& core, const Bytes& reply) {
    // The optional is dereferenced untested, so the caller must have accepted the reply with
    // is_block_reply first.
    const ConfigBlock block = *ConfigBlock::from_reply(reply);
    const std::uint32_t cnt = block.cnt(BlockKind::Analog);
    if (cnt != kNoCount) {
        Reading r;
        r.count = cnt;
        core.events().reading(r);
    }
    stabilization(core, cnt);
    // For an analogue sensor this only serves the form refill and returns before its own call to
    // stabilization, so the count is not entered twice.
    show_accepted_reply(core, block);
    // No count is no level: the level readout and the bar keep their values.
    if (cnt == kNoCount) return;
    const std::uint32_t empty = block.emptyCount();
    const std::uint32_t full = block.fullCount();
    if (empty == 0 || full == 0) return;  // not calibrated: bar and level keep their values
    const long percent = analog_percentage(cnt, empty, full);
    Reading r;
    r.bar = static_cast<double>(percent);
    r.level = std::to_string(percent) + "%";
    core.events().reading(r);
    // Stored after the event, so if the event throws, the stored level keeps its former value.
    store_level(core, static_cast<int>(percent));
}

// Repeats ReadBlock 2 until one block is shown or three attempts have failed. Unlike the digital
// poll, it answers a serial error by reopening the port, except when the port was found closed.
PollEnd poll_analog(Poll& p) {
    SensorCore& core = p.core;
    int failed = 0;
    for (;;) {
        // Both flags stay false when a reply arrived but was not block 2. That counts as a failed
        // attempt, yet the request is repeated at once without reopening the port.
        bool succeeded = false;
        bool error = false;
        const LinkResult<Bytes> asked = p.exchange(ReadBlock(2), kBlockSize);
        if (asked.ended()) return PollEnd::Stopped;
        // A port closed under the link (the port list was refreshed) is
        // not taken back: the link ends.
        if (!asked && asked.port().code == PortErr::NotOpen) return p.failed("ReadBlock 2", asked);
        if (!asked) {
            diagnostic("analogue sensor: attempt failed: ReadBlock 2: serial error: " + asked.detail());
            error = true;
        } else {
            diagnostic("ReadBlock 2: received " + received_text(*asked));
            // A block naming another block is an earlier request's late reply.
            if (is_block_reply(*asked, 2)) {
                succeeded = showing("analogue sensor: attempt", [&] { show_analog_block(core, *asked); });
                error = !succeeded;
            }
        }
        if (!succeeded) {
            ++failed;
            if (error) {
                core.events().indicator(Indicator::SettingsApplied);
                const LinkResult<Done> reopened = p.reopen();
                if (reopened.ended()) return PollEnd::Stopped;
                if (!reopened) {
                    diagnostic("the port could not be opened again: " + reopened.detail());
                    return p.lost();
                }
                if (!p.pause()) return PollEnd::Stopped;
            }
        }
        // Tested after the recovery above, so a third error still reopens the port and pauses
        // before the link is dropped.
        if (failed == kBlockAttempts) {
            diagnostic("analogue sensor: three attempts failed");
            return p.lost();
        }
        if (succeeded) {
            // Success after an earlier failure sends Stabilised directly, whatever length the
            // steady run has.
            if (failed > 0) core.events().indicator(Indicator::Stabilised);
            return PollEnd::Kept;
        }
    }
}

}  // namespace

// Even with the filter off a run of seven is needed. For an unlisted text stabilization keeps
// counting but does not report Stabilised.
std::optional<int> required_steady_polls(const std::string& filterLevel) {
    if (filterLevel == kFilterMaximum) return 10;
    if (filterLevel == kFilterMedium) return 9;
    if (filterLevel == kFilterMinimum) return 8;
    if (filterLevel == kFilterOff) return 7;
    return std::nullopt;
}

// With limits 1000 and 3000 the span is 20 per percent: level 1500 gives 25, 800 gives -10 and
// 3500 gives 125. Converting to double before subtracting also lets the limits be reversed: 3000
// and 1000 with level 2500 give -500 / -20 = 25.
long digital_percentage(std::uint16_t level, std::uint16_t minReading, std::uint16_t maxReading) {
    if (maxReading == minReading) return 100;
    const double span = (static_cast<double>(maxReading) - minReading) / 100.0;
    // Rounding to nearest in the default mode: halves go to the even neighbour.
    return std::lrint((static_cast<double>(level) - minReading) / span);
}

// With empty 20000 and full 30000 the span is 100 per percent, so a count of 24560 gives 45.6 and
// returns 46, and 31000 gives 110, clamped to 100. A full count below the empty one works too,
// because the subtraction is done in double and cannot wrap.
long analog_percentage(std::uint32_t cnt, std::uint32_t emptyCount, std::uint32_t fullCount) {
    // Equal calibration points would make the span zero and the division below meaningless.
    if (fullCount == emptyCount) return 100;
    const double span = (static_cast<double>(fullCount) - emptyCount) / 100.0;
    const double percent = (static_cast<double>(cnt) - emptyCount) / span;
    return std::lrint(std::clamp(percent, 0.0, 100.0));
}

// Compares the count with that of the previous poll, not with the start of the run, so a slow
// drift still counts as steady. Counts 5000, 5060, 5159, 5259 differ by 60, 99 and 100: the run
// grows by two, then falls to 0.
void stabilization(SensorCore& core, std::uint32_t cnt) {
    int run = 0;
    bool steady = false;
    {
        std::lock_guard<std::mutex> g(core.st.lock);
        const long d = static_cast<long>(core.st.cntstab) - static_cast<long>(cnt);
        core.st.cntstab = static_cast<int>(cnt);
        steady = -kSteadyStep < d && d < kSteadyStep;
        core.st.count = steady ? core.st.count + 1 : 0;
        run = core.st.count;
    }
    if (!steady) core.events().indicator(Indicator::Stabilising);
    const std::optional<std::string> filter = core.inputs().filter_level();
    if (!filter) return;  // nobody left to ask
    const std::optional<int> needed = required_steady_polls(*filter);
    // Equality rather than a minimum makes the event go out once in a run: with the filter off, on
    // the seventh steady poll and not on the eighth.
    if (needed && run == *needed) core.events().indicator(Indicator::Stabilised);
}

namespace {

// Kinds other than BlockAnalog count as digital here.
BlockKind block_kind(SensorCore& core) {
    return core.st.kind() == SensorKind::BlockAnalog ? BlockKind::Analog : BlockKind::Digital;
}

// The read-back: the reply that refilled the form after a write, compared
// with what the write sent; a difference is told once, after the refill.
void read_back(SensorCore& core, const StatusFields& reply) {
    if (const std::optional<WriteSent> sent = take_write(core)) {
        const std::string message = readback_message(compare_sent(*sent, reply));
        if (!message.empty()) core.events().write_not_kept(message);
    }
}
void read_back(SensorCore& core, const ConfigBlock& reply) {
    if (const std::optional<WriteSent> sent = take_write(core)) {
        const std::string message = readback_message(compare_sent(*sent, reply, block_kind(core)));
        if (!message.empty()) core.events().write_not_kept(message);
    }
}

// Tells the reply's values for the form's refill once after a search or a
// write (Set 0), then reads the write back.
template <class Reply>
void load_form_once(SensorCore& core, const Reply& reply) {
    // Set becomes 1 only after the event has returned, so if it throws the refill stays due. The
    // read-back comes after that, so a failure there does not repeat the refill.
    if (core.st.Set != 0) return;
    core.events().reported(reply);
    core.st.Set = 1;
    read_back(core, reply);
}

}  // namespace

// The refill comes before the question about the frequency output, so it happens even when there
// is no answer. In that case no level is stored, no reading goes out and the steady run is left
// alone.
void show_accepted_reply(SensorCore& core, const StatusFields& f) {
    load_form_once(core, f);
    const std::optional<bool> frequency = core.inputs().frequency_output();
    if (!frequency) return;  // nobody left to ask
    // The readout depends on the output mode, so this converted value, not the raw one, is stored,
    // shown and used for the bar.
    const int level = addressed_level_readout(f.level, *frequency);
    store_level(core, level);
    Reading r;
    r.temperature = f.temperature;
    r.level = std::to_string(level);
    r.bar = addressed_level_bar(level, *frequency, core.st.progressbar_Diapazon.load());
    r.count = f.cnt;
    core.events().reading(r);
    stabilization(core, f.cnt);
}

void show_accepted_reply(SensorCore& core, const ConfigBlock& block) {
    load_form_once(core, block);
    // An analogue block stops here because show_analog_block tells its count and level itself.
    if (core.st.kind() != SensorKind::BlockDigital) return;
    const std::uint32_t cnt = block.cnt(BlockKind::Digital);
    if (cnt != kNoCount) {
        Reading r;
        r.count = cnt;
        core.events().reading(r);
    }
    stabilization(core, cnt);
}

PollEnd poll_status(SensorCore& core, const LinkScope& scope) {
    Poll p(core, scope);
    switch (core.st.kind()) {
        case SensorKind::Addressed: return poll_addressed(p);
        case SensorKind::BlockDigital: return poll_digital(p);
        case SensorKind::BlockAnalog: return poll_analog(p);
        case SensorKind::NoSensor: return PollEnd::Kept;
    }
    return PollEnd::Kept;
}

// The result can be dropped because a Lost poll has already run lose_link, and the worker tests
// the link before taking another task.
void status(SensorCore& core, const LinkScope& scope) { poll_status(core, scope); }

}  // namespace vm
