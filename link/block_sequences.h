#pragma once
// The multi-step exchanges with a block sensor: identification, block
// promotion, the settings and calibration writes and the analogue closing
// sequence AnalogSave. Each runs to its end on the port it is given and
// reports what happened as a value; the caller runs it with the port held for
// the whole sequence (Link::with_port) and decides what follows (disconnect,
// refill the form, nothing).

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "platform/diagnostics.h"
#include "platform/port.h"
#include "platform/settings.h"
#include "protocol/block.h"

namespace vm {

// Waits the given time. Returning false means stop now (shutdown, or the
// link is gone): the sequence then sends nothing more.
using Sleeper = std::function<bool(std::chrono::milliseconds)>;

// Receives one diagnostic line; the default is the program's diagnostics.
using DiagnosticSink = std::function<void(const std::string&)>;

// What a sequence works with; sleep must be set.
struct BlockIo {
    Port& port;
    Sleeper sleep;
    DiagnosticSink log = diagnostic_line;
};

enum class BlockOutcome {
    Done,             // every step ran (discarded replies are never examined)
    PasswordRefused,  // Unlock was not answered "OK"; nothing further was sent
    ShortBlock,       // a block needed for a frame came incomplete or named another block;
                      // nothing further was sent
    PortError,        // the port refused a write, read or speed change
    Interrupted,      // a wait was cut short; nothing further was sent
};

struct BlockResult {
    BlockOutcome outcome = BlockOutcome::Done;
    std::string step;  // the step that ended the sequence; empty when Done
    PortStatus port;   // the port's own error for PortError
    bool done() const { return outcome == BlockOutcome::Done; }
};

// ReadBlock 0 and its reply. An empty reply means that no block sensor
// answered; kind is set for "A" or "D" in byte 4.
struct Identification {
    BlockResult result;
    Bytes reply;
    std::optional<BlockKind> kind;
};
Identification identify_block_sensor(BlockIo& io);

// ReadBlock 3, then WriteBlock 2 carrying that block, then up to 5 bytes
// read and discarded. A block-3 reply of fewer than 69 bytes, or one naming
// another block, sends nothing (ShortBlock): such a copy would corrupt block 2.
BlockResult promote_block(BlockIo& io);

struct DigitalSettingsResult {
    BlockResult result;
    std::optional<ConfigBlock> block2;  // as read before writing, for refilling the form
    bool answered = false;  // WriteBlock 3 went out and its answer was read (of any length)
    bool accepted = false;  // that answer was 5 bytes; the port then switched speed
    // Answered with other than 5 bytes: the sensor kept its values.
    bool refused() const { return answered && !accepted; }
};
// Unlock; wait 0.1 s; ReadBlock 2; beforeWrite (the write is decided from
// here on); WriteBlock 3 with the settings; on a 5-byte answer switch the
// port to the speed of s.speedCode; block promotion.
DigitalSettingsResult write_digital_settings(BlockIo& io, const DevicePassword& password,
                                             const DigitalSettings& s,
                                             const std::function<void()>& beforeWrite = {});

// Unlock; wait 0.1 s; ReadBlock 2; WriteBlock 3 with the calibration point;
// up to 68 bytes read and discarded; block promotion, so the point is in
// block 2 at once (the sensor measures with it, the next write starts from it).
BlockResult write_digital_calibration(BlockIo& io, const DevicePassword& password, const CalibrationWrite& c);

// The promotion's block 3 came incomplete: nothing was copied into block 2,
// and what a write sent before it went out.
bool promotion_not_copied(const BlockResult& r);

// Wait 0.1 s; ReadBlock 2; ReadBlock 1; Unlock (answer not tested);
// AnalogSave with the settings.
BlockResult write_analog_settings(BlockIo& io, const DevicePassword& password, const AnalogSettings& s);

// Unlock; wait 0.1 s; ReadBlock 2; ReadBlock 1; for CaptureFull one more
// Unlock (answer not tested); AnalogSave with the calibration point.
BlockResult write_analog_calibration(BlockIo& io, const DevicePassword& password, const CalibrationWrite& c);

// WriteBlock 3 of block3 (offsets 0..65) with its CRC-16 and CRC-8, up to 68
// bytes discarded; wait 0.1 s; two Unlocks (answers not tested); block 1
// written back from block1Reply, up to 5 bytes discarded; Finalize, up to 5
// bytes discarded; wait 2 s. A block1Reply that is not a whole block 1 sends
// nothing (ShortBlock).
//
// Every request of every sequence is sent after the input waiting on the
// port has been dropped, and a block is used only when its byte 3 names the
// block asked for.
BlockResult AnalogSave(BlockIo& io, const DevicePassword& password, const ConfigBlock& block3,
                       const Bytes& block1Reply);

}  // namespace vm
