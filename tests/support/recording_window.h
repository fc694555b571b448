/*
 * Keeps a text transcript of what the sensor core reports and asks, so a test can compare plain
 * strings instead of driving a display. Event overrides append lines to one list, while questions
 * go to a second list and are answered from public fields that the test sets beforehand. Next to
 * the transcript it keeps the latest reading values, the last block and the restore percentages.
 * One mutex guards all recorded state, since the core's threads may write while the test reads,
 * and the readers therefore return copies. The public fields are not locked against the test's own
 * writes, so set them before the core can ask.
 */
#pragma once
// Whoever shows the sensor core, for tests without a display: every event
// the core pushes is recorded as one line, in order, and the inputs it pulls
// answer from scripted values (nullopt: nobody left to ask).

#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "link/sensor_core.h"
#include "sensor/events.h"

namespace vm::testing {

class RecordingWindow final : public SensorEvents, public SensorInputs {
public:
    // What the inputs answer.
    std::optional<SearchChoice> choice = SearchChoice{"", 19200};
    // False is a real answer here; only nullopt means that nobody answered.
    std::optional<bool> frequency = false;
    std::optional<std::string> filter = std::string(kFilterMaximum);
    std::optional<AddressedForm> addressed = AddressedForm{};
    std::optional<DigitalForm> digital = DigitalForm{};
    std::optional<AnalogForm> analog = AnalogForm{};
    // An empty string counts as an entry given, unlike nullopt.
    std::optional<std::string> entry = std::string();
    std::optional<std::string> full_point = std::string();
    std::optional<std::string> empty_point = std::string();
    // Called after each restore_progress is recorded, on the core's thread.
    std::function<void(double percent)> on_progress;

    // The values shown last, as a window would keep them; nullopt: never shown.
    struct Shown {
        std::optional<Indicator> indicator;
        std::optional<int> temperature;
        std::optional<std::string> level;
        std::optional<double> bar;
        std::optional<std::uint32_t> count;
    };

    // The line carries the enumerator's number, so reordering Indicator changes the text that
    // tests compare.
    void indicator(Indicator state) override {
        std::lock_guard<std::mutex> g(m_);
        shown_.indicator = state;
        events_.push_back("indicator " + std::to_string(static_cast<int>(state)));
    }
    // A reading may be partial: only the fields present enter the line and replace shown values.
    // Temperature 21 with bar 33.333 gives "reading T 21 bar 33.33"; a following reading with only
    // count 5 gives "reading CNT 5", and shown() still holds 21 and the unrounded 33.333.
    void reading(const Reading& r) override {
        std::lock_guard<std::mutex> g(m_);
        std::string line = "reading";
        if (r.temperature) line += " T " + std::to_string(*r.temperature);
        if (r.level) line += " N " + *r.level;
        if (r.bar) {
            char bar[32];
            std::snprintf(bar, sizeof bar, "%.2f", *r.bar);
            line += std::string(" bar ") + bar;
        }
        if (r.count) line += " CNT " + std::to_string(*r.count);
        if (r.temperature) shown_.temperature = r.temperature;
        if (r.level) shown_.level = r.level;
        if (r.bar) shown_.bar = r.bar;
        if (r.count) shown_.count = r.count;
        events_.push_back(line);
    }
    void reported(const StatusFields& f) override { record("reported status of address " + std::to_string(f.address)); }
    // Block and line change under one lock. It appends directly because record() takes the same
    // non-recursive mutex.
    void reported(const ConfigBlock& b) override {
        std::lock_guard<std::mutex> g(m_);
        last_block_ = b;
        events_.push_back("reported block " + std::to_string(b.byte_at(3)));
    }
    void self_generation_cleared() override { record("self-generation cleared"); }
    void address_entry_reset(const std::string& text) override { record("address entry " + text); }
    void line_speed(const std::string& baud) override { record("line speed " + baud); }
    void write_not_kept(const std::string& message) override { record("write not kept: " + message); }
    void searching() override { record("searching"); }
    void search_ended() override { record("search ended"); }
    void sensor_found(SensorKind kind, const std::string& port) override {
        record("found " + std::to_string(static_cast<int>(kind)) + " on " + port);
    }
    void linked() override { record("linked"); }
    void link_lost() override { record("link lost"); }
    // An empty list prints as "-", as in "no port; denied -; busy COM3,COM4".
    void no_port_found(const PortScan& scan) override {
        record("no port; denied " + names(scan.denied) + "; busy " + names(scan.busy));
    }
    void port_list(const std::vector<std::string>& ports) override { record("ports " + names(ports)); }
    // The percentage is left out of the event line and kept in progress_, so a transcript
    // comparison does not depend on exact values.
    void restore_progress(double percent) override {
        {
            std::lock_guard<std::mutex> g(m_);
            progress_.push_back(percent);
            events_.push_back("progress");
        }
        // Runs after the lock is released, so the callback can call shown(), events() or
        // progress() without deadlock.
        if (on_progress) on_progress(percent);
    }
    // Gives "restore incomplete: refused record 5 of 141", or "port failed at record 5 of 141" for
    // any other cause; the record number is printed as received.
    void restore_incomplete(const RestoreBreak& at) override {
        record(std::string("restore incomplete: ") +
               (at.cause == RestoreBreak::Cause::Refused ? "refused" : "port failed at") + " record " +
               std::to_string(at.record) + " of " + std::to_string(at.records));
    }

    // Notes the fallback speed with the question, so a test can check what the core offered; the
    // answer itself does not depend on it.
    std::optional<SearchChoice> search_choice(int fallback_speed) override {
        std::lock_guard<std::mutex> g(m_);
        asked_.push_back("search choice, fallback " + std::to_string(fallback_speed));
        return choice;
    }
    std::optional<bool> frequency_output() override {
        std::lock_guard<std::mutex> g(m_);
        asked_.push_back("frequency output");
        return frequency;
    }
    std::optional<std::string> filter_level() override {
        std::lock_guard<std::mutex> g(m_);
        asked_.push_back("filter level");
        return filter;
    }

    std::optional<AddressedForm> addressed_form() override { return asked("addressed form", addressed); }
    std::optional<DigitalForm> digital_form() override { return asked("digital form", digital); }
    std::optional<AnalogForm> analog_form() override { return asked("analogue form", analog); }
    std::optional<std::string> address_entry() override { return asked("address entry", entry); }
    // Any field other than Full is answered from empty_point.
    std::optional<std::string> point_text(PointField field) override {
        return field == PointField::Full ? asked("full point", full_point) : asked("empty point", empty_point);
    }

    Shown shown() const {
        std::lock_guard<std::mutex> g(m_);
        return shown_;
    }
    // How many times `line` was told.
    std::size_t told(const std::string& line) const {
        // Compares whole lines: "reading" does not match "reading T 21".
        std::lock_guard<std::mutex> g(m_);
        std::size_t n = 0;
        for (const std::string& e : events_) n += e == line;
        return n;
    }

    // The block reported last, as the form's refill would show it; nullopt: none.
    std::optional<ConfigBlock> reported_block() const {
        std::lock_guard<std::mutex> g(m_);
        return last_block_;
    }

    std::vector<std::string> events() const {
        std::lock_guard<std::mutex> g(m_);
        return events_;
    }
    // Every restore_progress value, in order.
    std::vector<double> progress() const {
        std::lock_guard<std::mutex> g(m_);
        return progress_;
    }
    std::vector<std::string> asked() const {
        std::lock_guard<std::mutex> g(m_);
        return asked_;
    }

private:
    static std::string names(const std::vector<std::string>& list) {
        std::string out;
        for (const std::string& n : list) out += (out.empty() ? "" : ",") + n;
        return out.empty() ? "-" : out;
    }
    // Notes the question even when the answer is nullopt, then copies the answer out. The public
    // asked() without arguments returns these notes.
    template <class T>
    T asked(const char* what, const T& answer) {
        std::lock_guard<std::mutex> g(m_);
        asked_.push_back(what);
        return answer;
    }
    // Locks for itself, so never call it with m_ held.
    void record(std::string line) {
        std::lock_guard<std::mutex> g(m_);
        events_.push_back(std::move(line));
    }

    // Mutable so that the const readers can lock it. Each reader locks separately, so two calls in
    // a row may see different moments.
    mutable std::mutex m_;
    Shown shown_;
    std::optional<ConfigBlock> last_block_;
    std::vector<std::string> events_;
    std::vector<double> progress_;
    std::vector<std::string> asked_;
};

}  // namespace vm::testing
