// Where the settings file lives on Windows, and how it is read: the
// per-user application-data folder, reached through the wide-character calls.

#include <windows.h>
#include <shlobj.h>

#include <cwchar>

#include "platform/settings.h"
#include "platform/settings_file.h"
#include "platform/wide_text.h"

namespace vm {
namespace {

std::wstring app_data_folder() {
    const wchar_t* env = _wgetenv(L"APPDATA");
    if (env != nullptr && *env != L'\0') return env;
    wchar_t* known = nullptr;
    std::wstring folder;
    // Reached only when APPDATA is unset or empty. On failure folder stays empty.
    if (SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &known) == S_OK) folder = known;
    // The caller must free this pointer whether or not the call succeeded, and freeing null does
    // nothing.
    CoTaskMemFree(known);
    return folder;
}

}  // namespace

std::string config_directory() { return narrow(app_data_folder()) + "\\velmora-monitor"; }

std::string data_directory() { return config_directory(); }

std::string settings_file_path() { return config_directory() + "\\settings.conf"; }

SettingsText read_settings_text(const std::string& path) {
    // Sharing for writing lets the open succeed while another program has the file open for
    // writing, provided that program shares reading.
    const HANDLE h = CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        // Saved at once, because later calls may change the thread's last error.
        const DWORD err = GetLastError();
        if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return {};
        return {std::nullopt, "cannot be opened (" + system_message(err) + ")"};
    }
    SettingsText out;
    LARGE_INTEGER size{};
    // Pipes and consoles are not of the disk type and are turned away before anything is read.
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileSizeEx(h, &size)) {
        out.problem = "not a regular file";
    } else if (size.QuadPart > static_cast<LONGLONG>(kMaxSettingsFileSize)) {
        out.problem = "larger than 64 KiB";
    } else {
        // The spare byte tells a file of exactly the limit from one that grew past it after the
        // size check.
        std::string buf(kMaxSettingsFileSize + 1, '\0');
        std::size_t have = 0;
        for (;;) {
            DWORD got = 0;
            if (!ReadFile(h, &buf[have], static_cast<DWORD>(buf.size() - have), &got, nullptr)) {
                out.problem = "cannot be read (" + system_message(GetLastError()) + ")";
                break;
            }
            if (got == 0) break;
            have += got;
            // Stops at a full buffer, so the next pass never indexes past its end or takes a
            // zero-length read for the end of the file.
            if (have == buf.size()) break;
        }
        // A read error keeps its own message, and the part read so far is not returned.
        if (out.problem.empty() && have > kMaxSettingsFileSize) {
            out.problem = "larger than 64 KiB";
        } else if (out.problem.empty()) {
            buf.resize(have);
            out.text = std::move(buf);
        }
    }
    CloseHandle(h);
    return out;
}

}  // namespace vm
