#pragma once
// The iOS versions the phone control serves: below major 17 a phone is only mirrored.
#include <QString>

class IosControlSupport {
public:
    static constexpr int MinimumMajorVersion = 17;
    // The number before the first '.', when it is a positive 32-bit integer; else 0 (unknown).
    static int majorVersion(const QString& version);
    static QString unsupportedMessage(const QString& version);
};
