/*
 * Holds the word tables and looks them up in both directions, by a linear search that returns the
 * first exact match. A table's order is also the order in which allowed_words lists its words in
 * messages.
 */
#include "cli/words.h"

#include <iterator>

#include "protocol/addressed.h"
#include "protocol/block.h"
#include "sensor/line_speeds.h"

namespace vm::cli {

const WordTable kFilterWords = {
    {"maximum", kFilterMaximum}, {"medium", kFilterMedium}, {"minimum", kFilterMinimum}, {"off", kFilterOff}};
const WordTable kAutoGenWords = {{"none", kAutoGenNone}, {"binary", kAutoGenBinary}, {"text", kAutoGenSymbolic}};
const WordTable kOutputWords = {{"analogue", kAnalogOutput}, {"frequency", kFrequencyOutput}};
const WordTable kSwitchWords = {{"on", "1"}, {"off", "0"}};
const WordTable kRangeWords = {{"4095", "1"}, {"1023", "0"}};
// The window's speed list, slowest first: each speed is its own word.
const WordTable kSpeedWords = [] {
    // Walks kLineSpeeds backwards to get the order stated above; a speed added there appears here
    // without further change.
    WordTable table;
    for (auto it = std::rbegin(kLineSpeeds); it != std::rend(kLineSpeeds); ++it) table.emplace_back(*it, *it);
    return table;
}();
const WordTable kKindWords = {{"addressed", "addressed"}, {"digital", "digital"}, {"analogue", "analogue"}};

// Case counts: "on" gives "1" in kSwitchWords, "ON" gives nothing.
std::optional<std::string> text_of_word(const WordTable& table, const std::string& word) {
    for (const auto& [w, text] : table)
        if (w == word) return text;
    return std::nullopt;
}

std::optional<std::string> word_of_text(const WordTable& table, const std::string& text) {
    for (const auto& [w, t] : table)
        if (t == text) return w;
    return std::nullopt;
}

// The separator is left out while the result is empty, so none leads the list.
std::string allowed_words(const WordTable& table) {
    std::string out;
    for (const auto& entry : table) out += (out.empty() ? "" : ", ") + entry.first;
    return out;
}

}  // namespace vm::cli
