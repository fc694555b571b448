#pragma once
// Faults a test switches on by name: the sensor then misbehaves in one way.
//
// Text form, used by tests and the command line alike:
//   name[=value][@request][*times]
// e.g. "silence", "delay=1500", "wrong_checksum@ReadBlock 2", "wrong_header*2",
// "refuse_record=7". `@request` limits the fault to frames of that request
// ("@ReadBlock" covers every block number); `*times` makes it act that many
// times and then switch itself off.

#include <optional>
#include <string>
#include <vector>

namespace vm::sim {

struct Fault {
    std::string name;
    long value = 0;  // delay in ms, bytes cut, polls answered, record number
    std::string on;  // only frames of this request; empty: every frame
    int times = 0;   // how many times it acts; 0: as long as it is on
};

// Every fault name with what it does, for --help and for checking names.
struct FaultInfo {
    const char* name;
    const char* value;  // what the value means, or nullptr when it takes none
    const char* effect;
};
const std::vector<FaultInfo>& fault_catalogue();

// Parses the text form; nullopt with *error set for an unknown name, a
// missing or bad value, or a bad count.
std::optional<Fault> parse_fault(const std::string& text, std::string* error);

// The text form of a fault, as parse_fault reads it back.
std::string fault_text(const Fault& fault);

// The faults switched on in one simulator. Not thread-safe by itself: the
// simulator calls it under its own lock.
class FaultSet {
public:
    void add(const Fault& fault);
    void clear() { faults_.clear(); }
    // Switches off every fault of that name; false when none was on.
    bool remove(const std::string& name);
    // The faults on now, in the order they were switched on.
    const std::vector<Fault>& all() const { return faults_; }

    // The first fault of that name that applies to `request`, without using it up.
    const Fault* find(const std::string& name, const std::string& request) const;

    // Like find, but counts one use: a fault with a count switches off after its last.
    std::optional<Fault> take(const std::string& name, const std::string& request);

private:
    std::vector<Fault> faults_;
};

}  // namespace vm::sim
