/*
 * Carries out the block sensor sequences, each as a list of steps on a local Run that sends,
 * reads, logs and keeps the first failure. Step results are often ignored on purpose, because a
 * failed run skips the steps that follow. Blocks read along the way are dereferenced only after a
 * check that they arrived or that the run is still good. Writes start from block 2 as just read;
 * digital ones end in promote_block and analogue ones in AnalogSave. Those two start a Run of
 * their own that knows nothing of earlier failures, so a caller must check its own run before
 * calling them.
 */
#include "link/block_sequences.h"

#include "link/request.h"
#include "link/step_run.h"

namespace vm {

namespace {

using std::chrono::milliseconds;

constexpr milliseconds kBeforeWrite{100};
constexpr milliseconds kAfterFinalize{2000};
// An upper limit for the read after a block 3 write, not a length the reply must have.
constexpr std::size_t kDiscardAfterBlock3 = 68;

// One run of a sequence: each step logs what it sent and what came back.
// A StepRun: the first failure is kept as the run's result, and every step
// after it does nothing, so nothing further reaches the sensor.
class Run {
public:
    // The BlockIo is held by reference, so it must outlive the Run.
    explicit Run(BlockIo& io) : io_(io) {}

    bool ok() const { return run_.going(); }
    // Without a failure this is a default BlockResult: outcome Done and an empty step.
    BlockResult result() const { return run_.failure().value_or(BlockResult{}); }

    // The read happens only if the send succeeded. The whole frame is logged as hex, so a frame
    // with the password must go through unlock_exchange instead.
    bool exchange(const std::string& step, const Bytes& frame, std::size_t n, Bytes& reply) {
        return send(step, frame, hex_spaced(frame)) && receive(step, n, reply);
    }

    // A request whose reply is read and thrown away unexamined.
    bool exchange_discarding(const std::string& step, const Bytes& frame, std::size_t n) {
        Bytes ignored;
        return exchange(step, frame, n, ignored);
    }

    // A whole block that names block n, or the run ends with ShortBlock:
    // a reply naming another block answered some earlier request.
    std::optional<Bytes> read_block(std::uint8_t n) {
        const std::string step = "ReadBlock " + std::to_string(n);
        Bytes reply;
        if (!exchange(step, ReadBlock(n), kBlockSize, reply)) return std::nullopt;
        // Only logs the mismatch; the test below ends the run. The size is compared first so that
        // byte 3 exists when it is read.
        if (reply.size() == kBlockSize && !names_block(reply, n))
            io_.log(step + ": expected block " + std::to_string(n) + " in byte 3, received " +
                    hex_spaced({reply[kBlockNumberOffset]}));
        if (!is_block_reply(reply, n)) {
            fail(BlockOutcome::ShortBlock, step);
            return std::nullopt;
        }
        return reply;
    }

    // Unlock whose answer must be "OK" for the run to go on.
    bool unlock(const DevicePassword& password) {
        Bytes answer;
        if (!unlock_exchange(password, answer)) return false;
        return unlock_accepted(answer) || fail(BlockOutcome::PasswordRefused, "Unlock");
    }

    // Unlock whose answer is read but not tested.
    bool unlock_untested(const DevicePassword& password) {
        Bytes ignored;
        return unlock_exchange(password, ignored);
    }

    // A sleep that returns false ends the run as Interrupted, which stops the steps after it.
    bool wait(const std::string& step, milliseconds d) {
        return run_.step([&] { return io_.sleep(d) || fail(BlockOutcome::Interrupted, step); });
    }

    bool set_speed(int baud) {
        return run_.step([&] {
            io_.log("port speed: " + std::to_string(baud));
            return checked("port speed", io_.port.set_baud(baud));
        });
    }

    bool fail(BlockOutcome outcome, const std::string& step, const PortStatus& port = {}) {
        return run_.fail(BlockResult{outcome, step, port}, [&] {
            io_.log(step + ": sequence ended: " + describe(outcome) +
                    (port.detail.empty() ? "" : " (" + port.detail + ")"));
        });
    }

private:
    // `shown` is what the log may say about the frame.
    bool send(const std::string& step, const Bytes& frame, const std::string& shown) {
        return run_.step([&] {
            io_.log(step + ": sent " + shown);
            return checked(step, send_request(io_.port, frame));
        });
    }

    // Not wrapped in a step of its own, so it must follow a successful send. Fewer than n bytes is
    // no failure here: the caller judges the length.
    bool receive(const std::string& step, std::size_t n, Bytes& reply) {
        if (!checked(step, io_.port.read(n, reply))) return false;
        io_.log(step + ": expected " + std::to_string(n) + " bytes, received " + std::to_string(reply.size()) +
                (reply.empty() ? "" : ": " + hex_spaced(reply)));
        return true;
    }

    // The password goes out with no trace of its bytes in the log.
    bool unlock_exchange(const DevicePassword& password, Bytes& answer) {
        if (!send("Unlock", Unlock(password.bytes()), "the device password")) return false;
        // A short or empty answer passes here; unlock tests its content and unlock_untested does
        // not.
        if (!checked("Unlock", io_.port.read(kUnlockReplyLength, answer))) return false;
        io_.log("Unlock: expected 4F 4B, received " + (answer.empty() ? "nothing" : hex_spaced(answer)));
        return true;
    }

    bool checked(const std::string& step, const PortStatus& status) {
        return status.ok() || fail(BlockOutcome::PortError, step, status);
    }

    static std::string describe(BlockOutcome outcome) {
        switch (outcome) {
            case BlockOutcome::Done: return "done";
            case BlockOutcome::PasswordRefused: return "password refused";
            case BlockOutcome::ShortBlock: return "incomplete block, nothing more sent";
            case BlockOutcome::PortError: return "port error";
            case BlockOutcome::Interrupted: return "interrupted";
        }
        return "";
    }

    BlockIo& io_;
    StepRun<BlockResult> run_;
};

// Wait 0.1 s, then the block 2 that every write starts from.
std::optional<ConfigBlock> read_block2_before_write(Run& run) {
    if (!run.wait("wait before ReadBlock 2", kBeforeWrite)) return std::nullopt;
    const auto reply = run.read_block(2);
    if (!reply) return std::nullopt;
    return ConfigBlock::from_reply(*reply);
}

// After an acknowledged digital write the port follows the speed written.
void follow_written_speed(Run& run, std::uint8_t speedCode) {
    // A code with no known baud rate leaves the port at its present speed.
    if (const auto baud = baud_of_speed_code(speedCode)) run.set_speed(*baud);
}

}  // namespace

Identification identify_block_sensor(BlockIo& io) {
    Run run(io);
    Identification id;
    // Does not use read_block, so a short or empty reply is no failure: the result stays Done and
    // the caller looks at reply and kind.
    if (run.exchange("ReadBlock 0", ReadBlock(0), kBlockSize, id.reply)) id.kind = block_kind_of(id.reply);
    id.result = run.result();
    return id;
}

BlockResult promote_block(BlockIo& io) {
    Run run(io);
    const auto block3 = run.read_block(3);
    if (!block3) return run.result();
    // The dereference relies on read_block having let through only a whole block that names block
    // 3.
    run.exchange_discarding("WriteBlock 2", *promotion_frame(*block3), kWriteReplyLength);
    return run.result();
}

DigitalSettingsResult write_digital_settings(BlockIo& io, const DevicePassword& password, const DigitalSettings& s,
                                             const std::function<void()>& beforeWrite) {
    Run run(io);
    DigitalSettingsResult out;
    // The result can be ignored: after a refusal the next read gives no block, and the function
    // returns with PasswordRefused.
    run.unlock(password);
    out.block2 = read_block2_before_write(run);
    if (!out.block2) {
        out.result = run.result();
        return out;
    }
    // The callback is optional, and calling an empty std::function would throw. It does not run if
    // Unlock or the block 2 read failed.
    if (beforeWrite) beforeWrite();
    Bytes answer;
    out.answered = run.exchange("WriteBlock 3", WriteBlock(3, digital_settings_block(*out.block2, s)),
                                kWriteReplyLength, answer);
    // An answer of 3 bytes gives answered true and accepted false. That does not fail the run, so
    // the speed stays as it was and the promotion below still runs.
    out.accepted = out.answered && answer.size() == kWriteReplyLength;
    // Must come before promote_block, which talks to the sensor over the same port and so needs
    // the new speed.
    if (out.accepted) follow_written_speed(run, s.speedCode);
    if (!run.ok()) {
        out.result = run.result();
        return out;
    }
    out.result = promote_block(io);
    return out;
}

BlockResult write_digital_calibration(BlockIo& io, const DevicePassword& password, const CalibrationWrite& c) {
    Run run(io);
    run.unlock(password);
    const auto block2 = read_block2_before_write(run);
    if (block2)
        run.exchange_discarding("WriteBlock 3", WriteBlock(3, digital_calibration_block(*block2, c)),
                                kDiscardAfterBlock3);
    // Covers a failed Unlock, wait, read or write alike, so promotion never follows a failed step.
    if (!run.ok()) return run.result();
    return promote_block(io);
}

bool promotion_not_copied(const BlockResult& r) {
    // Compares with the step name that read_block builds, so the two texts must change together. A
    // ShortBlock at "ReadBlock 2" gives false, as it came before the write.
    return r.outcome == BlockOutcome::ShortBlock && r.step == "ReadBlock 3";
}

BlockResult write_analog_settings(BlockIo& io, const DevicePassword& password, const AnalogSettings& s) {
    Run run(io);
    const auto block2 = read_block2_before_write(run);
    const auto block1 = run.read_block(1);
    run.unlock_untested(password);
    // A run that is still good means both reads returned a block, which makes the two dereferences
    // below valid.
    if (!run.ok()) return run.result();
    return AnalogSave(io, password, analog_settings_block(*block2, s), *block1);
}

BlockResult write_analog_calibration(BlockIo& io, const DevicePassword& password, const CalibrationWrite& c) {
    Run run(io);
    run.unlock(password);
    const auto block2 = read_block2_before_write(run);
    const auto block1 = run.read_block(1);
    if (c.command == CalibrationCommand::CaptureFull) run.unlock_untested(password);
    if (!run.ok()) return run.result();
    return AnalogSave(io, password, analog_calibration_block(*block2, c), *block1);
}

BlockResult AnalogSave(BlockIo& io, const DevicePassword& password, const ConfigBlock& block3,
                       const Bytes& block1Reply) {
    Run run(io);
    // Block 1's frame is prepared before anything is sent, so a bad reply cannot leave the sensor
    // with block 3 written and block 1 not.
    const auto writeBack = block1_writeback_frame(block1Reply);
    if (!writeBack) {
        run.fail(BlockOutcome::ShortBlock, "ReadBlock 1");
        return run.result();
    }
    run.exchange_discarding("WriteBlock 3", analog_write_frame(block3), kDiscardAfterBlock3);
    run.wait("wait before Unlock", kBeforeWrite);
    // The answers are not examined, but a port error in either Unlock still ends the run before
    // block 1 is written.
    run.unlock_untested(password);
    run.unlock_untested(password);
    run.exchange_discarding("WriteBlock 1", *writeBack, kWriteReplyLength);
    run.exchange_discarding("Finalize", Finalize(), kWriteReplyLength);
    // If this wait is cut short the result is Interrupted, although every write has already gone
    // out.
    run.wait("wait after Finalize", kAfterFinalize);
    return run.result();
}

}  // namespace vm
