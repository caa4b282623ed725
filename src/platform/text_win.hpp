#pragma once
// UTF-8 <-> UTF-16 at the Win32 boundary.
#include <string>
#include <string_view>

namespace krv {

std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);
// Text of the system's ANSI code page (files whose encoding is fixed to it).
std::string ToAnsi(std::string_view utf8);
std::string FromAnsi(std::string_view ansi);
// The system's text for an error code, or "System error N." when it has none.
std::string SystemMessage(unsigned long code);

}  // namespace krv
