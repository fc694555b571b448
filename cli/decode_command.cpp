// decode: the Service tab's status-reply decoder on a text from the command line.

#include "cli/commands.h"
#include "sensor/reply_decoder.h"

namespace vm::cli {

int run_decode(const Invocation& inv, Io& io) {
    if (inv.args.size() != 1) return usage_error(io, "decode takes one argument: the hex text of a status reply");
    const std::string shown = decode_status_reply(inv.args[0]);
    // The decoder answers a text it cannot read with one of its own messages.
    if (shown == kDecodeNoStart || shown == kDecodeTooShort || shown == kDecodeNotHex) {
        io.err << "velmora-cli: decode: " << shown << "\n";
        return kUsage;
    }
    io.out << shown << "\n";
    return kDone;
}

}  // namespace vm::cli
