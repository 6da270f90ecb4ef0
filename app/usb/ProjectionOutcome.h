#pragma once
// How a phone's last mirroring session ended, registered with the meta-object so that its keys
// reach logs, QVariant conversions and QMetaEnum by name. It lives in a namespace of its own
// because the workflow's projection interface, which carries it, is no QObject.
#include <QObject>

namespace ProjectionOutcome {
Q_NAMESPACE

enum class Failure { None = 0, CreateFailed = 1, HandshakeTimeout = 2, FirstFrameTimeout = 3, NativeFailure = 4 };
Q_ENUM_NS(Failure)

} // namespace ProjectionOutcome
