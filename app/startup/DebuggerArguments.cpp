#include "startup/DebuggerArguments.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <cstring>

namespace {

constexpr char debuggerPrefix[] = "-qmljsdebugger=";
constexpr std::size_t debuggerPrefixLength = sizeof debuggerPrefix - 1;

} // namespace

QByteArray DebuggerArguments::rewritten(const char* argument)
{
    if (argument == nullptr || std::strncmp(argument, debuggerPrefix, debuggerPrefixLength) != 0)
        return {};
    const QString value = QString::fromLocal8Bit(argument + debuggerPrefixLength);
    const QStringList parts = value.split(QLatin1Char(','), Qt::SkipEmptyParts);
    QStringList kept;
    for (const QString& part : parts) {
        if (part.compare(QLatin1String("block"), Qt::CaseInsensitive) != 0)
            kept.append(part);
    }
    if (kept.size() == parts.size())
        return {};
    return QByteArray(debuggerPrefix) + kept.join(QLatin1Char(',')).toUtf8();
}

DebuggerArguments::DebuggerArguments(int argc, char** argv)
    : count_(argc)
{
    // Reserved up front: the vector points into these texts, so they must never move.
    texts_.reserve(static_cast<std::size_t>(argc > 0 ? argc : 0));
    vector_.assign(argv, argv + argc);
    vector_.push_back(nullptr);
    for (int i = 1; i < argc; ++i) {
        QByteArray text = rewritten(argv[i]);
        if (text.isNull())
            continue;
        texts_.push_back(std::move(text));
        vector_[static_cast<std::size_t>(i)] = texts_.back().data();
        ++rewrites_;
        qWarning("QML debugger 'block' removed; startup no longer waits for a debugger");
    }
}
