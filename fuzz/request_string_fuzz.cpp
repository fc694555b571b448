// Request strings of the remote mode from any form values: either nothing,
// or upper-case hex of one request whose last byte is its CRC-8.

#include "fuzz_check.h"
#include "protocol/crc.h"
#include "sensor/remote_request.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vm::fuzz::Input in(data, size);
    vm::RemoteRequestForm form;
    const std::uint8_t choice = in.byte();
    // A first byte of 0 to 3 picks a known request type, so valid forms are reached easily; 4 to
    // 255 takes free text up to the next 0 byte. The filter below works the same way.
    form.Zapr = choice < 4 ? vm::kRequestTypeTexts[choice] : in.text();
    form.valueIPforGen = in.text();
    form.Newlevel = in.text();
    const std::uint8_t bits = in.byte();
    form.NewVarD = bits & 1;
    form.NewvarT = bits & 2;
    form.NewvarG = bits & 4;
    const std::uint8_t filter = in.byte();
    form.NewvarS = filter < 4 ? vm::kRemoteFilterTexts[filter] : in.text();
    const vm::WriteAccessCode code{{0x4B, 0x7E, 0x21}};
    const auto request = vm::build_request_string(form, code);
    if (!request) return 0;
    // This must come before the decoding: an odd length would leave a lone digit at the end, and
    // an empty string would make bytes.size() - 1 wrap around.
    VM_FUZZ_CHECK(!request->empty() && request->size() % 2 == 0, *request);
    VM_FUZZ_CHECK(request->find_first_not_of("0123456789ABCDEF") == std::string::npos, *request);
    vm::Bytes bytes;
    for (std::size_t i = 0; i < request->size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(request->substr(i, 2), nullptr, 16)));
    VM_FUZZ_CHECK(vm::crc8_matches_at(bytes, bytes.size() - 1), *request);
    return 0;
}
