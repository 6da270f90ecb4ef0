#pragma once
// A property setter's first step: store the value and say whether it changed.
namespace tavrin::qml {

template <typename T>
bool assignChanged(T& member, const T& value)
{
    if (member == value)
        return false;
    member = value;
    return true;
}

} // namespace tavrin::qml
