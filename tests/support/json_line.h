#pragma once
// A strict reader of one line of JSON that holds one flat object (string,
// number, true, false and null values), as velmora-cli status writes them:
// enough to show that a line parses and what each key holds.

#include <cctype>
#include <map>
#include <optional>
#include <string>

namespace vm::test {

// Key to the value's JSON text (a string without its quotes); nothing when
// the line is not one such object followed by one line break.
inline std::optional<std::map<std::string, std::string>> parse_json_line(const std::string& line) {
    std::size_t i = 0;
    auto blanks = [&] {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    };
    auto string = [&]() -> std::optional<std::string> {
        if (i >= line.size() || line[i] != '"') return std::nullopt;
        std::string out;
        for (++i; i < line.size(); ++i) {
            const char c = line[i];
            if (c == '"') {
                ++i;
                return out;
            }
            if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
            if (c == '\\') {
                if (++i >= line.size() || std::string("\"\\/bfnrt").find(line[i]) == std::string::npos)
                    return std::nullopt;  // \u is never written here
            }
            out += line[i];
        }
        return std::nullopt;
    };
    auto number = [&]() -> std::optional<std::string> {
        const std::size_t from = i;
        if (i < line.size() && line[i] == '-') ++i;
        if (i >= line.size() || !std::isdigit(static_cast<unsigned char>(line[i]))) return std::nullopt;
        if (line[i] == '0' && i + 1 < line.size() && std::isdigit(static_cast<unsigned char>(line[i + 1])))
            return std::nullopt;  // no leading zeros
        while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]))) ++i;
        if (i < line.size() && line[i] == '.') {
            const std::size_t dot = ++i;
            while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]))) ++i;
            if (i == dot) return std::nullopt;
        }
        return line.substr(from, i - from);
    };
    auto word = [&]() -> std::optional<std::string> {
        for (const char* w : {"true", "false", "null"}) {
            if (line.compare(i, std::string(w).size(), w) == 0) {
                i += std::string(w).size();
                return std::string(w);
            }
        }
        return std::nullopt;
    };

    std::map<std::string, std::string> object;
    blanks();
    if (i >= line.size() || line[i++] != '{') return std::nullopt;
    blanks();
    if (i < line.size() && line[i] == '}') {
        ++i;
    } else {
        for (;;) {
            blanks();
            const auto key = string();
            if (!key || object.count(*key)) return std::nullopt;
            blanks();
            if (i >= line.size() || line[i++] != ':') return std::nullopt;
            blanks();
            std::optional<std::string> value;
            if (i < line.size() && line[i] == '"') value = string();
            else if (i < line.size() && (line[i] == '-' || std::isdigit(static_cast<unsigned char>(line[i]))))
                value = number();
            else value = word();
            if (!value) return std::nullopt;
            object[*key] = *value;
            blanks();
            if (i >= line.size()) return std::nullopt;
            if (line[i] == ',') {
                ++i;
                continue;
            }
            if (line[i++] != '}') return std::nullopt;
            break;
        }
    }
    blanks();
    if (i + 1 != line.size() || line[i] != '\n') return std::nullopt;
    return object;
}

}  // namespace vm::test
