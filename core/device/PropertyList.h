#pragma once
// The project's one property-list implementation: a value type, strict XML and binary
// (bplist00) readers and a compact XML writer. A <data> element keeps its Base64 text and
// a <date> element is read as a string.
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace plist {

class ParseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Value {
public:
    enum Kind : std::uint32_t {
        None = 0,
        Boolean = 1,
        Integer = 2,
        Real = 3,
        String = 4, // also dates
        Data = 5,   // the Base64 text as read
        Array = 6,
        Dictionary = 7,
    };
    using ArrayType = std::vector<Value>;
    using DictionaryType = std::map<std::string, Value, std::less<>>; // byte-wise key order

    Value() = default;
    explicit Value(bool boolean);
    explicit Value(std::int64_t integer);
    explicit Value(int integer) : Value(static_cast<std::int64_t>(integer)) {}
    explicit Value(std::string text);
    explicit Value(const char* text) : Value(std::string(text)) {}
    explicit Value(ArrayType array);
    explicit Value(DictionaryType dictionary);
    static Value real(double value);
    static Value data(std::string base64Text);

    Kind kind() const { return kind_; }
    bool boolean() const { return boolean_; }
    std::int64_t integer() const { return integer_; }
    double realValue() const { return real_; }
    const std::string& text() const { return text_; }
    const ArrayType& array() const { return array_; }
    ArrayType& array() { return array_; }
    const DictionaryType& dictionary() const { return dictionary_; }
    DictionaryType& dictionary() { return dictionary_; }

    // The entry's value, or nullptr when this is not a dictionary or has no such key.
    const Value* find(std::string_view key) const;
    // The integer when the kind is Integer, else the fallback (no conversion).
    std::int64_t integerOr(std::int64_t fallback) const;
    // The text when the kind is String or Data, else the fallback.
    std::string textOr(std::string_view fallback) const;

    friend bool operator==(const Value&, const Value&) = default;

private:
    Kind kind_ = None;
    bool boolean_ = false;
    std::int64_t integer_ = 0;
    double real_ = 0.0;
    std::string text_;
    ArrayType array_;
    DictionaryType dictionary_;
};

// Reads a whole XML property-list document; throws ParseError.
Value parse(std::string_view document);
// Reads a whole binary ("bplist00") document; throws ParseError.
Value parseBinary(std::string_view document);
// Either form, told apart by the binary magic.
Value parseAny(std::string_view document);
// Writes the complete document, compact (no line breaks or indentation inside the root).
std::string serialize(const Value& value);
// The binary ("bplist00") form of the document; {"CF$UID": n} alone in a dictionary is a UID.
std::string serializeBinary(const Value& value);
// Applies the five XML entities.
std::string escapeXml(std::string_view text);

} // namespace plist
