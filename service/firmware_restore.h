#pragma once
// Firmware restore of an addressed sensor through the ROM bootloader of its
// microcontroller: the checks of the "Восстановить ПО" button, the choice of
// the image (the one built into the program, or else the one
// App::choose_firmware gives), and the firmware thread that waits for the
// bootloader, writes the image's records, and ends with one status poll and a
// device search. The thread takes the image as a checked value; it reads no
// file and asks nobody.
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
#include "resources/firmware_image.h"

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

// "Восстановить ПО", on the UI thread. Nothing while a restore runs. Then in
// order: no port chosen (empty or "Non COM") gives state 13; a linked sensor
// gives state 11; the port is closed and takes the chosen name; a password
// other than the restore_password setting gives state 12. Then the image:
// the built-in one, or else App::choose_firmware is asked (meanwhile the
// restore holds the link, so a search or a list refresh does nothing); no
// image leaves everything as it was, with nothing sent. With an image, state
// 7 and the firmware thread starts.
void passok(App& app);

// The body of the firmware thread: open, synchronise, transfer the image's
// records, reconnect. A port failure shows state 9 and puts the read time-out
// back at 1 s.
void fwrun(App& app, const FirmwareImage& image);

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
