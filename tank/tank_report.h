#pragma once
// The calibration report: an A4 page in Russian with the table, its chart,
// the sensor, the export rules' warnings and blank lines for the vehicle, the
// tank and the signatures. PDF through libharu, with an embedded TrueType
// font that shows Cyrillic, text that can be searched and copied. A library
// of its own (vm_tank_report), so that only the programs that write reports
// link libharu.

#include <filesystem>
#include <string>
#include <vector>

#include "tank/tank_journal.h"

namespace vm {

// Writes the report of `record` to `out` (replacing it only once whole).
// False with *error saying why (in English) when no font is found, the PDF
// cannot be made, or the file cannot be written.
bool write_tank_report(const TankRecord& record, const std::filesystem::path& out, std::string& error);

// The report's bytes; empty with *error set on failure.
std::string tank_report_pdf(const TankRecord& record, std::string& error);

// The regular and bold font files the report looks for, best first, each a
// pair of paths (tank_report_fonts_<system>.cpp). Linux: Liberation Sans of
// fonts-liberation. Windows: the system's Arial, else the Liberation Sans
// shipped in the program's share\fonts folder.
struct ReportFont {
    std::filesystem::path regular, bold;
};
std::vector<ReportFont> report_font_candidates();

// Rows on the first page; a longer table goes on over further pages.
inline constexpr int kReportFirstPageRows = 40;

}  // namespace vm
