#pragma once
// The commands of velmora-cli, one function each; the table in cli.cpp lists them.

#include <cstddef>
#include <iosfwd>
#include <optional>
#include <string>

#include "cli/cli.h"

namespace vm::cli {

// A whole input (a profile, a reply on standard input), or nothing when it
// runs past `limit` bytes.
std::optional<std::string> read_whole(std::istream& in, std::size_t limit);

// A report of success ("COM5: 7 keys written, read back") on standard output.
void tell(Io& io, const std::string& line);
// A progress line on standard error while a write takes seconds, redrawn in
// place, only when standard error is a terminal and -q is not given; an empty
// line clears it.
void progress(Io& io, const std::string& line);

// request read|full|empty|settings --address N [...]: the remote request string.
int run_request(const Invocation& inv, Io& io);
// decode HEX|-: the status-reply decoder's lines, and the reply's checksum checked.
int run_decode(const Invocation& inv, Io& io);
// ports: every port that exists, free, held or refused, with the remedy.
int run_ports(const Invocation& inv, Io& io);

// find: the window's search; kind, port, speed, address and firmware version.
int run_find(const Invocation& inv, Io& io);
// get [--format conf|json] [--exclude KEY,...]: the attached sensor's settings as a profile.
int run_get(const Invocation& inv, Io& io);
// set [--dry-run] [--no-verify] [--exclude KEY,...] FILE|-|KEY=VALUE...: a profile written and read back.
int run_set(const Invocation& inv, Io& io);
// diff [--exclude KEY,...] FILE|-|KEY=VALUE...: the keys whose values the sensor does not hold; writes nothing.
int run_diff(const Invocation& inv, Io& io);
// status [--count N] [--interval SECONDS] [--format text|csv|json]: a line per poll.
int run_status(const Invocation& inv, Io& io);
// calibrate empty|full [--value COUNT] [--no-verify]: one calibration point, read back.
int run_calibrate(const Invocation& inv, Io& io);
// restore [--firmware FILE.hex] [--password-file FILE]: the firmware restore through the bootloader.
int run_firmware_restore(const Invocation& inv, Io& io);

}  // namespace vm::cli
