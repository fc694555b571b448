#pragma once
// Reading back a write: after "Установить" or a calibration command, which of
// the fields the write sent the sensor does not hold, named as the settings
// and calibration tabs name them, with the value written and the value held.
// Pure: the caller brings what was sent and the reply read afterwards.
//
// What was sent is what the write plan wrote: a field whose typed text failed
// its check was written with the sensor's own value, so it compares equal as
// long as the sensor still holds that value.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/addressed.h"
#include "protocol/block.h"
#include "sensor/install_plan.h"

namespace vm {

// The fields a write can set, over all sensor kinds.
enum class WrittenField {
    Address,
    Range,
    TempCompensation,
    FrequencyOutput,
    SelfGeneration,
    Filter,
    LineSpeed,
    AutoGenType,
    AutoGenInterval,
    MinReading,
    MaxReading,
    OutputType,
    PullUp,
    MinVoltage,  // the analogue output's pair, stored whatever output is chosen
    MaxVoltage,
    MinFrequency,  // the frequency output's pair, likewise
    MaxFrequency,
    EmptyPoint,
    FullPoint,
};

// The field's name in the words of its tab: "Сетевой адрес", "Фильтрация",
// "Полный". The two stored pairs of an analogue sensor name their output type.
std::string field_label(WrittenField field);

// One field the sensor does not hold as written; both values as the form shows them.
struct FieldMismatch {
    WrittenField field;
    std::string written;
    std::string held;
    bool operator==(const FieldMismatch& o) const {
        return field == o.field && written == o.written && held == o.held;
    }
};

// An addressed write: the flags and option bytes of WriteSettings, and the
// address when WriteAddress was sent (`held` is the status reply read after it).
std::vector<FieldMismatch> compare_addressed(const AddressedPlan& sent, const StatusFields& held);

// A block write: `before` is block 2 as the write read it, `sent` the
// settings the plan took from the form (an empty optional kept block 2's
// bytes), `held` block 2 as read afterwards.
std::vector<FieldMismatch> compare_digital(const ConfigBlock& before, const DigitalSettings& sent,
                                           const ConfigBlock& held);
std::vector<FieldMismatch> compare_analog(const ConfigBlock& before, const AnalogSettings& sent,
                                          const ConfigBlock& held);

// The two calibration points as the sensor reports them.
struct HeldPoints {
    std::uint32_t empty = 0;
    std::uint32_t full = 0;
};
HeldPoints held_points(const StatusFields& status);
HeldPoints held_points(const ConfigBlock& block2);

// A calibration command. A forced point must equal the value sent. A
// captured point is the sensor's own count at that moment, which moves with
// the fuel: it is kept when it lies between the lowest and the highest count
// in `countsAround` (the counts of the polls just before and just after the
// capture; kNoCount is no count). Without a single count to judge by it is
// reported, since nothing shows that the sensor took it.
std::vector<FieldMismatch> compare_point(const CalibrationWrite& sent, const HeldPoints& held,
                                         const std::vector<std::uint32_t>& countsAround);

// What one write sent, kept from the moment the write decided it until the
// first poll that refills the form after it, which compares with it.
struct WriteSent {
    enum class Kind { Addressed, Digital, Analog, Point };
    Kind kind = Kind::Addressed;
    AddressedPlan addressed;            // Addressed: its flags, option and address step
    // Digital: block 2 as the write read it, when it did (otherwise compared as held).
    bool beforeKnown = false;
    ConfigBlock before;
    DigitalSettings digital;
    AnalogSettings analog;  // Analog: compared over block 2 as held, so fields it kept compare equal
    CalibrationWrite point;                   // Point
    std::vector<std::uint32_t> countsAround;  // Point: the counts of the polls before; the refill's is added
};

// The write compared with the reply of the poll that refilled the form; a
// reply of another sensor kind than the write's compares equal.
std::vector<FieldMismatch> compare_sent(const WriteSent& sent, const StatusFields& held);
std::vector<FieldMismatch> compare_sent(const WriteSent& sent, const ConfigBlock& held, BlockKind kind);

// The text that tells the user the sensor did not take a write: one line
// saying so, then one line per field with the value written and the value
// held. Empty when nothing differs.
std::string readback_message(const std::vector<FieldMismatch>& mismatches);

}  // namespace vm
