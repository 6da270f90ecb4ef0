#pragma once
// A zero-terminated UTF-16 text field of a core record, read up to its zero or, when the core
// left none, to the end of the field.
#include <QString>

#include <cstddef>

template <std::size_t N>
QString coreFieldText(const char16_t (&field)[N])
{
    std::size_t length = 0;
    while (length < N && field[length] != 0)
        ++length;
    return QString::fromUtf16(field, static_cast<qsizetype>(length));
}
