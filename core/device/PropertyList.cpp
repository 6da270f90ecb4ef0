#include "device/PropertyList.h"

#include <utility>

namespace plist {

Value::Value(bool boolean) : kind_(Boolean), boolean_(boolean) {}

Value::Value(std::int64_t integer) : kind_(Integer), integer_(integer) {}

Value::Value(std::string text) : kind_(String), text_(std::move(text)) {}

Value::Value(ArrayType array) : kind_(Array), array_(std::move(array)) {}

Value::Value(DictionaryType dictionary) : kind_(Dictionary), dictionary_(std::move(dictionary)) {}

Value Value::real(double value)
{
    Value result;
    result.kind_ = Real;
    result.real_ = value;
    return result;
}

Value Value::data(std::string base64Text)
{
    Value result(std::move(base64Text));
    result.kind_ = Data;
    return result;
}

const Value* Value::find(std::string_view key) const
{
    if (kind_ != Dictionary)
        return nullptr;
    auto entry = dictionary_.find(key);
    return entry == dictionary_.end() ? nullptr : &entry->second;
}

std::int64_t Value::integerOr(std::int64_t fallback) const
{
    return kind_ == Integer ? integer_ : fallback;
}

std::string Value::textOr(std::string_view fallback) const
{
    return kind_ == String || kind_ == Data ? text_ : std::string(fallback);
}

} // namespace plist
