// The status-reply decoder on any pasted text: one of its three messages or
// the eight lines of a reply, never a crash.

#include <algorithm>

#include "fuzz_check.h"
#include "sensor/reply_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string shown = vm::decode_status_reply(text);
    const bool message = shown == vm::kDecodeNoStart || shown == vm::kDecodeTooShort || shown == vm::kDecodeNotHex;
    VM_FUZZ_CHECK(message || std::count(shown.begin(), shown.end(), '\n') == 7, shown);
    return 0;
}
