// Comparisons of texts without regard to ASCII letter case, as Windows
// compares file names, extension ids and command names of plain ASCII.
// Bytes outside A-Z compare as they are.
#pragma once

#include <string_view>

char ToLowerAscii(char c);

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

bool StartsWithIgnoringAsciiCase(std::string_view text, std::string_view start);

bool EndsWithIgnoringAsciiCase(std::string_view text, std::string_view end);
