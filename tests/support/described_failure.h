#pragma once

#include <ostream>
#include <string>

#include "io_failure.h"

namespace comma2crlf::test_support {

// A failure in one line, facts only: "5" for a code of the program's own
// numbering, "5 unlisted" for a host's own number.
inline std::string described(const IoError& error) {
  return std::to_string(error.code) + (error.listed ? "" : " unlisted");
}

}  // namespace comma2crlf::test_support

namespace comma2crlf {

// How GoogleTest shows a failure that differs from the one expected.
inline void PrintTo(const IoError& error, std::ostream* os) { *os << test_support::described(error); }

}  // namespace comma2crlf
