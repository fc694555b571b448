// The report's fonts on Windows: the system's Arial, else the Liberation Sans
// that the program carries in share\fonts beside its bin folder.
#include <windows.h>

#include "platform/wide_text.h"
#include "tank/tank_report.h"

namespace vm {

std::vector<ReportFont> report_font_candidates() {
    std::vector<ReportFont> fonts;
    wchar_t windows[MAX_PATH];
    const UINT n = GetWindowsDirectoryW(windows, MAX_PATH);
    if (n > 0 && n < MAX_PATH) {
        const std::filesystem::path folder = std::filesystem::path(windows) / L"Fonts";
        fonts.push_back({folder / L"arial.ttf", folder / L"arialbd.ttf"});
    }
    std::wstring program(32768, L'\0');
    const DWORD len = GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size()));
    if (len > 0 && len < program.size()) {
        program.resize(len);
        const std::filesystem::path share = std::filesystem::path(program).parent_path().parent_path() / L"share" / L"fonts";
        fonts.push_back({share / L"LiberationSans-Regular.ttf", share / L"LiberationSans-Bold.ttf"});
    }
    return fonts;
}

}  // namespace vm
