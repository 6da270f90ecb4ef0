#pragma once
// An ordered JSON object from key, value, key, value ... in that order. Coroutines build their
// event fields with it: GCC 12 cannot keep a braced list's array in a coroutine frame.
#include <nlohmann/json.hpp>

#include <string_view>
#include <utility>

namespace bridge {

inline void addJsonFields(nlohmann::ordered_json&) {}

template <typename Value, typename... Rest>
void addJsonFields(nlohmann::ordered_json& object, std::string_view key, Value&& value, Rest&&... rest)
{
    object[std::string(key)] = std::forward<Value>(value);
    addJsonFields(object, std::forward<Rest>(rest)...);
}

template <typename... Pairs>
nlohmann::ordered_json jsonFields(Pairs&&... pairs)
{
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    addJsonFields(object, std::forward<Pairs>(pairs)...);
    return object;
}

} // namespace bridge
