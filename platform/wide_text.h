#pragma once
// Windows only (wide_text_windows.cpp): the program keeps text as UTF-8 and
// speaks UTF-16 to the system's wide-character calls.

#include <string>

namespace vm {

std::wstring widen(const std::string& utf8);
std::string narrow(const std::wstring& utf16);

// The system's own text for an error code (GetLastError), with its number.
std::string system_message(unsigned long code);

}  // namespace vm
