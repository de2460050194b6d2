#pragma once

#include <filesystem>
#include <string>

namespace comma2crlf::bench {

// Compares two files byte for byte. Returns an empty text when they hold the
// same bytes, else where they first differ (or why they could not be read).
std::string compare_files(const std::filesystem::path& expected,
                          const std::filesystem::path& actual);

}  // namespace comma2crlf::bench
