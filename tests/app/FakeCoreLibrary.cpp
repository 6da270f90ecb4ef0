#include "FakeCoreLibrary.h"

#include <QDir>

#include <stdexcept>
#include <vector>

namespace tavrin::test {

QString fakeCoreFolder(const QString& variant)
{
    return QDir(QStringLiteral(TAVRIN_FAKE_CORE_ROOT)).filePath(variant);
}

FakeCore::FakeCore(const QString& folder)
    : library_(QDir(folder).filePath(QStringLiteral("libTavrin.Core.so")))
{
    if (!library_.load())
        throw std::runtime_error(library_.errorString().toStdString());
}

template <typename Fn>
Fn FakeCore::entry(const char* name) const
{
    auto* function = reinterpret_cast<Fn>(library_.resolve(name));
    if (!function)
        throw std::runtime_error(std::string("fake core lacks ") + name);
    return function;
}

int FakeCore::calls(const char* exportName) const
{
    return entry<int (*)(const char*)>("fake_core_calls")(exportName);
}

void FakeCore::scriptRefresh(const QList<int>& results, const QList<unsigned>& counts, const QList<unsigned>& filled)
{
    entry<void (*)(const int*, const unsigned*, const unsigned*, int)>("fake_core_script_refresh")(
        results.constData(), counts.constData(), filled.constData(), static_cast<int>(results.size()));
}

void FakeCore::scriptSession(const FakeSessionScript& script)
{
    entry<void (*)(const FakeSessionScript*)>("fake_core_script_session")(&script);
}

void FakeCore::resetCalls()
{
    entry<void (*)()>("fake_core_reset_calls")();
}

int FakeCore::lastAudioEnabled() const
{
    return entry<int (*)()>("fake_core_last_audio_enabled")();
}

void FakeCore::scriptLibusb(const QList<int>& results, const QList<int>& available)
{
    entry<void (*)(const int*, const int*, int)>("fake_core_script_libusb")(results.constData(), available.constData(),
                                                                             static_cast<int>(results.size()));
}

QStringList FakeCore::logLines() const
{
    QStringList lines;
    const int count = entry<int (*)()>("fake_core_log_count")();
    const auto line = entry<const char16_t* (*)(int)>("fake_core_log_line");
    for (int i = 0; i < count; ++i)
        lines << QString::fromUtf16(line(i));
    return lines;
}

void FakeCore::scriptWireless(int startResult, int statusResult, int running, int ready)
{
    entry<void (*)(int, int, int, int)>("fake_core_script_wireless")(startResult, statusResult, running, ready);
}

void FakeCore::setWirelessSenders(const QList<QPair<QString, QString>>& senders)
{
    std::vector<const char16_t*> udids;
    std::vector<const char16_t*> names;
    for (const auto& [udid, name] : senders) {
        udids.push_back(reinterpret_cast<const char16_t*>(udid.utf16()));
        names.push_back(reinterpret_cast<const char16_t*>(name.utf16()));
    }
    entry<void (*)(const char16_t* const*, const char16_t* const*, int)>("fake_core_set_wireless_senders")(
        udids.data(), names.data(), static_cast<int>(senders.size()));
}

void FakeCore::joinAfterSizeQuery(const QString& udid, const QString& name)
{
    entry<void (*)(const char16_t*, const char16_t*)>("fake_core_join_after_size_query")(
        reinterpret_cast<const char16_t*>(udid.utf16()), reinterpret_cast<const char16_t*>(name.utf16()));
}

void FakeCore::setLastError(const QString& text)
{
    entry<void (*)(const char16_t*)>("fake_core_set_last_error")(reinterpret_cast<const char16_t*>(text.utf16()));
}

QString FakeCore::receiverName() const
{
    return QString::fromUtf16(entry<const char16_t* (*)()>("fake_core_receiver_name")());
}

QString FakeCore::hostPath() const
{
    return QString::fromUtf16(entry<const char16_t* (*)()>("fake_core_host_path")());
}

QString FakeCore::lastUdid() const
{
    return QString::fromUtf16(entry<const char16_t* (*)()>("fake_core_last_udid")());
}

unsigned FakeCore::lastWithMetadata() const
{
    return entry<unsigned (*)()>("fake_core_last_with_metadata")();
}

} // namespace tavrin::test
