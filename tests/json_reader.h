// A strict reader of one JSON value, for the tests of the report for scripts:
// anything that is not exactly one well-formed value is none.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Recursive descent over one text turns it into a tree of JsonValue, where kind tells which of the
// other members holds the value. JsonReader keeps a single position, at_, that its methods move
// forward as they match. read() looks at one character and hands over to the method for that kind,
// and arrays and objects call read() again for what they hold. A false from any method ends the
// whole parse, so a half-filled value never leaves whole().
struct JsonValue {
    enum class Kind : std::uint8_t { null, boolean, number, string, array, object };
    Kind kind = Kind::null;
    bool boolean = false;
    std::int64_t number = 0;           // the tests read whole numbers only
    std::string text;                  // a string's value, decoded
    std::vector<JsonValue> items;
    std::vector<std::pair<std::string, JsonValue>> fields;  // in their order

    bool isNull() const { return kind == Kind::null; }
    // The field of that name; a null value if there is none.
    const JsonValue& operator[](std::string_view name) const
    {
        // Shared by every failed lookup, so the reference returned stays valid. On a value that is
        // no object, fields is empty and the lookup ends here too, which lets lookups be chained.
        // A field that holds null looks the same as a missing one; keys() tells them apart.
        static const JsonValue kNone;
        for (const auto& [key, value] : fields) {
            if (key == name)
                return value;
        }
        return kNone;
    }
    std::vector<std::string> keys() const
    {
        std::vector<std::string> names;
        for (const auto& field : fields)
            names.push_back(field.first);
        return names;
    }
};

// Holds only a view, so the text must outlive the reader. at_ is not reset, so a reader serves one
// call of whole().
class JsonReader {
public:
    explicit JsonReader(std::string_view text) : text_(text) {}

    std::optional<JsonValue> whole()
    {
        JsonValue value;
        if (!read(value))
            return std::nullopt;
        skipSpace();
        // Refuses anything but space after the value: "12x" reads as the number 12, then fails
        // here with at_ at 1 less than the size.
        if (at_ != text_.size())
            return std::nullopt;
        return value;
    }

private:
    std::string_view text_;
    std::size_t at_ = 0;

    void skipSpace()
    {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
            ++at_;
    }
    bool take(char c)
    {
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    bool word(std::string_view w)
    {
        // substr() cuts the count at the end of the text, so a text that stops inside the word
        // compares unequal. at_ moves only on a match.
        if (text_.substr(at_, w.size()) != w)
            return false;
        at_ += w.size();
        return true;
    }

    // Expects a fresh value: "false" relies on boolean's default, readNumber() adds digits onto
    // number, and items and fields are appended to. The character that picks the case is not
    // consumed; the method called takes it.
    bool read(JsonValue& value)
    {
        skipSpace();
        if (at_ >= text_.size())
            return false;
        switch (text_[at_]) {
        case 'n': value.kind = JsonValue::Kind::null; return word("null");
        case 't': value.kind = JsonValue::Kind::boolean; value.boolean = true; return word("true");
        case 'f': value.kind = JsonValue::Kind::boolean; return word("false");
        case '"': value.kind = JsonValue::Kind::string; return readString(value.text);
        case '[': value.kind = JsonValue::Kind::array; return readArray(value);
        case '{': value.kind = JsonValue::Kind::object; return readObject(value);
        default: value.kind = JsonValue::Kind::number; return readNumber(value.number);
        }
    }

    bool readNumber(std::int64_t& number)
    {
        // A lone "-" passes here and is refused below for having no digits.
        const bool negative = take('-');
        const std::size_t start = at_;
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9')
            number = number * 10 + (text_[at_++] - '0');
        const std::size_t digits = at_ - start;
        // No leading zeros, and no fractions or exponents: whole numbers only.
        if (digits == 0 || (digits > 1 && text_[start] == '0') || digits > 18)
            return false;
        if (at_ < text_.size() && (text_[at_] == '.' || text_[at_] == 'e' || text_[at_] == 'E'))
            return false;
        if (negative)
            number = -number;
        return true;
    }

    // Splits the code into groups of six bits, the lead byte telling the length. 0xE9 takes two
    // bytes: 0xC0 | 3 gives 0xC3, and 0x80 | 0x29 gives 0xA9.
    static void appendUtf8(std::string& out, std::uint32_t code)
    {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | code >> 6);
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | code >> 12);
            out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | code >> 18);
            out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    bool readHex4(std::uint32_t& code)
    {
        if (at_ + 4 > text_.size())
            return false;
        code = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text_[at_++];
            const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (digit < 0)
                return false;
            code = code * 16 + static_cast<std::uint32_t>(digit);
        }
        return true;
    }

    bool readString(std::string& out)
    {
        if (!take('"'))
            return false;
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            if (c == '"')
                return true;
            if (static_cast<unsigned char>(c) < 0x20)
                return false;              // control characters come escaped
            if (c != '\\') {
                // Bytes from 0x80 up pass through as they are; whether they form valid UTF-8 is
                // not checked here.
                out += c;
                continue;
            }
            if (at_ >= text_.size())
                return false;
            const char escaped = text_[at_++];
            switch (escaped) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                std::uint32_t code = 0;
                if (!readHex4(code))
                    return false;
                if (code >= 0xD800 && code < 0xDC00) {
                    std::uint32_t low = 0;
                    if (!word("\\u") || !readHex4(low) || low < 0xDC00 || low >= 0xE000)
                        return false;
                    // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 =
                    // 0x1F600.
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                } else if (code >= 0xDC00 && code < 0xE000) {
                    return false;
                }
                appendUtf8(out, code);
                break;
            }
            default: return false;
            }
        }
        // The text ended before the closing quote.
        return false;
    }

    bool readArray(JsonValue& value)
    {
        take('[');
        skipSpace();
        if (take(']'))
            return true;
        do {
            JsonValue item;
            // After a comma a value must follow: in "[1,]" read() meets the bracket, takes it for
            // a number and finds no digits.
            if (!read(item))
                return false;
            value.items.push_back(std::move(item));
            skipSpace();
        } while (take(','));
        return take(']');
    }

    bool readObject(JsonValue& value)
    {
        take('{');
        skipSpace();
        if (take('}'))
            return true;
        do {
            // readString() skips no space itself, unlike read(), so space after the brace or a
            // comma must go first.
            skipSpace();
            std::string key;
            if (!readString(key))
                return false;
            for (const auto& field : value.fields) {
                if (field.first == key)
                    return false;          // a name twice
            }
            skipSpace();
            if (!take(':'))
                return false;
            JsonValue item;
            if (!read(item))
                return false;
            value.fields.emplace_back(std::move(key), std::move(item));
            skipSpace();
        } while (take(','));
        return take('}');
    }
};

// The result owns its strings, so the text may go once this returns.
inline std::optional<JsonValue> parseJson(std::string_view text) { return JsonReader(text).whole(); }
