/*
 * Console access through the Win32 console API and the C runtime's descriptor modes. A hidden read
 * needs a real console: GetConsoleMode fails on a file or pipe, and no prompt is written then.
 * Otherwise echo goes off, UTF-16 units are gathered up to the line feed, the earlier mode returns
 * whether or not the line ended, and the text leaves as UTF-8.
 */
#include "cli/console.h"

#include <io.h>
#include <fcntl.h>
#include <windows.h>

#include <cstdio>

namespace vm::cli {

void use_utf8_console() { SetConsoleOutputCP(CP_UTF8); }

void use_binary_standard_streams() {
    std::fflush(stdout);
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
}

bool input_is_terminal() { return _isatty(_fileno(stdin)) != 0; }
bool errors_are_terminal() { return _isatty(_fileno(stderr)) != 0; }

std::optional<std::string> read_hidden_line(const std::string& prompt) {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD before = 0;
    if (in == INVALID_HANDLE_VALUE || !GetConsoleMode(in, &before)) return std::nullopt;
    if (!SetConsoleMode(in, (before & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT))
        return std::nullopt;
    std::fputs(prompt.c_str(), stderr);
    std::fflush(stderr);

    // Read as UTF-16, so the password's letters arrive whatever the console's code page.
    std::wstring wide;
    bool ended = false;
    for (;;) {
        wchar_t c = 0;
        DWORD n = 0;
        if (!ReadConsoleW(in, &c, 1, &n, nullptr) || n == 0) break;
        if (c == L'\n') {
            ended = true;
            break;
        }
        if (c != L'\r') wide += c;
    }
    SetConsoleMode(in, before);
    // Enter was not echoed either, so the cursor moves to the next line here.
    std::fputs("\n", stderr);
    if (!ended) return std::nullopt;
    std::string line;
    if (!wide.empty()) {
        // The first call only measures: a lone "é" gives size 2, with no terminator counted
        // because the length is passed explicitly.
        const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                             nullptr, nullptr);
        line.resize(static_cast<std::size_t>(size));
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), line.data(), size, nullptr,
                            nullptr);
    }
    return line;
}

}  // namespace vm::cli
