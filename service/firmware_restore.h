#pragma once
// Firmware restore of an addressed sensor through the ROM bootloader of its
// microcontroller: the checks of the "Восстановить ПО" button, and the
// firmware thread that waits for the bootloader, writes the records, and
// ends with one status poll and a device search.
//
// While a restore runs, the link says so (Link::restoring): the find button,
// the port list refresh and a second restore then do nothing instead of
// waiting for the port. The firmware thread holds the port only for each
// exchange, touches widgets only through the UI thread, and ends promptly
// once the window is closed.

#include <chrono>
#include <cstddef>
#include <functional>
#include <vector>

#include "app/app.h"
#include "link/link.h"
#include "platform/port.h"
#include "protocol/bytes.h"

namespace vm {

// Read time-out while waiting for the bootloader's answer to the sync byte.
inline constexpr std::chrono::milliseconds kSyncTimeout{250};
// How long state 4 stays after the bootloader refused the sync byte.
inline constexpr std::chrono::milliseconds kNackPause{2000};
// Read time-out from the transfer on, as everywhere else in the program.
inline constexpr std::chrono::milliseconds kRecordTimeout{1000};

// "Восстановить ПО", on the UI thread. Nothing while a restore runs. Then in
// order: no port chosen (empty or "Non COM") gives state 13; a linked sensor
// gives state 11; the port is closed and takes the chosen name; a password
// other than the restore_password setting gives state 12; otherwise state 7
// and the firmware thread starts.
void passok(App& app);

// The body of the firmware thread: open, synchronise, transfer, reconnect.
// A port failure shows state 9 and puts the read time-out back at 1 s.
void fwrun(App& app);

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

}  // namespace vm
