#pragma once
// Firmware restore of an addressed sensor through the ROM bootloader of its
// microcontroller, on the sensor core: the checks a restore starts with, and
// the firmware thread that waits for the bootloader, writes the image's
// records, and ends with one status poll and a device search.
//
// The core takes what its caller settled before the first byte: the port's
// name and the password as typed (checked here, against the core's
// restore_password), then the image as its bootloader records, already read
// and checked by the image reader. It reads no file and asks nobody while it
// runs. It tells the indicator's states and the transfer's progress through
// SensorEvents; the program's end reaches it as its own scope ending, which
// stops it at the next step.
//
// While a restore runs, the link says so (Link::restoring): the find button,
// the port list refresh and a second restore then do nothing instead of
// waiting for the port. The firmware thread holds the port only for each
// exchange.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "link/sensor_core.h"
#include "platform/port.h"
#include "protocol/bytes.h"

namespace vm {

// Sent until the bootloader answers; the one byte the restore makes itself.
inline constexpr std::uint8_t kBootSync = 0x7F;
// The bootloader's answer that lets the restore go on (after sync and per record).
inline constexpr std::uint8_t kBootAck = 0x79;
// The bootloader's refusal of the sync byte.
inline constexpr std::uint8_t kBootNack = 0x1F;

// Read time-out while waiting for the bootloader's answer to the sync byte.
inline constexpr std::chrono::milliseconds kSyncTimeout{250};
// How long state 4 stays after the bootloader refused the sync byte.
inline constexpr std::chrono::milliseconds kNackPause{2000};
// Read time-out from the transfer on, as everywhere else in the program.
inline constexpr std::chrono::milliseconds kRecordTimeout{1000};

// What the checks before a restore found.
enum class RestoreStart {
    AlreadyRunning,  // a restore holds the link: nothing done, nothing told
    NoPort,          // no port chosen (empty or "Non COM"): state 13
    SensorLinked,    // a sensor is linked: state 11
    WrongPassword,   // the port was closed and named; the password differs: state 12
    Begun,           // the port closed and named, and the restore holds the link
};

// The checks of a restore, in order: nothing while a restore runs; no port
// chosen gives state 13; a linked sensor gives state 11; the port is closed
// and takes the chosen name; a password other than the restore_password
// setting gives state 12. Begun: the restore now holds the link, until
// start_restore's thread ends or release_restore gives it back.
RestoreStart check_restore_start(SensorCore& core, const std::string& port, const std::string& password);

// Gives back the link a restore held without starting (no image to write).
void release_restore(SensorCore& core);

// After Begun: state 7 and the firmware thread (fwrun) with these records.
// A thread that cannot start gives the link back and shows state 9.
void start_restore(SensorCore& core, std::vector<Bytes> records);

// How a restore ended.
enum class RestoreEnd {
    Written,   // every record acknowledged; the poll and the search followed
    Refused,   // a record was refused; the poll and the search followed, then state 9 and restore_incomplete
    Stopped,   // the program ended, or the caller's stop, before the end: nothing more sent
    Failed,    // the port failed: state 9, the usual time-out back (at a record: restore_incomplete)
};

struct RestoreOutcome {
    RestoreEnd end = RestoreEnd::Stopped;
    std::size_t sent = 0;  // records written and counted
    std::string failure;   // for Failed: the step and the port's words
};

// What the caller may add to a restore run on its own thread.
struct RestoreOptions {
    // Set from anywhere (a signal handler too): the transfer stops before its next record.
    const std::atomic<bool>* stop = nullptr;
};

// The body of the firmware thread, on the calling thread: open, synchronise,
// transfer the records, reconnect. A port failure shows state 9 and puts the
// read time-out back at 1 s. Progress goes out as restore_progress (records
// sent * 100 / records). A transfer that stops short of the image, at a
// refused record (once the reconnection has run, with state 9) or at a port
// failure, names its record through restore_incomplete.
RestoreOutcome run_restore(SensorCore& core, const std::vector<Bytes>& records, const RestoreOptions& options = {});

// How the transfer of the records ended.
struct TransferResult {
    enum class End {
        Acknowledged,  // every record answered 0x79
        Refused,       // a record answered something else, or nothing in time
        Stopped,       // go_on said no before a record
        PortError,     // a write or read failed
    } end = End::Acknowledged;
    std::size_t sent = 0;  // records written and counted, the refused one included
    Bytes answer;          // the last record's answer (empty: none in time)
    PortStatus port;       // what failed, for PortError
};

struct TransferHooks {
    // Asked before each record; false ends the transfer with nothing more sent.
    std::function<bool()> go_on;
    // After each record's answer is read and before it is tested.
    std::function<void(std::size_t sent, std::size_t total)> progress;
};

// Writes the records in order exactly as stored, each followed by a read of
// one byte within the port's time-out, holding the port for each exchange.
// Stops after the first record not answered 0x79, or once `scope` is over.
TransferResult transfer_records(Link& link, const LinkScope& scope, const std::vector<Bytes>& records,
                                const TransferHooks& hooks);

// The established names.
inline RestoreStart passok(SensorCore& core, const std::string& port, const std::string& password) {
    return check_restore_start(core, port, password);
}
inline RestoreOutcome fwrun(SensorCore& core, const std::vector<Bytes>& records) { return run_restore(core, records); }

}  // namespace vm
