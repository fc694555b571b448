/*
 * Converts text between UTF-8 and UTF-16 and turns system error codes into readable UTF-8
 * messages. Both conversions ask the system for the length first, then allocate and fill, and both
 * give an empty string for empty input as well as for failure, so a caller that must tell these
 * apart checks its input.
 */
#include "platform/wide_text.h"

#include <windows.h>

namespace vm {

std::wstring widen(const std::string& utf8) {
    if (utf8.empty()) return {};
    // The explicit length keeps a terminating null out of the count. With flags 0, malformed UTF-8
    // does not fail the call but yields replacement characters on current systems.
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    if (n <= 0) return {};
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string narrow(const std::wstring& utf16) {
    if (utf16.empty()) return {};
    // For CP_UTF8 the last two arguments must be null, or the call fails.
    const int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0,
                                      nullptr, nullptr);
    if (n <= 0) return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), n, nullptr,
                        nullptr);
    return out;
}

std::string system_message(unsigned long code) {
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address in `text`, hence
    // the cast and the LocalFree. IGNORE_INSERTS leaves placeholders such as %1 alone, as there
    // are no arguments to fill them.
    const DWORD len = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = len > 0 && text != nullptr ? std::wstring(text, len) : std::wstring();
    if (text != nullptr) LocalFree(text);
    // System messages usually end in a line break, which would split the line before the number.
    while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' '))
        message.pop_back();
    const std::string number = "error " + std::to_string(code);
    // Code 5 gives "Access is denied. (error 5)" on an English system; a code without a text gives
    // just "error 5".
    return message.empty() ? number : narrow(message) + " (" + number + ")";
}

}  // namespace vm
