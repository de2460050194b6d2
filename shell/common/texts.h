#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace comma2crlf::texts {

// The program's own words, exactly as its users know them.
inline constexpr std::string_view input_missing =
    "Nenalezen vstupní soubor, aplikace bude ukončena!!";
inline constexpr std::string_view comma_count = "Počet čárek: ";
inline constexpr std::string_view character_count = "Počet znaků: ";
inline constexpr std::string_view done = "Hotovo!!";

// The title during a run, e.g. "Počet čárek: 12".
std::string title(std::uint64_t commas);

// The summary: three lines, no line break at the end.
std::string summary(std::uint64_t commas, std::uint64_t characters);

}  // namespace comma2crlf::texts
