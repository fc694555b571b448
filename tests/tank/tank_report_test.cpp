/*
 * Checks write_tank_report from the outside: each test builds a TankRecord, has it written into a
 * TankFolder, and judges the result by what is on disk. The PDFs are read back with the
 * command-line tools pdfinfo, pdftotext and pdffonts, run through output_of, so these have to be
 * installed where the tests run. sample supplies a table with known oddities, and pages_of,
 * words_of and has_line turn the tools' text into values that can be compared.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <filesystem>
#include <sstream>
#include <string>

#include "tank/tank_report.h"
#include "tank_folder.h"

namespace vm {
namespace {

namespace fs = std::filesystem;

// What a command printed on its standard output.
std::string output_of(const std::string& command) {
    std::string out;
    // A command that can't be started gives an empty string and the exit status is not looked at,
    // so a missing tool shows up as missing text in the expectations, not as an error here.
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

// A table of `rows` rows with a dead zone of two rows at the start, a fall
// at row 6 and every fourth row taken before the reading settled.
TankRecord sample(int rows) {
    TankRecord record;
    record.journal = true;
    record.began_at = "2026-05-17 09:00:00";
    record.ended_at = "2026-05-17 11:42:10";
    record.sensor = {"Блочный цифровой", "7", "/dev/ttyUSB0", "2.4", "31", "4020", "N"};
    for (int k = 0; k < rows; ++k) {
        JournalRow r;
        const long long total = 25LL * k;
        // Row 6 (k = 5) reads 100 where row 5 (k = 4) reads 31 + 37 * 4 = 179; the first test
        // looks for both numbers in the warning, so changing this formula means changing that text
        // too.
        const long long reading = k < 2 ? 31 : k == 5 ? 100 : 31 + 37LL * k;
        r.row = {total, reading, row_text(total, reading, 17)};
        r.portion = k == 0 ? 0 : 25;
        r.steady = k % 4 != 3;
        record.rows.push_back(r);
    }
    return record;
}

int pages_of(const fs::path& pdf) {
    const std::string info = output_of("pdfinfo '" + pdf.string() + "'");
    const std::size_t at = info.find("Pages:");
    // The 6 is the length of "Pages:", and atoi skips the blanks after it. With no such line the
    // result is -1, which equals no expected page count.
    return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
}

std::vector<std::string> words_of(const std::string& line) {
    std::istringstream in(line);
    // Splitting at runs of whitespace drops the column padding that pdftotext -layout puts between
    // the cells.
    return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

// Whether a line of the text begins with these words, the last followed by
// a star (a row taken before the reading settled) or not.
bool has_line(const std::string& text, const std::vector<std::string>& words, bool star) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const std::vector<std::string> w = words_of(line);
        // Guards the indexing below; words itself must not be empty.
        if (w.size() < words.size()) continue;
        bool same = true;
        for (std::size_t k = 0; k + 1 < words.size(); ++k) same = same && w[k] == words[k];
        const std::string& last = w[words.size() - 1];
        // The star may come out attached to the reading or as a word of its own: row 4 of the
        // sample is accepted as "4 75 142*" and as "4 75 142 *". Without a star asked for, both
        // forms are refused.
        const bool starred = last == words.back() + "*" ||
                             (last == words.back() && w.size() > words.size() && w[words.size()] == "*");
        if (same && (star ? starred : last == words.back() && !starred)) return true;
    }
    return false;
}

TEST(TankReport, SearchableCyrillicTextEveryRowAndEmbeddedFonts) {
    test::TankFolder folder;
    // The first count fills the first page exactly and the second spills over, so both sides of
    // the page break are covered.
    for (int rows : {kReportFirstPageRows, 100}) {
        const fs::path pdf = folder.path() / ("report-" + std::to_string(rows) + ".pdf");
        std::string error;
        const TankRecord record = sample(rows);
        ASSERT_TRUE(write_tank_report(record, pdf, error)) << error;
        // Searching backwards from position 0 can match only at the start of the file, so this
        // tests the prefix.
        EXPECT_EQ(test::read_bytes(pdf).rfind("%PDF-", 0), 0u);
        // 40 rows on one page; the rest on pages of their own.
        EXPECT_EQ(pages_of(pdf), rows == kReportFirstPageRows ? 1 : 3);

        const std::string text = output_of("pdftotext -layout '" + pdf.string() + "' - 2>/dev/null");
        for (const char* expected :
             {"Протокол тарировки топливного бака", "Начало: 2026-05-17 09:00:00", "Окончание: 2026-05-17 11:42:10",
              "Блочный цифровой, адрес 7, версия ПО 2.4, порт /dev/ttyUSB0", "пустой 31, полный 4020",
              "Показание, N", "Строка 1: показание в начале не меняется (мёртвая зона)",
              "Строка 6: показание 100 меньше показания строки 5 (179)", "Транспортное средство:", "Техник:",
              "Подпись:", "* показание не установилось"})
            EXPECT_NE(text.find(expected), std::string::npos) << rows << " rows: " << expected << "\n" << text;
        // Every row as a line of the table: number, litres, reading, a star if unsteady.
        for (int k = 0; k < rows; ++k) {
            const JournalRow& r = record.rows[static_cast<std::size_t>(k)];
            EXPECT_TRUE(has_line(text, {std::to_string(k + 1), std::to_string(r.row.total), std::to_string(r.row.reading)},
                                 !r.steady))
                << rows << " rows: row " << k + 1;
        }

        const std::string fonts = output_of("pdffonts '" + pdf.string() + "' 2>/dev/null");
        std::istringstream lines(fonts);
        std::string line;
        int font_lines = 0;
        for (int n = 0; std::getline(lines, line); ++n) {
            if (n < 2 || line.empty()) continue;  // the heading and its rule
            ++font_lines;
            const std::vector<std::string> w = words_of(line);
            // name, type (two words), encoding, emb, sub, uni, object, generation
            ASSERT_EQ(w.size(), 9u) << line;
            EXPECT_EQ(w[1] + " " + w[2], "CID TrueType") << line;
            EXPECT_EQ(w[4], "yes") << "not embedded: " << line;
            EXPECT_EQ(w[6], "yes") << "no Unicode map: " << line;
        }
        EXPECT_EQ(font_lines, 2) << fonts;  // regular and bold
    }
}

TEST(TankReport, TablesWithNothingUsualStillMakeAReport) {
    test::TankFolder folder;
    TankRecord empty;
    TankRecord odd = sample(3);
    odd.journal = false;
    odd.began_at.clear();
    // The fields are in the order kind, address, port, firmware, empty, full, unit. The kind holds
    // bytes that are not valid UTF-8, a control character and a lead byte cut off at the end; the
    // address is far wider than a line.
    odd.sensor = {"\xff\xfe bad \x01 bytes \xd0", std::string(500, 'x'), "", "", "", "", ""};
    for (JournalRow& r : odd.rows) r.steady_known = false;
    for (const TankRecord* record : {&empty, &odd}) {
        // Both records go to the same path, so the second report also has to replace an existing
        // file.
        const fs::path pdf = folder.path() / "odd.pdf";
        std::string error;
        ASSERT_TRUE(write_tank_report(*record, pdf, error)) << error;
        const std::string text = output_of("pdftotext -layout '" + pdf.string() + "' - 2>/dev/null");
        EXPECT_NE(text.find("Протокол тарировки топливного бака"), std::string::npos);
        EXPECT_NE(text.find("Начало: не известно"), std::string::npos) << text;
        // The footnote has no place here: one table has no rows, and in the other nothing is known
        // about the readings having settled.
        EXPECT_EQ(text.find("* показание не установилось"), std::string::npos) << text;
        EXPECT_EQ(pages_of(pdf), 1);
    }
}

TEST(TankReport, UnwritablePlaceLeavesNoFile) {
    test::TankFolder folder;
    const fs::path pdf = folder.path() / "no-such-folder" / "report.pdf";
    std::string error;
    EXPECT_FALSE(write_tank_report(sample(5), pdf, error));
    EXPECT_NE(error.find("report.pdf"), std::string::npos) << error;
    // The missing folder must not be created on the way to the failure.
    EXPECT_FALSE(fs::exists(pdf.parent_path()));
}

}  // namespace
}  // namespace vm
