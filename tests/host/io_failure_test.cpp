// The texts of I/O failures, as the user reads them in the error box.
#include <gtest/gtest.h>

#include "io_failure.h"

namespace comma2crlf {
namespace {

// The texts of codes 2, 3, 4, 5, 101 and of unlisted numbers (26, 32) are
// met for real in the file-system tests; these two no real failure of this
// program gives.
TEST(IoFailureText, HasARowForEachListedCodeAndANumberForTheRest) {
  const std::pair<int, const char*> rows[] = {
      {100, "Read beyond end of file"},
      {106, "Invalid numeric input"},
  };
  for (const auto& [code, text] : rows) {
    EXPECT_EQ(io_failure_text(code), text) << "code " << code;
    EXPECT_EQ(io_error(code).code, code);
    EXPECT_EQ(io_error(code).message, text);
  }
}

// A host error that happens to share a number with a listed code is still
// shown by its number (Linux's EIO is 5, and is no access problem).
TEST(IoFailureText, UnlistedHostErrorKeepsItsNumberAsText) {
  const IoError error = unlisted_io_error(5);
  EXPECT_EQ(error.code, 5);
  EXPECT_EQ(error.message, "I/O error 5");
}

TEST(EInOutError, CarriesCodeAndTextWithoutFullStop) {
  const EInOutError failure(io_error(101));
  EXPECT_EQ(failure.ErrorCode(), 101);
  EXPECT_STREQ(failure.what(), "Disk full");
}

}  // namespace
}  // namespace comma2crlf
