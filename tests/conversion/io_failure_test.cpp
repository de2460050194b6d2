// The texts of I/O failures, as the user reads them in the error box.
#include <gtest/gtest.h>

#include "io_failure.h"

namespace comma2crlf {
namespace {

TEST(IoFailureText, HasARowForEachListedCodeAndANumberForTheRest) {
  const std::pair<int, const char*> rows[] = {
      {2, "File not found"},       {3, "Invalid filename"},        {4, "Too many open files"},
      {5, "File access denied"},   {100, "Read beyond end of file"}, {101, "Disk full"},
      {106, "Invalid numeric input"}, {32, "I/O error 32"},        {1, "I/O error 1"},
      {6, "I/O error 6"},          {1117, "I/O error 1117"},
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
