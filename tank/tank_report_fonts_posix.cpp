// The report's fonts on Linux: Liberation Sans from fonts-liberation (a
// dependency of the package), at the places Debian and others put it.
#include "tank/tank_report.h"

namespace vm {

std::vector<ReportFont> report_font_candidates() {
    std::vector<ReportFont> fonts;
    for (const char* folder : {"/usr/share/fonts/truetype/liberation", "/usr/share/fonts/liberation-sans",
                               "/usr/share/fonts/liberation", "/usr/share/fonts/TTF"})
        fonts.push_back({std::filesystem::path(folder) / "LiberationSans-Regular.ttf",
                         std::filesystem::path(folder) / "LiberationSans-Bold.ttf"});
    return fonts;
}

}  // namespace vm
