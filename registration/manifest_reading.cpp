#include "registration/manifest_reading.h"

#include <cstdint>

namespace {

class JsonReader {
public:
    explicit JsonReader(std::string_view text) : text_(text) {}

    std::optional<ManifestMembers> ReadDocument() {
        SkipSpace();
        if (Peek() != '{') return Fail("the text is not a JSON object");
        ManifestMembers members;
        if (!ReadObject(1, &members)) return std::nullopt;
        SkipSpace();
        if (at_ != text_.size()) return Fail("text after the closing brace");
        return members;
    }

    std::string Error() const { return error_; }

private:
    char Peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }
    bool AtEnd() const { return at_ >= text_.size(); }

    std::nullopt_t Fail(const char* what) {
        if (error_.empty()) error_ = std::string(what) + " at byte " + std::to_string(at_);
        return std::nullopt;
    }
    bool FailBool(const char* what) {
        Fail(what);
        return false;
    }

    void SkipSpace() {
        while (!AtEnd() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\r' || Peek() == '\n'))
            ++at_;
    }

    bool Expect(char c) {
        if (Peek() != c) return FailBool("unexpected character");
        ++at_;
        return true;
    }

    // `top` receives the members when this is the document's object.
    bool ReadObject(int depth, ManifestMembers* top) {
        if (depth > kManifestMaxDepth) return FailBool("nesting too deep");
        ++at_;  // '{'
        SkipSpace();
        if (Peek() == '}') {
            ++at_;
            return true;
        }
        while (true) {
            SkipSpace();
            std::string name;
            if (Peek() != '"' || !ReadString(&name))
                return FailBool("a member name must be a string");
            SkipSpace();
            if (!Expect(':')) return false;
            SkipSpace();
            if (top != nullptr) top->names.push_back(name);
            if (!ReadMemberValue(depth, top, name)) return false;
            SkipSpace();
            if (Peek() == ',') {
                ++at_;
                continue;
            }
            return Expect('}');
        }
    }

    bool ReadMemberValue(int depth, ManifestMembers* top, const std::string& name) {
        if (top == nullptr) return ReadValue(depth);
        if (Peek() == '"') {
            std::string value;
            if (!ReadString(&value)) return false;
            top->strings[name] = value;
            return true;
        }
        if (Peek() == '[') {
            std::vector<std::string> items;
            bool allStrings = true;
            if (!ReadArray(depth + 1, &items, &allStrings)) return false;
            if (allStrings) top->stringLists[name] = items;
            return true;
        }
        return ReadValue(depth);
    }

    bool ReadArray(int depth, std::vector<std::string>* items, bool* allStrings) {
        if (depth > kManifestMaxDepth) return FailBool("nesting too deep");
        ++at_;  // '['
        SkipSpace();
        if (Peek() == ']') {
            ++at_;
            return true;
        }
        while (true) {
            SkipSpace();
            if (Peek() == '"' && items != nullptr) {
                std::string item;
                if (!ReadString(&item)) return false;
                items->push_back(item);
            } else {
                if (allStrings != nullptr) *allStrings = false;
                if (!ReadValue(depth)) return false;
            }
            SkipSpace();
            if (Peek() == ',') {
                ++at_;
                continue;
            }
            return Expect(']');
        }
    }

    bool ReadValue(int depth) {
        switch (Peek()) {
            case '{': return ReadObject(depth + 1, nullptr);
            case '[': return ReadArray(depth + 1, nullptr, nullptr);
            case '"': return ReadString(nullptr);
            case 't': return ReadWord("true");
            case 'f': return ReadWord("false");
            case 'n': return ReadWord("null");
            default: return ReadNumber();
        }
    }

    bool ReadWord(std::string_view word) {
        if (text_.substr(at_, word.size()) != word) return FailBool("unknown word");
        at_ += word.size();
        return true;
    }

    bool ReadDigits() {
        const size_t start = at_;
        while (Peek() >= '0' && Peek() <= '9') ++at_;
        return at_ > start;
    }

    bool ReadNumber() {
        if (Peek() == '-') ++at_;
        if (Peek() == '0') {
            ++at_;
        } else if (!ReadDigits()) {
            return FailBool("not a JSON value");
        }
        if (Peek() == '.') {
            ++at_;
            if (!ReadDigits()) return FailBool("a fraction needs digits");
        }
        if (Peek() == 'e' || Peek() == 'E') {
            ++at_;
            if (Peek() == '+' || Peek() == '-') ++at_;
            if (!ReadDigits()) return FailBool("an exponent needs digits");
        }
        return true;
    }

    static void AppendUtf8(uint32_t code, std::string* out) {
        if (code < 0x80) {
            *out += static_cast<char>(code);
        } else if (code < 0x800) {
            *out += static_cast<char>(0xC0 | (code >> 6));
            *out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            *out += static_cast<char>(0xE0 | (code >> 12));
            *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            *out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            *out += static_cast<char>(0xF0 | (code >> 18));
            *out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            *out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    bool ReadHex4(uint32_t* value) {
        if (at_ + 4 > text_.size()) return FailBool("a \\u escape needs four hex digits");
        *value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text_[at_++];
            uint32_t digit;
            if (c >= '0' && c <= '9')
                digit = static_cast<uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                digit = static_cast<uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                digit = static_cast<uint32_t>(c - 'A' + 10);
            else
                return FailBool("a \\u escape needs four hex digits");
            *value = *value * 16 + digit;
        }
        return true;
    }

    // A \u escape, with the second half of a surrogate pair when one is due.
    bool ReadUnicodeEscape(std::string* out) {
        uint32_t code;
        if (!ReadHex4(&code)) return false;
        if (code >= 0xDC00 && code <= 0xDFFF) return FailBool("a lone low surrogate");
        if (code >= 0xD800 && code <= 0xDBFF) {
            uint32_t low;
            if (text_.substr(at_, 2) != "\\u" || (at_ += 2, !ReadHex4(&low)) || low < 0xDC00 ||
                low > 0xDFFF) {
                return FailBool("a high surrogate without its low half");
            }
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        if (out != nullptr) AppendUtf8(code, out);
        return true;
    }

    bool ReadEscape(std::string* out) {
        const char c = Peek();
        ++at_;
        const char* simple = "\"\\/bfnrt";
        const char* meaning = "\"\\/\b\f\n\r\t";
        for (int i = 0; simple[i] != '\0'; ++i) {
            if (c == simple[i]) {
                if (out != nullptr) *out += meaning[i];
                return true;
            }
        }
        if (c == 'u') return ReadUnicodeEscape(out);
        --at_;
        return FailBool("an unknown escape");
    }

    // One UTF-8 sequence of two to four bytes, shortest form, no surrogates.
    bool ReadUtf8Sequence(std::string* out) {
        const auto lead = static_cast<unsigned char>(Peek());
        int extra;
        uint32_t code;
        if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1;
            code = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2;
            code = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3;
            code = lead & 0x07;
        } else
            return FailBool("not UTF-8");
        const size_t start = at_++;
        for (int i = 0; i < extra; ++i) {
            const auto next = static_cast<unsigned char>(Peek());
            if ((next & 0xC0) != 0x80) return FailBool("not UTF-8");
            code = (code << 6) | (next & 0x3F);
            ++at_;
        }
        const uint32_t least[] = {0, 0x80, 0x800, 0x10000};
        if (code < least[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            at_ = start;
            return FailBool("not UTF-8");
        }
        if (out != nullptr) out->append(text_.substr(start, at_ - start));
        return true;
    }

    bool ReadString(std::string* out) {
        ++at_;  // '"'
        while (true) {
            if (AtEnd()) return FailBool("a string without its closing quote");
            const auto c = static_cast<unsigned char>(Peek());
            if (c == '"') {
                ++at_;
                return true;
            }
            if (c < 0x20) return FailBool("a control character inside a string");
            if (c == '\\') {
                ++at_;
                if (!ReadEscape(out)) return false;
            } else if (c >= 0x80) {
                if (!ReadUtf8Sequence(out)) return false;
            } else {
                if (out != nullptr) *out += static_cast<char>(c);
                ++at_;
            }
        }
    }

    std::string_view text_;
    size_t at_ = 0;
    std::string error_;
};

}  // namespace

std::optional<ManifestMembers> ReadManifestMembers(std::string_view text, std::string* error) {
    JsonReader reader(text);
    auto members = reader.ReadDocument();
    if (!members && error != nullptr) *error = reader.Error();
    return members;
}
