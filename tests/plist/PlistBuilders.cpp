#include "PlistBuilders.h"

#include <fmt/format.h>

namespace tavrin::test {

plist::Value dict(std::initializer_list<std::pair<const std::string, plist::Value>> entries)
{
    return plist::Value(plist::Value::DictionaryType(entries));
}

plist::Value array(std::initializer_list<plist::Value> elements)
{
    return plist::Value(plist::Value::ArrayType(elements));
}

plist::Value samplePlist()
{
    return dict({
        {"MessageType", plist::Value("Result")},
        {"Number", plist::Value(0)},
        {"Negative", plist::Value(std::int64_t{-9223372036854775807 - 1})},
        {"Large", plist::Value(std::int64_t{9223372036854775807})},
        {"Flag", plist::Value(true)},
        {"Off", plist::Value(false)},
        {"Ratio", plist::Value::real(0.1)},
        {"Escaped <&>\"'", plist::Value("a < b && c > \"d\" 'e'")},
        {"Unicode", plist::Value("\xE4\xB8\xAD \xF0\x9F\x98\x80")},
        {"Empty", plist::Value("")},
        {"List", array({plist::Value(1), plist::Value("two"), array({}), dict({})})},
        {"Nested", dict({{"Inner", dict({{"Deep", array({plist::Value::real(-2.5e-300)})}})}})},
    });
}

std::string describe(const plist::Value& value)
{
    switch (value.kind()) {
    case plist::Value::None: return "none";
    case plist::Value::Boolean: return value.boolean() ? "true" : "false";
    case plist::Value::Integer: return fmt::format("{}", value.integer());
    case plist::Value::Real: return fmt::format("real {}", value.realValue());
    case plist::Value::String: return fmt::format("\"{}\"", value.text());
    case plist::Value::Data: return fmt::format("data \"{}\"", value.text());
    case plist::Value::Array: {
        std::string out = "[";
        for (const auto& element : value.array())
            out += describe(element) + ", ";
        return out + "]";
    }
    case plist::Value::Dictionary: {
        std::string out = "{";
        for (const auto& [key, entry] : value.dictionary())
            out += fmt::format("\"{}\": {}, ", key, describe(entry));
        return out + "}";
    }
    }
    return "?";
}

} // namespace tavrin::test

void plist::PrintTo(const Value& value, std::ostream* out)
{
    *out << tavrin::test::describe(value);
}
