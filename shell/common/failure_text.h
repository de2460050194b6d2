#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "io_failure.h"

namespace comma2crlf {

// How both windows word a failure that left a click. Texts are UTF-8.

// The message of an I/O failure: the words of its code where the code is in
// the program's own numbering and has words (2, 3, 4, 5, 100, 101 and 106);
// "I/O error <code>" for every other code.
std::string io_failure_message(const IoError& error);

// The text a failure is shown with: its message, with a full stop added when
// the message is not empty and its last character's code lies above that of
// the full stop (0x2E). A message ending in ".", "!" or a blank stays as it
// is.
std::string with_full_stop(std::string message);

// What the failure box says of an I/O failure: its message, with the full
// stop.
std::string failure_box_text(const IoError& error);

// Lower case as the host's toolkit makes it, for the whole of Unicode.
using LowerCase = std::function<std::string(std::string_view)>;

// The application's title, as the failure box's caption, from the
// executable's file name (its folder already taken off by the host, which
// knows its own separators): cut at its first full stop, the first character
// as it is and the rest in lower case ("TOOL.EXE" gives "Tool", "ČÁRKA.EXE"
// "Čárka").
std::string application_title(std::string_view executable_name, const LowerCase& lower_case);

}  // namespace comma2crlf
