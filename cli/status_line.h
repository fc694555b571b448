#pragma once
// One status poll as velmora-cli's status prints it, and the command's
// options. Pure: no port, no clock of its own.
//
//   text  2026-12-17 21:56:15  N: 1000  CNT: 20000  T: 21  Стабилизирован
//   csv   time,level,count,temperature,stable          (the header, once)
//         2026-12-17T21:56:15.120Z,1000,20000,21,1
//   json  {"time":"2026-12-17T21:56:15.120Z","level":1000,"count":20000,"temperature":21,"stable":true}
//
// The text line uses the window's readout labels (N:, CNT:, T:) and its
// indicator texts for the reading's state, in local time. CSV and JSON are
// ASCII, in UTC, with the level as a number (an analogue sensor's readout
// without its "%"). A value the poll did not give (an analogue sensor has no
// temperature; an uncalibrated one no level; a count of 0xFFFFFF is none) is
// "-" in text, an empty field in CSV and null in JSON.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "sensor/events.h"

namespace vm::cli {

enum class StatusFormat { Text, Csv, Json };

// What one poll gave.
struct StatusSample {
    std::chrono::system_clock::time_point when;   // the time its line shows
    std::chrono::steady_clock::time_point ended;  // for the lines' spacing, whatever the wall clock does
    std::optional<std::string> level;  // the level readout's text: "1000", "1300" or "50%"
    std::optional<std::uint32_t> count;
    std::optional<int> temperature;
    bool stable = false;  // the reading has held still for the polls its filter level asks
};

// Adds what one part of a poll's reading told (a poll may tell its values in
// several parts: a digital sensor's T and N before its count).
void take_reading(StatusSample& s, const Reading& r);

// The line that precedes the samples: the CSV header; empty for the others.
std::string status_header(StatusFormat format);
// One sample as a whole line, its line break included.
std::string status_line(StatusFormat format, const StatusSample& sample);

// "2026-12-17T21:56:15.120Z": the moment in UTC, to the millisecond.
std::string utc_time_text(std::chrono::system_clock::time_point when);

// What status was asked to do.
struct StatusOptions {
    std::uint64_t count = 0;                          // polls to print; 0: until interrupted
    // The sensor is polled as the window polls it, about once a second; a
    // line is printed for the first poll that ends this long after the last
    // line's. 0 (the default): a line for every poll, however close two
    // polls end.
    std::chrono::milliseconds interval{0};
    StatusFormat format = StatusFormat::Text;
};

// Whether a poll that ended at `ended` gets a line, when `printed` lines
// came before it and the last one's poll ended at `last`.
bool line_due(const StatusOptions& o, std::uint64_t printed, std::chrono::steady_clock::time_point last,
              std::chrono::steady_clock::time_point ended);

// The bounds of an interval asked for, in milliseconds.
inline constexpr long long kShortestInterval = 1000;
inline constexpr long long kLongestInterval = 86400000;

// The options of status, or the message of a usage error.
struct StatusParse {
    std::optional<StatusOptions> options;
    std::string error;
};
StatusParse parse_status_options(const Invocation& inv);

}  // namespace vm::cli
