#include "registration/template_filling.h"

template <typename Char>
std::basic_string<Char> FillPlaceholder(std::basic_string_view<Char> text,
                                        std::basic_string_view<Char> placeholder,
                                        std::basic_string_view<Char> value) {
    std::basic_string<Char> filled;
    if (placeholder.empty()) return std::basic_string<Char>(text);
    filled.reserve(text.size());
    size_t from = 0;
    for (size_t at = text.find(placeholder); at != text.npos; at = text.find(placeholder, from)) {
        filled.append(text.substr(from, at - from));
        filled.append(value);
        from = at + placeholder.size();
    }
    filled.append(text.substr(from));
    return filled;
}

template std::string FillPlaceholder<char>(std::string_view, std::string_view, std::string_view);
template std::u16string FillPlaceholder<char16_t>(std::u16string_view, std::u16string_view,
                                                  std::u16string_view);
template std::wstring FillPlaceholder<wchar_t>(std::wstring_view, std::wstring_view,
                                               std::wstring_view);
