// decode HEX|-: the Service tab's status-reply decoder on a reply given on
// the command line or standard input. The reply is taken whole, as a script
// hands it over: hex digits in either case, blanks anywhere, exactly the 24
// or 25 bytes of a status reply, starting with 3E. The window's eight lines
// follow, then the checksum is checked where it stands for that length.

#include <cctype>
#include <iostream>
#include <optional>
#include <string>

#include "cli/commands.h"
#include "protocol/bytes.h"
#include "protocol/crc.h"
#include "sensor/reply_decoder.h"

namespace vm::cli {

namespace {

constexpr std::size_t kShortReply = 24;  // firmware below 195
constexpr std::size_t kLongReply = 25;
constexpr std::uint8_t kReplyStart = 0x3E;
// Standard input beyond this holds no status reply.
constexpr std::size_t kLargestInput = 64 * 1024;

struct TypedReply {
    std::optional<Bytes> bytes;
    std::string error;  // when there are none
};

std::string byte_text(std::uint8_t b) { return hex_compact({b}); }

// The reply's bytes from its text, or why the text is not a status reply.
TypedReply read_reply(const std::string& text) {
    std::string digits;
    for (const char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) continue;
        if (!hex_digit_value(c)) {
            const bool printable = static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F;
            return {std::nullopt, (printable ? "'" + std::string(1, c) + "'" : std::string("a byte 0x") +
                                                                                   byte_text(static_cast<std::uint8_t>(c))) +
                                      " is not a hexadecimal digit; a status reply is 48 or 50 of them "
                                      "(24 or 25 bytes), blanks allowed"};
        }
        digits += c;
    }
    if (digits.size() != 2 * kShortReply && digits.size() != 2 * kLongReply)
        return {std::nullopt, std::to_string(digits.size()) +
                                  " hexadecimal digits; a status reply has 48 or 50 (24 or 25 bytes)"};
    Bytes bytes;
    for (std::size_t k = 0; k < digits.size(); k += 2)
        bytes.push_back(static_cast<std::uint8_t>(*hex_digit_value(digits[k]) << 4 | *hex_digit_value(digits[k + 1])));
    if (bytes[0] != kReplyStart)
        return {std::nullopt, "a status reply starts with 3E, this one with " + byte_text(bytes[0])};
    return {bytes, ""};
}

}  // namespace

int run_decode(const Invocation& inv, Io& io) {
    if (inv.args.size() != 1)
        return usage_error(io, "decode takes one argument: the hex text of a status reply, or - for standard input");
    std::optional<std::string> text = inv.args[0];
    if (*text == "-") {
        text = read_whole(std::cin, kLargestInput);
        if (!text) {
            io.err << "velmora-cli: decode: standard input holds more than 64 KiB; a status reply is 48 or 50 "
                      "hexadecimal digits\n";
            return kUsage;
        }
    }
    const TypedReply reply = read_reply(*text);
    if (!reply.bytes) {
        io.err << "velmora-cli: decode: " << reply.error << "\n";
        return kUsage;
    }
    const Bytes& bytes = *reply.bytes;
    // The window's lines, from the reply in the form its decoder reads.
    io.out << decode_status_reply(hex_compact(bytes)) << "\n";
    const std::size_t at = bytes.size() - 1;
    if (!crc8_matches_at(bytes, at)) {
        io.err << "velmora-cli: decode: the checksum at byte " << at << " is " << byte_text(bytes[at])
               << ", the CRC-8 of bytes 0.." << at - 1 << " is "
               << byte_text(crc8_of(Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(at)))) << "\n";
        return kNoSensor;
    }
    return kDone;
}

}  // namespace vm::cli
