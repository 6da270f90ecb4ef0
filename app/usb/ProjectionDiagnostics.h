#pragma once
// The texts of a mirroring session's log lines and of its end: names of the core's failure kinds
// and stages, the phone's fingerprint, and the operator's text for a core failure message.
#include <QString>

#include <cstdint>

namespace projection {

// First 12 hexadecimal digits of the SHA-256 of the udid upper-cased (hyphens kept): log lines
// name the phone by it, never by its udid.
QString sessionFingerprint(const QString& udid);
QString failureKindName(std::uint32_t kind);
QString failureStageName(std::uint32_t stage);
// The core's message as one line: runs of white space folded to one blank, ends trimmed.
QString foldedMessage(const QString& message);
// What the operator reads for a failed session, from its folded message; known core messages
// are matched without regard to case.
QString failureText(const QString& folded);

} // namespace projection
