#pragma once
// The ASCII words velmora-cli takes and prints for the settings form's list
// values and switches, beside the texts the form shows for them.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vm::cli {

// Pairs of an ASCII word and the form's own text (or a number's digits).
using WordTable = std::vector<std::pair<std::string, std::string>>;

extern const WordTable kFilterWords;      // maximum, medium, minimum, off
extern const WordTable kAutoGenWords;     // none, binary, text
extern const WordTable kOutputWords;      // analogue, frequency
extern const WordTable kSwitchWords;      // on, off
extern const WordTable kRangeWords;       // 4095, 1023
extern const WordTable kSpeedWords;       // 9600 .. 115200
extern const WordTable kKindWords;        // addressed, digital, analogue

// The form's text of `word`, or nothing for a word outside the table.
std::optional<std::string> text_of_word(const WordTable& table, const std::string& word);
// The word of the form's `text`, or nothing.
std::optional<std::string> word_of_text(const WordTable& table, const std::string& text);
// "maximum, medium, minimum, off": what a message says is allowed.
std::string allowed_words(const WordTable& table);

}  // namespace vm::cli
