#pragma once
// Short ways to spell expected values in test tables.
#include "device/PropertyList.h"

#include <initializer_list>
#include <ostream>
#include <string>
#include <utility>

namespace tavrin::test {

plist::Value dict(std::initializer_list<std::pair<const std::string, plist::Value>> entries);
plist::Value array(std::initializer_list<plist::Value> elements);
// A sample touching every kind the writer and reader share, with text that needs escaping.
plist::Value samplePlist();
// Names the instances of a parameterised test after the case's own name.
struct CaseName {
    template <typename ParamInfo>
    std::string operator()(const ParamInfo& info) const
    {
        return info.param.name;
    }
};
// Readable on failure: kind and content, nested.
std::string describe(const plist::Value& value);

} // namespace tavrin::test

namespace plist {
// GoogleTest prints values through this on failure.
void PrintTo(const Value& value, std::ostream* out);
} // namespace plist
