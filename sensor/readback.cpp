/*
 * Compares what a write sent with the sensor's next reply and words the differences for the user.
 * compare_sent picks the comparison by the kind of write and the type of reply; the comparison
 * gathers differing fields in a Comparison, and readback_message turns that list into text. Block
 * writes are first rebuilt as the full block they should have left in the sensor, then compared
 * field by field. Nothing is kept between calls.
 */
#include "sensor/readback.h"

#include <algorithm>
#include <cstdio>

namespace vm {

namespace {

std::string number(std::uint32_t v) { return std::to_string(v); }

std::string yes_no(bool on) { return on ? "да" : "нет"; }

// What a byte outside every table is shown as.
std::string unknown(std::uint8_t code) {
    // "0x", two hex digits and the terminator take 5 bytes, so any 8-bit code fits.
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", code);
    return std::string("неизвестно (") + buf + ")";
}

std::string text_or_unknown(const std::optional<std::string>& text, std::uint8_t code) {
    return text ? *text : unknown(code);
}

std::string speed_text(std::uint8_t code) {
    const std::optional<int> baud = baud_of_speed_code(code);
    return baud ? std::to_string(*baud) : unknown(code);
}

// Gathers the fields that differ, in the order of the add calls, which is also the order of the
// lines in the user's message. add decides on the displayed texts, so two codes shown alike count
// as equal; add_number and add_volts decide on the values.
class Comparison {
public:
    void add(WrittenField field, const std::string& written, const std::string& held) {
        if (written != held) found_.push_back({field, written, held});
    }
    void add_number(WrittenField field, std::uint32_t written, std::uint32_t held) {
        if (written != held) found_.push_back({field, number(written), number(held)});
    }
    // Volts with one decimal, as the form shows them; two raw values that
    // round to the same text also show their raw values.
    void add_volts(WrittenField field, std::uint16_t written, std::uint16_t held) {
        // Decided on the raw values: judging by the rounded text would hide a small difference.
        // The raw numbers added below keep the message from showing the same text on both sides.
        if (written == held) return;
        std::string w = volts_text(written);
        std::string h = volts_text(held);
        if (w == h) {
            w += " (" + number(written) + ")";
            h += " (" + number(held) + ")";
        }
        found_.push_back({field, w, h});
    }
    // Moves the list out, so it is called once, after the last add.
    std::vector<FieldMismatch> result() { return std::move(found_); }

private:
    std::vector<FieldMismatch> found_;
};

std::string range_text(bool wide) { return wide ? "от 1 до 4095" : "от 1 до 1023"; }

// One byte carries three controls and decodes as a whole or not at all. When only the held byte
// fails to decode, all three fields are reported, each showing the same hex code; when both bytes
// are the same unknown code, nothing is.
void compare_flags(Comparison& c, std::uint8_t sent, std::uint8_t held) {
    const std::optional<FlagControls> w = controls_of_flags(sent);
    const std::optional<FlagControls> h = controls_of_flags(held);
    auto shown = [](const std::optional<FlagControls>& f, std::uint8_t byte, auto text) {
        return f ? text(*f) : unknown(byte);
    };
    c.add(WrittenField::Range, shown(w, sent, [](const FlagControls& f) { return range_text(f.wideRange); }),
          shown(h, held, [](const FlagControls& f) { return range_text(f.wideRange); }));
    c.add(WrittenField::FrequencyOutput, shown(w, sent, [](const FlagControls& f) { return yes_no(f.frequency); }),
          shown(h, held, [](const FlagControls& f) { return yes_no(f.frequency); }));
    c.add(WrittenField::SelfGeneration,
          shown(w, sent, [](const FlagControls& f) { return yes_no(f.selfGeneration); }),
          shown(h, held, [](const FlagControls& f) { return yes_no(f.selfGeneration); }));
}

// Unlike the flags, the two controls here decode separately: an unknown filter level still leaves
// temperature compensation readable, and only the unreadable one is shown as the hex of the whole
// byte.
void compare_option(Comparison& c, std::uint8_t sent, std::uint8_t held) {
    const OptionControls w = controls_of_option(sent);
    const OptionControls h = controls_of_option(held);
    auto compensation = [](const OptionControls& o, std::uint8_t byte) {
        return o.tempCompensation ? yes_no(*o.tempCompensation) : unknown(byte);
    };
    c.add(WrittenField::TempCompensation, compensation(w, sent), compensation(h, held));
    c.add(WrittenField::Filter, text_or_unknown(w.filterLevel, sent), text_or_unknown(h.filterLevel, held));
}

// Gives the type alone. Two codes of the same type that differ in the pull-up resistor read the
// same here and are told apart through pull_up_of.
std::string output_text(std::uint8_t code) {
    const std::optional<OutputChoice> o = output_of_code(code);
    return o ? o->type : unknown(code);
}

// Empty both for an unknown code and for an output that has no pull-up choice.
std::optional<bool> pull_up_of(std::uint8_t code) {
    const std::optional<OutputChoice> o = output_of_code(code);
    return o ? o->pullUp : std::nullopt;
}

}  // namespace

std::string field_label(WrittenField field) {
    switch (field) {
        case WrittenField::Address: return "Сетевой адрес";
        case WrittenField::Range: return "Диапазон показаний";
        case WrittenField::TempCompensation: return "термокомпенсация";
        case WrittenField::FrequencyOutput: return "частотный";
        case WrittenField::SelfGeneration: return "Режим самостоятельной генерации данных";
        case WrittenField::Filter: return "Фильтрация";
        case WrittenField::LineSpeed: return "Скорость COM";
        case WrittenField::AutoGenType: return "Режим генерации данных";
        case WrittenField::AutoGenInterval: return "Интервал генерации данных";
        case WrittenField::MinReading: return "Минимальное показание";
        case WrittenField::MaxReading: return "Максимальное показание";
        case WrittenField::OutputType: return "Тип выходного сигнала";
        case WrittenField::PullUp: return "Резистор подтяжки";
        // Without the output type in brackets, the voltage and frequency limits would carry the
        // same labels as the digital reading limits and as each other.
        case WrittenField::MinVoltage: return std::string("Минимальное показание (") + kAnalogOutput + ")";
        case WrittenField::MaxVoltage: return std::string("Максимальное показание (") + kAnalogOutput + ")";
        case WrittenField::MinFrequency: return std::string("Минимальное показание (") + kFrequencyOutput + ")";
        case WrittenField::MaxFrequency: return std::string("Максимальное показание (") + kFrequencyOutput + ")";
        case WrittenField::EmptyPoint: return "Пустой";
        case WrittenField::FullPoint: return "Полный";
    }
    // Reached only by a value outside the enum. The switch has no default, so compilers that check
    // enum switches can point out a new field left without a label.
    return "";
}

std::vector<FieldMismatch> compare_addressed(const AddressedPlan& sent, const StatusFields& held) {
    Comparison c;
    // With Keep or Refuse no new address was sent, and newAddress says nothing about the sensor.
    if (sent.address == AddressAction::Change) c.add_number(WrittenField::Address, sent.newAddress, held.address);
    compare_flags(c, sent.flags, held.flags);
    compare_option(c, sent.option, held.option);
    return c.result();
}

std::vector<FieldMismatch> compare_digital(const ConfigBlock& before, const DigitalSettings& sent,
                                           const ConfigBlock& held) {
    // The expected block is the earlier block with the sent settings laid over it. A field the
    // settings left empty therefore expects its earlier value, and is reported if the sensor has
    // changed it since.
    const ConfigBlock w = digital_settings_block(before, sent);
    Comparison c;
    c.add_number(WrittenField::Address, w.address(), held.address());
    c.add(WrittenField::LineSpeed, speed_text(w.speedCode()), speed_text(held.speedCode()));
    c.add(WrittenField::AutoGenType, text_or_unknown(auto_gen_text_of_code(w.autoGenType()), w.autoGenType()),
          text_or_unknown(auto_gen_text_of_code(held.autoGenType()), held.autoGenType()));
    c.add_number(WrittenField::AutoGenInterval, w.autoGenInterval(), held.autoGenInterval());
    c.add(WrittenField::Filter, text_or_unknown(filter_level_of_code(w.filterCode()), w.filterCode()),
          text_or_unknown(filter_level_of_code(held.filterCode()), held.filterCode()));
    c.add_number(WrittenField::MinReading, w.minReading(), held.minReading());
    c.add_number(WrittenField::MaxReading, w.maxReading(), held.maxReading());
    return c.result();
}

std::vector<FieldMismatch> compare_analog(const ConfigBlock& before, const AnalogSettings& sent,
                                          const ConfigBlock& held) {
    const ConfigBlock w = analog_settings_block(before, sent);
    Comparison c;
    c.add(WrittenField::OutputType, output_text(w.outputType()), output_text(held.outputType()));
    const std::optional<bool> pullWritten = pull_up_of(w.outputType());
    const std::optional<bool> pullHeld = pull_up_of(held.outputType());
    // Compared only when both codes have a pull-up choice. Otherwise there is no yes or no to show
    // for one side, and the output type line above stands alone.
    if (pullWritten && pullHeld) c.add(WrittenField::PullUp, yes_no(*pullWritten), yes_no(*pullHeld));
    c.add(WrittenField::Filter, text_or_unknown(filter_level_of_code(w.filterCode()), w.filterCode()),
          text_or_unknown(filter_level_of_code(held.filterCode()), held.filterCode()));
    c.add_volts(WrittenField::MinVoltage, w.minVoltageRaw(), held.minVoltageRaw());
    c.add_volts(WrittenField::MaxVoltage, w.maxVoltageRaw(), held.maxVoltageRaw());
    c.add_number(WrittenField::MinFrequency, w.minFrequency(), held.minFrequency());
    c.add_number(WrittenField::MaxFrequency, w.maxFrequency(), held.maxFrequency());
    return c.result();
}

HeldPoints held_points(const StatusFields& status) { return {status.emptyCount, status.fullCount}; }

HeldPoints held_points(const ConfigBlock& block2) { return {block2.emptyCount(), block2.fullCount()}; }

std::vector<FieldMismatch> compare_point(const CalibrationWrite& sent, const HeldPoints& held,
                                         const std::vector<std::uint32_t>& countsAround) {
    const bool full = sets_full_point(sent.command);
    const WrittenField field = full ? WrittenField::FullPoint : WrittenField::EmptyPoint;
    const std::uint32_t point = full ? held.full : held.empty;
    Comparison c;
    // The sender chose this value, so it must match exactly and the surrounding counts play no
    // part.
    if (is_forced(sent.command)) {
        c.add_number(field, sent.value, point);
        return c.result();
    }
    // Markers for a missing count must go before the minimum and maximum are taken, or one of them
    // would stretch the accepted span.
    std::vector<std::uint32_t> counts;
    std::copy_if(countsAround.begin(), countsAround.end(), std::back_inserter(counts),
                 [](std::uint32_t n) { return n != kNoCount; });
    // minmax_element on an empty list returns end iterators, which must not be dereferenced below.
    // The text added here never equals a number, so the field is certain to be reported.
    if (counts.empty()) {
        c.add(field, "текущий счёт (датчик его не сообщил)", number(point));
        return c.result();
    }
    const auto [lo, hi] = std::minmax_element(counts.begin(), counts.end());
    // Both ends are accepted. With counts 1000 and 1040, a point of 1040 passes, while 1041 is
    // reported against "от 1000 до 1040". A single count, or several equal ones, demands that
    // exact value and is shown without a span.
    if (point < *lo || point > *hi) {
        const std::string span = *lo == *hi ? number(*lo) : "от " + number(*lo) + " до " + number(*hi);
        c.add(field, "текущий счёт " + span, number(point));
    }
    return c.result();
}

std::vector<FieldMismatch> compare_sent(const WriteSent& sent, const StatusFields& held) {
    switch (sent.kind) {
        case WriteSent::Kind::Addressed: return compare_addressed(sent.addressed, held);
        case WriteSent::Kind::Point: {
            // Copied because the count of this reply joins the list as the reading after the
            // capture, while the stored write stays unchanged.
            std::vector<std::uint32_t> counts = sent.countsAround;
            counts.push_back(held.cnt);
            return compare_point(sent.point, held_points(held), counts);
        }
        // A status reply holds no block to compare these writes with, so they yield no mismatches.
        case WriteSent::Kind::Digital:
        case WriteSent::Kind::Analog: break;
    }
    return {};
}

std::vector<FieldMismatch> compare_sent(const WriteSent& sent, const ConfigBlock& held, BlockKind kind) {
    switch (sent.kind) {
        // Without the earlier block, the held one serves as the base: fields the write kept are
        // compared with themselves, and only fields it set can differ.
        case WriteSent::Kind::Digital: return compare_digital(sent.beforeKnown ? sent.before : held, sent.digital, held);
        case WriteSent::Kind::Analog: return compare_analog(held, sent.analog, held);
        case WriteSent::Kind::Point: {
            std::vector<std::uint32_t> counts = sent.countsAround;
            // The block's count is read according to the sensor kind, hence the extra parameter of
            // this overload.
            counts.push_back(held.cnt(kind));
            return compare_point(sent.point, held_points(held), counts);
        }
        case WriteSent::Kind::Addressed: break;
    }
    return {};
}

std::string readback_message(const std::vector<FieldMismatch>& mismatches) {
    // Returns an empty text without the heading, so a caller can test the text itself to see
    // whether there is anything to show.
    if (mismatches.empty()) return {};
    std::string text = "Датчик не принял записанные значения:";
    for (const FieldMismatch& m : mismatches)
        text += "\n" + field_label(m.field) + ": записано " + m.written + ", в датчике " + m.held;
    return text;
}

}  // namespace vm
