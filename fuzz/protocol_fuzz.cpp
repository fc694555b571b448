// Reply parsers and frame builders of both protocols, on any bytes: nothing
// crashes, and what they accept or build keeps its shape.

#include "fuzz_check.h"
#include "protocol/addressed.h"
#include "protocol/block.h"
#include "protocol/crc.h"

using namespace vm;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    // The first four bytes steer the calls and the rest is the reply. Input gives 0 once it runs
    // out, so an input of under five bytes still runs, with an empty reply.
    const std::uint8_t firmware = in.byte();
    const std::uint8_t address = in.byte();
    const std::uint8_t flags = in.byte();
    const std::uint8_t option = in.byte();
    const Bytes reply = in.rest();

    // Addressed replies.
    const ReplyCheck status = check_status_reply(reply, firmware);
    // The checksum's place depends on the firmware byte, so the check must use the same value the
    // parser was given.
    if (status == ReplyCheck::Ok)
        VM_FUZZ_CHECK(crc8_matches_at(reply, status_checksum_position(firmware)), "status reply checksum");
    // The result is dropped: this call, like the settings echo and the two controls calls further
    // down, is made only to see that it survives any bytes.
    status_header_matches(reply, address);
    if (const auto f = status_fields(reply)) VM_FUZZ_CHECK(f->cnt <= 0xFFFFFF, "24-bit count");
    const VersionReply version = parse_version_reply(reply);
    // The size is tested first, since reply[7] may only be read once the reply is known to be long
    // enough.
    if (version.check == ReplyCheck::Ok) VM_FUZZ_CHECK(reply.size() >= 10 && version.firmware == reply[7], "version");
    check_settings_echo(reply, flags, option);
    controls_of_flags(flags);
    controls_of_option(option);

    // Block replies.
    if (const auto kind = block_kind_of(reply)) VM_FUZZ_CHECK(reply.size() >= 5 && reply[3] == 0, "kind of block 0");
    if (const auto level = parse_level_reply(reply)) VM_FUZZ_CHECK(reply.size() == kLevelReplyLength, "level reply");
    // The reply names block 3 while the frame built from it names block 2, so both numbers are
    // checked.
    if (const auto frame = promotion_frame(reply)) {
        VM_FUZZ_CHECK(frame->size() == kBlockSize && (*frame)[3] == 2, "promotion frame");
        VM_FUZZ_CHECK(is_block_reply(reply, 3), "promotion from block 3 only");
    }
    // Unlike the promotion frame above, this one is also held to its CRC-8 at kBlockCrcOffset.
    if (const auto frame = block1_writeback_frame(reply)) {
        VM_FUZZ_CHECK(frame->size() == kBlockSize && (*frame)[3] == 1, "write-back names block 1");
        VM_FUZZ_CHECK(crc8_matches_at(*frame, kBlockCrcOffset), "write-back checksum");
        VM_FUZZ_CHECK(is_block_reply(reply, 1), "write-back from block 1 only");
    }
    // An accepted block may still hold any code in its fields, so each code goes through its
    // lookup, and the frames are then built from that same block.
    if (const auto block = ConfigBlock::from_reply(reply)) {
        VM_FUZZ_CHECK(block->emptyCount() <= 0xFFFFFF && block->fullCount() <= 0xFFFFFF, "24-bit points");
        output_of_code(block->outputType());
        filter_level_of_code(block->filterCode());
        auto_gen_text_of_code(block->autoGenType());
        baud_of_speed_code(block->speedCode());
        volts_text(block->minVoltageRaw());
        const Bytes analog = analog_write_frame(analog_settings_block(*block, AnalogSettings{}));
        VM_FUZZ_CHECK(analog.size() == kBlockSize && crc8_matches_at(analog, kBlockCrcOffset), "analogue frame");
        const Bytes digital = WriteBlock(3, digital_calibration_block(*block, CalibrationWrite{}));
        VM_FUZZ_CHECK(digital.size() == kBlockSize && digital[3] == 3, "digital frame");
    }

    // Requests always carry their checksum.
    const Bytes code{flags, option, address};
    // The frames may differ in length, so the CRC-8 is looked for in the last byte of each. The
    // address byte also serves as the block number for ReadBlock.
    for (const Bytes& frame : {ReadStatus(address), ReadVersion(address), WriteSettings(address, code, flags, option),
                               WriteAddress(address, code, firmware), ForceFull(address, code, 0x01020304u),
                               ReadBlock(address)})
        VM_FUZZ_CHECK(crc8_matches_at(frame, frame.size() - 1), "request checksum");
    return 0;
}
