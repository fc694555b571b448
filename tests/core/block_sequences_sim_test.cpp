// The block sequences against the simulated sensors, through the real serial
// port on a pseudo-terminal: what each write leaves in the sensor.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "link/block_sequences.h"
#include "platform/serial_port.h"
#include "sim/simulator.h"
#include "support/config_home.h"

namespace vm {
namespace {

using namespace std::chrono_literals;

const DevicePassword kPassword{{'s', 'i', 'm', '-', 'p', 'w', '4', '2'}};
const char* const kCom = "COM7";

std::uint32_t le(const Bytes& b, std::size_t offset, std::size_t width) { return le_value(b, offset, width); }

class BlockSequencesOnSimulator : public ::testing::Test {
protected:
    // Port entries go to a configuration home of this test's own.
    void SetUp() override { home_.emplace(); }

    // The port closes before the simulator behind it stops, and the configuration home goes last,
    // once nothing works with its port entries any more. sim is null when a test ends before
    // start() has made one.
    void TearDown() override {
        port.close();
        if (sim) sim->stop();
        home_.reset();
    }

    // Brings up a simulated sensor and connects the port to it. The simulator has to be running
    // before port.open(), because kCom names the pseudo-terminal it provides. Passing a password
    // other than kPassword makes the later Unlock fail.
    void start(sim::Kind kind, const DevicePassword& sensorPassword = kPassword) {
        sim::Options o;
        o.kind = kind;
        o.address = 3;
        // The two points share no byte value, so a wrong byte order or a swapped pair shows up in
        // the comparisons.
        o.empty_count = 0x010203;
        o.full_count = 0x040506;
        o.live.cnt = 54321;
        o.password = sensorPassword.bytes();
        o.port_name = kCom;
        sim = std::make_unique<sim::Simulator>(o);
        ASSERT_EQ(sim->start(), "");
        port.set_name(kCom);
        ASSERT_TRUE(port.set_baud(19200).ok());
        port.set_timeout(1s);
        const PortStatus st = port.open();
        ASSERT_TRUE(st.ok()) << st.detail;
    }

    SerialPort port;
    std::unique_ptr<sim::Simulator> sim;
    // Waits return true at once, so the sequences run to their end without real delays; log lines
    // are dropped.
    BlockIo io{port, [](std::chrono::milliseconds) { return true; }, [](const std::string&) {}};

private:
    std::optional<test::TempConfigHome> home_;
};

TEST_F(BlockSequencesOnSimulator, IdentificationAndPromotionOfADigitalSensor) {
    start(sim::Kind::Digital);
    const Identification id = identify_block_sensor(io);
    EXPECT_TRUE(id.result.done());
    EXPECT_EQ(id.kind, BlockKind::Digital);
    EXPECT_EQ(id.reply.size(), kBlockSize);

    EXPECT_TRUE(promote_block(io).done());
    EXPECT_EQ(sim->received("WriteBlock 2").size(), 1u);
}

TEST_F(BlockSequencesOnSimulator, DigitalSettingsBecomeLiveAtTheNewSpeed) {
    start(sim::Kind::Digital);
    const auto calibration = sim->calibration();
    DigitalSettings s;
    s.address = 5;
    s.speedCode = 9;
    s.autoGenType = 1;
    s.autoGenInterval = 17;
    s.filterCode = 30;
    s.readings = Limits{100, 3000};

    const DigitalSettingsResult r = write_digital_settings(io, kPassword, s);

    EXPECT_TRUE(r.result.done()) << r.result.step;
    EXPECT_TRUE(r.accepted);
    // start() opened the port at 19200. Speed code 9 selects 57600, and both ends have to arrive
    // there.
    EXPECT_EQ(port.baud(), 57600);
    EXPECT_EQ(sim->speed(), 57600);
    // Bytes of the digital block 2: address at 4, speed code at 5, autoGenType at 6,
    // autoGenInterval at 7, filter code at 8, then the two limits as 16-bit values at 9 and 11.
    const Bytes live = sim->block(2);
    EXPECT_EQ(live[4], 5);
    EXPECT_EQ(live[5], 9);
    EXPECT_EQ(live[6], 1);
    EXPECT_EQ(live[7], 17);
    EXPECT_EQ(live[8], 30);
    EXPECT_EQ(le(live, 9, 2), 100u);
    EXPECT_EQ(le(live, 11, 2), 3000u);
    EXPECT_EQ(sim->calibration(), calibration);
}

TEST_F(BlockSequencesOnSimulator, DigitalCalibrationIsLiveAfterThePromotion) {
    start(sim::Kind::Digital);
    const Bytes block2 = sim->block(2);
    EXPECT_TRUE(write_digital_calibration(io, kPassword, {CalibrationCommand::ForceFull, 70000}).done());
    // The full point fills bytes 16 to 18, low byte first: 70000 is 0x011170, stored as 70 11 01.
    // The empty point in bytes 13 to 15 is not part of the command and must be carried over.
    EXPECT_EQ(le(sim->block(3), 16, 3), 70000u);
    EXPECT_EQ(le(sim->block(3), 13, 3), 0x010203u);
    EXPECT_EQ(sim->calibration(), (sim::Simulator::Calibration{0x010203, 70000}));
    EXPECT_EQ(sim->received("WriteBlock 2").size(), 1u);
    const Bytes live = sim->block(2);
    EXPECT_EQ(Bytes(live.begin() + 4, live.begin() + 13), Bytes(block2.begin() + 4, block2.begin() + 13))
        << "the settings before the points are block 2's own";
}

TEST_F(BlockSequencesOnSimulator, AnalogSettingsAreLiveAfterFinalize) {
    start(sim::Kind::Analogue);
    const Bytes block1 = sim->block(1);
    AnalogSettings s;
    s.outputType = 21;
    s.filterCode = 30;
    s.frequency = Limits{40, 1900};

    EXPECT_TRUE(write_analog_settings(io, kPassword, s).done());

    // The analogue block keeps its filter code at byte 8 like the digital one, but the output type
    // sits at 19 and the frequency limits at 28 and 30.
    const Bytes live = sim->block(2);
    EXPECT_EQ(live[8], 30);
    EXPECT_EQ(live[19], 21);
    EXPECT_EQ(le(live, 28, 2), 40u);
    EXPECT_EQ(le(live, 30, 2), 1900u);
    EXPECT_EQ(sim->calibration(), (sim::Simulator::Calibration{0x010203, 0x040506}));
    // The save writes block 1 back to the sensor, so its content has to come out the same.
    EXPECT_EQ(sim->block(1), block1);
    EXPECT_EQ(sim->received("Finalize").size(), 1u);
}

TEST_F(BlockSequencesOnSimulator, AnalogCaptureFullTakesThePresentCount) {
    start(sim::Kind::Analogue);
    // The 0 in the command does not end up in the sensor: the full point becomes the live count,
    // 54321.
    EXPECT_TRUE(write_analog_calibration(io, kPassword, {CalibrationCommand::CaptureFull, 0}).done());
    EXPECT_EQ(sim->calibration(), (sim::Simulator::Calibration{0x010203, 54321}));
}

TEST_F(BlockSequencesOnSimulator, AnotherPasswordWritesNothing) {
    start(sim::Kind::Digital, DevicePassword{{'o', 't', 'h', 'e', 'r', '-', 'p', 'w'}});
    const Bytes block2 = sim->block(2), block3 = sim->block(3);
    const BlockResult r = write_digital_calibration(io, kPassword, {CalibrationCommand::ForceEmpty, 500});
    EXPECT_EQ(r.outcome, BlockOutcome::PasswordRefused);
    EXPECT_EQ(sim->block(2), block2);
    EXPECT_EQ(sim->block(3), block3);
    // The sequence stops at Unlock, before its first block request. sim->block() above looks into
    // the simulator directly and adds no ReadBlock to this record.
    EXPECT_TRUE(sim->received("ReadBlock 2").empty());
}

}  // namespace
}  // namespace vm
