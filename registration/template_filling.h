// Placeholder substitution in a manifest template.
#pragma once

#include <string>
#include <string_view>

// Replaces every occurrence of `placeholder` in `text` by `value`, scanning
// left to right; inserted text is never scanned again. An empty `value`
// removes the placeholder; an empty `placeholder` leaves `text` unchanged.
// Provided for char, char16_t and wchar_t.
template <typename Char>
std::basic_string<Char> FillPlaceholder(std::basic_string_view<Char> text,
                                        std::basic_string_view<Char> placeholder,
                                        std::basic_string_view<Char> value);
