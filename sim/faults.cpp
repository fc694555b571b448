/*
 * Turns a fault's text form into a Fault and back, and keeps the list of faults switched on. One
 * static table holds the names, the value rules and the help text; the catalogue, the parser and
 * the writer read it, so a new row reaches them together. A parsed Fault goes into a FaultSet,
 * where find looks at it and take also counts a use. Both pick faults by name and request through
 * the same test, in the order they were added.
 */
#include "sim/faults.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace vm::sim {

namespace {

// Whether "=value" may follow the name: None rejects one, Optional falls back to the entry's
// default, Required rejects its absence.
enum class Value { None, Optional, Required };

struct Entry {
    FaultInfo info;
    Value value;
    // Also copied into faults that take no value, so Fault::value is 0 for them.
    long default_value;
    long min_value;
};

// Built on first use and never changed afterwards, so pointers to its entries stay good for the
// rest of the run.
const std::vector<Entry>& entries() {
    static const std::vector<Entry> list = {
        {{"silence", nullptr, "hears frames but neither carries them out nor answers"}, Value::None, 0, 0},
        {{"wrong_checksum", nullptr, "the last byte of each framed reply is inverted"}, Value::None, 0, 0},
        {{"short_reply", "bytes cut, default 1", "replies lose their last bytes"}, Value::Optional, 1, 1},
        {{"wrong_header", nullptr, "replies start with 0x00 instead of their start byte (checksum still right)"},
         Value::None, 0, 0},
        {{"delay", "milliseconds", "each reply leaves that much later"}, Value::Required, 0, 0},
        {{"stop_after", "polls", "answers that many status polls, then falls silent for good"},
         Value::Required, 0, 0},
        {{"count_ffffff", nullptr, "reports the count 0xFFFFFF (no count)"}, Value::None, 0, 0},
        {{"uncalibrated", nullptr, "reports both calibration points as 0"}, Value::None, 0, 0},
        {{"keep_values", nullptr,
          "acknowledges writes (settings, address, calibration points, blocks) as usual but keeps its old values"},
         Value::None, 0, 0},
        {{"refuse_password", nullptr, "answers every Unlock with the refusal and stays locked"},
         Value::None, 0, 0},
        {{"nack_sync", nullptr, "bootloader answers the sync byte with NACK 0x1F"}, Value::None, 0, 0},
        {{"refuse_record", "record number, from 1", "bootloader answers that record after sync with NACK"},
         Value::Required, 0, 1},
    };
    return list;
}

const Entry* entry_named(const std::string& name) {
    for (const auto& e : entries())
        if (name == e.info.name) return &e;
    return nullptr;
}

// Accepts plain decimal digits only, so a sign, a space or an empty text fails before strtol could
// let it through. Eighteen digits fit a 64-bit long; where long is narrower, errno reports the
// overflow.
bool parse_long(const std::string& text, long& out) {
    if (text.empty() || text.size() > 18) return false;
    if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
    errno = 0;
    out = std::strtol(text.c_str(), nullptr, 10);
    return errno == 0;
}

// The space added to the prefix keeps "@ReadBlock 2" from matching a request such as "ReadBlock
// 20", and rfind from position 0 tests only the start of the request.
bool applies(const Fault& f, const std::string& name, const std::string& request) {
    if (f.name != name) return false;
    if (f.on.empty()) return true;
    // "@ReadBlock" covers "ReadBlock 0".."ReadBlock 3"; "@ReadBlock 2" only block 2.
    return request == f.on || request.rfind(f.on + " ", 0) == 0;
}

}  // namespace

// Copies just the public part of each entry, once, leaving the parsing rules private to this file.
const std::vector<FaultInfo>& fault_catalogue() {
    static const std::vector<FaultInfo> list = [] {
        std::vector<FaultInfo> out;
        for (const auto& e : entries()) out.push_back(e.info);
        return out;
    }();
    return list;
}

// Peels the text from the right: count, then request, then value, and what is left is the name.
// "delay=1500@ReadBlock 2*3" gives times 3, on "ReadBlock 2", value 1500 and name "delay". Nothing
// is returned until each part has passed, and a null error pointer just drops the reason.
std::optional<Fault> parse_fault(const std::string& text, std::string* error) {
    auto fail = [&](const std::string& why) -> std::optional<Fault> {
        if (error) *error = "fault \"" + text + "\": " + why;
        return std::nullopt;
    };
    std::string rest = text;
    Fault fault;

    const auto star = rest.rfind('*');
    if (star != std::string::npos) {
        long times = 0;
        // The INT_MAX limit makes the cast below lossless. Zero is refused because in Fault::times
        // it means no limit.
        if (!parse_long(rest.substr(star + 1), times) || times < 1 || times > INT_MAX)
            return fail("the count after * must be a whole number from 1");
        fault.times = static_cast<int>(times);
        rest.erase(star);
    }
    // Cut before '=' is looked for, so an equals sign inside the request name is not taken for the
    // start of a value.
    const auto at = rest.find('@');
    if (at != std::string::npos) {
        fault.on = rest.substr(at + 1);
        if (fault.on.empty()) return fail("a request name must follow @");
        rest.erase(at);
    }
    const auto eq = rest.find('=');
    std::string value_text;
    const bool has_value = eq != std::string::npos;
    if (has_value) {
        value_text = rest.substr(eq + 1);
        rest.erase(eq);
    }
    fault.name = rest;

    const Entry* e = entry_named(fault.name);
    if (!e) return fail("no such fault");
    if (has_value && e->value == Value::None) return fail("takes no value");
    if (!has_value && e->value == Value::Required) return fail("needs a value (" + std::string(e->info.value) + ")");
    fault.value = e->default_value;
    if (has_value) {
        long v = 0;
        // "delay=" arrives here with an empty text and fails, while "delay=0" passes because that
        // entry's minimum is 0.
        if (!parse_long(value_text, v) || v < e->min_value) return fail("bad value \"" + value_text + "\"");
        fault.value = v;
    }
    return fault;
}

// Writes the parts in the order parse_fault expects. An optional value is written even when it is
// the default, so "short_reply" comes back as "short_reply=1".
std::string fault_text(const Fault& fault) {
    const Entry* e = entry_named(fault.name);
    std::string text = fault.name;
    if (e && e->value != Value::None) text += "=" + std::to_string(fault.value);
    if (!fault.on.empty()) text += "@" + fault.on;
    if (fault.times > 0) text += "*" + std::to_string(fault.times);
    return text;
}

void FaultSet::add(const Fault& fault) { faults_.push_back(fault); }

bool FaultSet::remove(const std::string& name) {
    const auto before = faults_.size();
    faults_.erase(std::remove_if(faults_.begin(), faults_.end(), [&](const Fault& f) { return f.name == name; }),
                  faults_.end());
    return faults_.size() != before;
}

// The pointer leads into the vector, so a later add, remove, clear or take can leave it dangling.
const Fault* FaultSet::find(const std::string& name, const std::string& request) const {
    for (const auto& f : faults_)
        if (applies(f, name, request)) return &f;
    return nullptr;
}

std::optional<Fault> FaultSet::take(const std::string& name, const std::string& request) {
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if (!applies(*it, name, request)) continue;
        // Copied before the count goes down, because erase destroys the element; the caller
        // therefore sees the count as it stood before this use.
        Fault used = *it;
        // With "*2" the first use leaves 1 and the second reaches 0 and removes the fault. A count
        // of 0 skips the decrement, so such a fault stays until it is switched off.
        if (it->times > 0 && --it->times == 0) faults_.erase(it);
        return used;
    }
    return std::nullopt;
}

}  // namespace vm::sim
