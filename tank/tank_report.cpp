/*
 * Turns a tank table into a PDF report in memory with libharu and, on request, puts it on disk.
 * The first page holds the heading, the start of the table, a chart, the warnings from the export
 * plan and blanks to fill in by hand; further pages carry on the table. A Report owns the document
 * and draws on its newest page, so a page has to be started before anything is drawn or measured.
 * libharu errors set a lasting flag that is checked after the fonts load and when the bytes are
 * read back, and an empty string means failure to the callers.
 */
#include "tank/tank_report.h"

#include <hpdf.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "platform/text_file.h"
#include "tank/tank_export.h"

namespace vm {

namespace {

// Positions are PDF points measured from the bottom left corner, so y falls as the text goes down.
// An A4 page is about 595 points wide, which leaves 40 on each side.
constexpr double kLeft = 40;
constexpr double kRight = 555;
constexpr double kRowHeight = 12.5;
// The first row of a later page stands at 760, so row 56 lands at 760 - 55 * 12.5 = 72.5, still
// clear of the footnote at 50. A larger count or row height runs into it.
constexpr int kLaterPageRows = 56;
constexpr double kWarningsBottom = 170;

// Text from a file may be anything: keep whole UTF-8 characters, put "?"
// for any other byte or a control character, and cut what would not fit.
std::string printable(const std::string& text, std::size_t limit = 80) {
    // The limit counts characters, not bytes: 80 Cyrillic letters pass whole although they take
    // 160 bytes. Each "?" counts as one character too.
    std::string out;
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size() && chars < limit; ++chars) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // The length comes from the lead byte: 0xD0 gives 2 because 0xD0 >> 5 is 6. A continuation
        // byte standing alone gives 0 and so becomes "?".
        const std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        bool whole = len > 0 && i + len <= text.size();
        for (std::size_t k = 1; whole && k < len; ++k)
            whole = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        if (!whole || (len == 1 && c < 0x20) || c == 0x7F) {
            out += '?';
            ++i;
        } else {
            out.append(text, i, len);
            i += len;
        }
    }
    return out;
}

std::string known(const std::string& text) { return text.empty() ? "не известно" : printable(text); }

// Round steps for an axis: 1, 2 or 5 times a power of ten, never below 1
// (readings and litres are whole numbers).
double axis_step(double span) {
    // The span is cut into about five steps. For a span of 930 rough is 186 and power 100, so 1 *
    // 100 is too small and 2 * 100 is returned. A span of 0 gives a step of 1.
    const double rough = std::max(span / 5.0, 1.0);
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * power >= rough) return m * power;
    // Reached only if rounding in log10 left power a decade too low; otherwise the factor 10 above
    // has already matched.
    return 10 * power;
}

std::string number_text(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", v);
    return text;
}

// Needs a non-empty list, since front() and back() are read unchecked. Only the two ends are
// printed: 1, 2, 3 gives "1–3".
std::string rows_text(const std::vector<int>& rows) {
    if (rows.size() == 1) return "Строка " + std::to_string(rows[0]);
    return "Строки " + std::to_string(rows.front()) + "–" + std::to_string(rows.back());
}

// Owns one libharu document. The object's address is handed to libharu for its error callback, so
// a Report must stay where it was built; deleting the copy operations also rules out moves and a
// second HPDF_Free.
class Report {
public:
    explicit Report(const ReportFont& font) {
        pdf_ = HPDF_New(&Report::on_error, this);
        if (pdf_ == nullptr) {
            failed_ = true;
            return;
        }
        // Has to come before HPDF_GetFont, which looks up the "UTF-8" encoding by name.
        HPDF_UseUTFEncodings(pdf_);
        HPDF_SetCompressionMode(pdf_, HPDF_COMP_ALL);
        // libharu opens the font with the C library's narrow names.
        const char* regular = HPDF_LoadTTFontFromFile(pdf_, font.regular.string().c_str(), HPDF_TRUE);
        const char* bold = HPDF_LoadTTFontFromFile(pdf_, font.bold.string().c_str(), HPDF_TRUE);
        if (regular != nullptr) regular_ = HPDF_GetFont(pdf_, regular, "UTF-8");
        if (bold != nullptr) bold_ = HPDF_GetFont(pdf_, bold, "UTF-8");
        if (regular_ == nullptr || bold_ == nullptr) failed_ = true;
        HPDF_SetInfoAttr(pdf_, HPDF_INFO_CREATOR, "Velmora Monitor");
    }
    ~Report() {
        if (pdf_ != nullptr) HPDF_Free(pdf_);
    }
    Report(const Report&) = delete;
    Report& operator=(const Report&) = delete;

    bool failed() const { return failed_; }
    std::string why() const {
        char code[64];
        std::snprintf(code, sizeof code, "libharu error 0x%04X (detail %u)", static_cast<unsigned>(error_),
                      static_cast<unsigned>(detail_));
        return code;
    }

    void new_page() {
        // Everything drawn from here on goes to this page; there is no way back to an earlier one.
        page_ = HPDF_AddPage(pdf_);
        HPDF_Page_SetSize(page_, HPDF_PAGE_SIZE_A4, HPDF_PAGE_PORTRAIT);
    }

    void text(double x, double y, const std::string& s, double size = 10, bool bold = false) {
        HPDF_Page_BeginText(page_);
        HPDF_Page_SetFontAndSize(page_, bold ? bold_ : regular_, static_cast<HPDF_REAL>(size));
        HPDF_Page_TextOut(page_, static_cast<HPDF_REAL>(x), static_cast<HPDF_REAL>(y), s.c_str());
        HPDF_Page_EndText(page_);
    }
    // Right-aligned at x.
    void text_right(double x, double y, const std::string& s, double size = 10) {
        text(x - width(s, size), y, s, size);
    }
    // libharu measures with the page's current font, so measuring changes it. That does no harm to
    // text(), which sets its own font each time.
    double width(const std::string& s, double size, bool bold = false) {
        HPDF_Page_SetFontAndSize(page_, bold ? bold_ : regular_, static_cast<HPDF_REAL>(size));
        return HPDF_Page_TextWidth(page_, s.c_str());
    }
    // Words laid out within `room` points; the lines' count.
    int wrapped(double x, double y, const std::string& s, double room, double size, double leading) {
        std::string line;
        int lines = 0;
        std::size_t start = 0;
        while (start <= s.size()) {
            std::size_t end = s.find(' ', start);
            if (end == std::string::npos) end = s.size();
            const std::string word = s.substr(start, end - start);
            const std::string longer = line.empty() ? word : line + " " + word;
            // The first word of a line is accepted without a check, so a word wider than the room
            // sticks out rather than leaving an empty line. Measuring uses the regular face, the
            // one text() draws with here.
            if (!line.empty() && width(longer, size) > room) {
                text(x, y - lines * leading, line, size);
                ++lines;
                line = word;
            } else {
                line = longer;
            }
            // Steps over the space. After the last word end is s.size(), so start goes one past it
            // and the loop ends; an empty string draws nothing and returns 0.
            start = end + 1;
        }
        if (!line.empty()) {
            text(x, y - lines * leading, line, size);
            ++lines;
        }
        return lines;
    }
    void line(double x0, double y0, double x1, double y1, double w = 0.5) {
        HPDF_Page_SetLineWidth(page_, static_cast<HPDF_REAL>(w));
        HPDF_Page_MoveTo(page_, static_cast<HPDF_REAL>(x0), static_cast<HPDF_REAL>(y0));
        HPDF_Page_LineTo(page_, static_cast<HPDF_REAL>(x1), static_cast<HPDF_REAL>(y1));
        HPDF_Page_Stroke(page_);
    }
    HPDF_Page page() { return page_; }

    std::string bytes() {
        std::string out;
        // Drawing calls do not report errors themselves, so a failure on any page comes to light
        // here.
        if (failed_ || HPDF_SaveToStream(pdf_) != HPDF_OK) {
            failed_ = true;
            return out;
        }
        // Rewinds the saved stream so that reading starts at its first byte.
        HPDF_ResetStream(pdf_);
        for (;;) {
            HPDF_BYTE buffer[16384];
            // Goes in as the room in the buffer and comes back as the number of bytes read, so it
            // is set again for each chunk.
            HPDF_UINT32 size = sizeof buffer;
            const HPDF_STATUS s = HPDF_ReadFromStream(pdf_, buffer, &size);
            // Appended before the status is looked at, because the last, partly filled chunk can
            // arrive together with HPDF_STREAM_EOF.
            out.append(reinterpret_cast<const char*>(buffer), size);
            if (s == HPDF_STREAM_EOF) break;
            if (s != HPDF_OK) {
                failed_ = true;
                return {};
            }
        }
        return failed_ ? std::string() : out;
    }

private:
    // Returns normally, so the failing libharu call goes back to its caller with a null or an
    // error status. Only the first error is kept for why(), as later ones tend to follow from it.
    static void on_error(HPDF_STATUS error, HPDF_STATUS detail, void* self) {
        auto* report = static_cast<Report*>(self);
        // The end of the stream is how reading it back finishes.
        if (error == HPDF_STREAM_EOF) return;
        if (!report->failed_) {
            report->error_ = error;
            report->detail_ = detail;
        }
        report->failed_ = true;
    }

    HPDF_Doc pdf_ = nullptr;
    HPDF_Page page_ = nullptr;
    HPDF_Font regular_ = nullptr;
    HPDF_Font bold_ = nullptr;
    bool failed_ = false;
    HPDF_STATUS error_ = 0, detail_ = 0;
};

// The column offsets go with the right edges used in table_rows, so the two must change together.
// The rule ends at x = 285, short of the right-hand column at 310.
void table_header(Report& r, double y, const std::string& unit) {
    r.text(kLeft, y, "№", 9, true);
    r.text(kLeft + 30, y, "Литры", 9, true);
    r.text(kLeft + 90, y, "Показание, " + unit, 9, true);
    r.text(kLeft + 180, y, "Порция, л", 9, true);
    r.line(kLeft, y - 4, kLeft + 245, y - 4);
}

// Draws rows from up to but not including to, the first at y. Numbers come from the place in the
// whole table, so they run on across pages.
void table_rows(Report& r, const TankRecord& record, std::size_t from, std::size_t to, double y) {
    for (std::size_t k = from; k < to; ++k) {
        const JournalRow& row = record.rows[k];
        const double at = y - static_cast<double>(k - from) * kRowHeight;
        r.text_right(kLeft + 20, at, std::to_string(k + 1), 9);
        r.text_right(kLeft + 75, at, std::to_string(row.row.total), 9);
        // A row whose steadiness is unknown gets no star, since its steady flag says nothing.
        const bool unsteady = row.steady_known && !row.steady;
        r.text_right(kLeft + 150, at, std::to_string(row.row.reading), 9);
        if (unsteady) r.text(kLeft + 153, at, "*", 9, true);
        // The first row has no portion before it, so its cell stays blank.
        if (k > 0) r.text_right(kLeft + 225, at, std::to_string(row.portion), 9);
    }
}

// Litres against reading in the box (x, y, w, h), scaled to the table.
void chart(Report& r, const TankRecord& record, double x, double y, double w, double h, const std::string& unit) {
    r.text(x, y + h + 8, "Литры в зависимости от показания (" + unit + ")", 9, true);
    // Leaves room inside the box for the litre labels on the left and for the reading labels and
    // the unit below.
    const double plot_x = x + 38, plot_y = y + 24, plot_w = w - 46, plot_h = h - 30;
    double rmin = 0, rmax = 1, lmin = 0, lmax = 1;
    if (!record.rows.empty()) {
        rmin = rmax = static_cast<double>(record.rows[0].row.reading);
        // lmin stays at 0 here, so the litre axis takes in zero even when the first row starts
        // higher; the reading axis begins near the lowest reading instead.
        lmax = static_cast<double>(record.rows[0].row.total);
        for (const JournalRow& row : record.rows) {
            rmin = std::min(rmin, static_cast<double>(row.row.reading));
            rmax = std::max(rmax, static_cast<double>(row.row.reading));
            lmin = std::min(lmin, static_cast<double>(row.row.total));
            lmax = std::max(lmax, static_cast<double>(row.row.total));
        }
    }
    const double rstep = axis_step(rmax - rmin), lstep = axis_step(lmax - lmin);
    rmin = std::floor(rmin / rstep) * rstep;
    // Both ends move outwards to whole steps: readings 130 to 1060 with a step of 200 give an axis
    // from 0 to 1200. With one reading of 500 both ends would be 500, so a step is added, giving
    // 501; without it px would divide by zero.
    rmax = std::max(std::ceil(rmax / rstep) * rstep, rmin + rstep);
    lmin = std::floor(lmin / lstep) * lstep;
    lmax = std::max(std::ceil(lmax / lstep) * lstep, lmin + lstep);
    auto px = [&](double reading) { return plot_x + (reading - rmin) / (rmax - rmin) * plot_w; };
    auto py = [&](double litres) { return plot_y + (litres - lmin) / (lmax - lmin) * plot_h; };

    HPDF_Page page = r.page();
    HPDF_Page_SetGrayStroke(page, 0.85f);
    // The half step of slack keeps the last grid line from being lost to rounding. The labels
    // below use the same bounds and so match the lines.
    for (double v = rmin; v <= rmax + rstep / 2; v += rstep) r.line(px(v), plot_y, px(v), plot_y + plot_h, 0.3);
    for (double v = lmin; v <= lmax + lstep / 2; v += lstep) r.line(plot_x, py(v), plot_x + plot_w, py(v), 0.3);
    HPDF_Page_SetGrayStroke(page, 0);
    r.line(plot_x, plot_y, plot_x + plot_w, plot_y, 0.8);
    r.line(plot_x, plot_y, plot_x, plot_y + plot_h, 0.8);
    for (double v = rmin; v <= rmax + rstep / 2; v += rstep) {
        const std::string label = number_text(v);
        r.text(px(v) - r.width(label, 7) / 2, plot_y - 10, label, 7);
    }
    for (double v = lmin; v <= lmax + lstep / 2; v += lstep) r.text_right(plot_x - 3, py(v) - 2.5, number_text(v), 7);
    r.text(plot_x + plot_w - r.width(unit, 8), plot_y - 20, unit, 8);
    r.text(x, plot_y + plot_h + 2, "л", 8);

    if (record.rows.empty()) return;
    // Colour and width are set before the path starts, as libharu does not accept such changes
    // between MoveTo and Stroke. Points are joined in table order, not sorted, so a reading that
    // falls shows as the line turning back.
    HPDF_Page_SetRGBStroke(page, 0.0f, 0.38f, 0.68f);
    HPDF_Page_SetLineWidth(page, 1.2f);
    for (std::size_t k = 0; k < record.rows.size(); ++k) {
        const auto& row = record.rows[k].row;
        const auto rx = static_cast<HPDF_REAL>(px(static_cast<double>(row.reading)));
        const auto ry = static_cast<HPDF_REAL>(py(static_cast<double>(row.total)));
        if (k == 0)
            HPDF_Page_MoveTo(page, rx, ry);
        else
            HPDF_Page_LineTo(page, rx, ry);
    }
    HPDF_Page_Stroke(page);
    HPDF_Page_SetRGBFill(page, 0.0f, 0.38f, 0.68f);
    for (const JournalRow& row : record.rows) {
        HPDF_Page_Circle(page, static_cast<HPDF_REAL>(px(static_cast<double>(row.row.reading))),
                         static_cast<HPDF_REAL>(py(static_cast<double>(row.row.total))), 1.8f);
        HPDF_Page_Fill(page);
    }
    // Text is painted in the fill colour, so without this the rest of the page would come out
    // blue.
    HPDF_Page_SetRGBFill(page, 0, 0, 0);
    HPDF_Page_SetRGBStroke(page, 0, 0, 0);
}

// The row said to stay is the one next to the flat stretch: a dead zone of rows 1 and 2 names row
// 3, and a top of rows 19 and 20 names row 18.
std::vector<std::string> warnings(const TankRecord& record) {
    const ExportPlan plan = export_plan(tank_rows_of(record));
    std::vector<std::string> out;
    if (!plan.dead_zone.empty())
        out.push_back(rows_text(plan.dead_zone) + ": показание в начале не меняется (мёртвая зона); для платформ "
                                                  "остаётся строка " +
                      std::to_string(plan.dead_zone.back() + 1) + ".");
    if (!plan.top.empty())
        out.push_back(rows_text(plan.top) + ": показание в конце не меняется (датчик короче бака); для платформ "
                                            "остаётся строка " +
                      std::to_string(plan.top.front() - 1) + ".");
    for (const ExportProblem& p : plan.problems) out.push_back(p.text + ".");
    return out;
}

std::string report_pdf(const TankRecord& record, std::string& error) {
    std::optional<ReportFont> font;
    for (const ReportFont& f : report_font_candidates()) {
        std::error_code ec;
        // Both faces must be there, so a candidate with only the regular file is passed over. The
        // error_code form makes an unreadable path count as absent instead of throwing.
        if (std::filesystem::is_regular_file(f.regular, ec) && std::filesystem::is_regular_file(f.bold, ec)) {
            font = f;
            break;
        }
    }
    if (!font) {
        error = "no font for the report: Liberation Sans (fonts-liberation) or Arial is needed";
        return {};
    }
    Report r(*font);
    if (r.failed()) {
        error = "the font " + font->regular.u8string() + " could not be loaded: " + r.why();
        return {};
    }
    // The unit goes into headings and under the chart, hence the tighter cut to 8 characters.
    const std::string unit = record.sensor.unit.empty() ? "N" : printable(record.sensor.unit, 8);
    r.new_page();
    double y = 800;
    r.text(kLeft, y, "Протокол тарировки топливного бака", 16, true);
    y -= 20;
    r.text(kLeft, y, "Начало: " + known(record.began_at) + "        Окончание: " + known(record.ended_at), 10);
    y -= 14;
    const TankSensor& s = record.sensor;
    r.text(kLeft, y,
           "Датчик: " + known(s.kind) + ", адрес " + known(s.address) + ", версия ПО " + known(s.firmware) + ", порт " +
               known(s.port),
           10);
    y -= 14;
    r.text(kLeft, y, "Калибровка датчика (последнее чтение): пустой " + known(s.empty) + ", полный " + known(s.full), 10);
    y -= 10;
    r.line(kLeft, y, kRight, y);

    // The table down the left; the chart and the warnings on the right.
    const double table_top = y - 16;
    table_header(r, table_top, unit);
    const std::size_t first_rows = std::min<std::size_t>(record.rows.size(), kReportFirstPageRows);
    table_rows(r, record, 0, first_rows, table_top - 15);
    // Counted from a full first page, not from the rows present, so the notes under the table keep
    // their place for short tables.
    double below_table = table_top - 15 - static_cast<double>(kReportFirstPageRows) * kRowHeight;
    bool any_unsteady = false;
    // Looks at the whole table, so the footnote is printed on each page even if that page has no
    // starred row.
    for (const JournalRow& row : record.rows) any_unsteady = any_unsteady || (row.steady_known && !row.steady);
    if (record.rows.size() > first_rows)
        r.text(kLeft, below_table + 2, "Продолжение таблицы на следующей странице.", 8);
    if (any_unsteady) r.text(kLeft, below_table - 9, "* показание не установилось, когда строка была записана", 8);
    if (record.rows.empty()) r.text(kLeft, table_top - 15, "В таблице нет строк.", 9);

    const double column = 310;
    chart(r, record, column, table_top - 250, kRight - column, 240, unit);
    double wy = table_top - 282;
    r.text(column, wy, "Замечания к таблице", 10, true);
    wy -= 13;
    const std::vector<std::string> notes = warnings(record);
    if (notes.empty()) r.text(column, wy, "Нет: показания растут от строки к строке.", 8.5);
    // As many as the room above the signatures holds, each in at most two lines.
    std::size_t shown = 0;
    // The first note starts at 431, and one is begun only while wy is above 203. A two-line note
    // takes 2 * 10.5 + 2 = 23 points, so after it wy is still above 180 and the "и ещё" line fits
    // over the rule at 164.
    while (shown < notes.size() && wy - 2 * 10.5 > kWarningsBottom + 12) {
        wy -= 10.5 * r.wrapped(column, wy, notes[shown], kRight - column, 8.5, 10.5) + 2;
        ++shown;
    }
    if (shown < notes.size()) r.text(column, wy, "и ещё " + std::to_string(notes.size() - shown) + ".", 8.5);

    // Blank lines to be filled in by hand.
    double by = 150;
    r.line(kLeft, by + 14, kRight, by + 14);
    const std::pair<const char*, const char*> blanks[] = {{"Транспортное средство:", "Бак:"},
                                                          {"Техник:", "Подпись:"},
                                                          {"Заказчик:", "Подпись:"},
                                                          {"Дата:", ""}};
    for (const auto& [left, right] : blanks) {
        by -= 26;
        r.text(kLeft, by, left, 10);
        r.line(kLeft + r.width(left, 10) + 6, by - 2, 330, by - 2);
        // The date has no second field, so its right half stays empty.
        if (*right != '\0') {
            r.text(345, by, right, 10);
            r.line(345 + r.width(right, 10) + 6, by - 2, kRight, by - 2);
        }
    }

    // Does not run when the first page held every row. With 60 rows left it makes two pages, of 56
    // and 4 rows.
    for (std::size_t from = first_rows; from < record.rows.size(); from += kLaterPageRows) {
        r.new_page();
        r.text(kLeft, 800, "Протокол тарировки топливного бака (продолжение таблицы)", 11, true);
        table_header(r, 775, unit);
        table_rows(r, record, from, std::min<std::size_t>(record.rows.size(), from + kLaterPageRows), 760);
        if (any_unsteady) r.text(kLeft, 50, "* показание не установилось, когда строка была записана", 8);
    }

    std::string bytes = r.bytes();
    if (bytes.empty()) error = "the PDF could not be made: " + r.why();
    return bytes;
}

}  // namespace

// Returns the whole file as bytes, or an empty string with error set; error is not touched on
// success. Exceptions derived from std::exception end here, so callers need only test for
// emptiness.
std::string tank_report_pdf(const TankRecord& record, std::string& error) {
    try {
        return report_pdf(record, error);
    } catch (const std::exception& e) {
        // A font path the C library cannot name, or no memory.
        error = std::string("the PDF could not be made: ") + e.what();
        return {};
    }
}


// Nothing is written unless the whole PDF was made, so a failed report leaves the target file
// alone. In that case error already holds the reason.
bool write_tank_report(const TankRecord& record, const std::filesystem::path& out, std::string& error) {
    const std::string bytes = tank_report_pdf(record, error);
    if (bytes.empty()) return false;
    int err = 0;
    if (write_file_replacing(out.u8string(), bytes, &err)) return true;
    error = out.u8string() + ": " + std::error_code(err, std::generic_category()).message();
    return false;
}

}  // namespace vm
