#pragma once
// One line of JSON that holds one flat object (string, number, true, false
// and null values), as velmora-cli writes its lines: read with nlohmann/json,
// enough to show that a line parses and what each key holds.

#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace vm::test {

// Key to the value's JSON text (a string without its quotes); nothing when
// the line is not one such object followed by one line break.
inline std::optional<std::map<std::string, std::string>> parse_json_line(const std::string& line) {
    if (line.empty() || line.back() != '\n' || line.find('\n') != line.size() - 1) return std::nullopt;
    nlohmann::json doc;
    try {
        doc = nlohmann::json::parse(line);
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
    if (!doc.is_object()) return std::nullopt;
    std::map<std::string, std::string> object;
    for (const auto& [key, value] : doc.items()) {
        if (value.is_structured()) return std::nullopt;
        object[key] = value.is_string() ? value.get<std::string>() : value.dump();
    }
    return object;
}

}  // namespace vm::test
