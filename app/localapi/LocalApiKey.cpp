#include "localapi/LocalApiKey.h"

#include "shell/LocalConfigStore.h"

#include "platform/data_protection.h"
#include "platform/guid.h"

#include <QByteArray>

namespace localapi {
namespace {

const QString keySetting = QStringLiteral("localApi.key");

bool isPlainKey(const QString& text)
{
    if (text.size() != 64)
        return false;
    for (const QChar c : text)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
            return false;
    return true;
}

void storeProtected(LocalConfigStore& store, const QString& key, const std::filesystem::path& keyFile)
{
    const QByteArray plain = key.toUtf8();
    const auto sealed = platform::data_protection::protect(std::string_view(plain.constData(), plain.size()), keyFile);
    if (sealed)
        store.setValue(keySetting, QString::fromLatin1(QByteArray(sealed->data(), qsizetype(sealed->size())).toBase64()));
}

} // namespace

QString randomHexId()
{
    const auto guid = platform::guid::create();
    return guid ? QString::fromStdString(platform::guid::toHexText(*guid)) : QString();
}

QString makeKey()
{
    const QString first = randomHexId();
    const QString second = randomHexId();
    return first.isEmpty() || second.isEmpty() ? QString() : first + second;
}

QString loadOrMakeKey(LocalConfigStore& store, const std::filesystem::path& keyFile)
{
    const QString stored = store.value(keySetting).toString().trimmed();
    if (isPlainKey(stored)) {
        storeProtected(store, stored, keyFile);
        return stored;
    }
    if (!stored.isEmpty()) {
        const QByteArray sealed = QByteArray::fromBase64(stored.toLatin1());
        const auto plain = platform::data_protection::unprotect(std::string_view(sealed.constData(), sealed.size()), keyFile);
        if (plain) {
            const QString key = QString::fromUtf8(plain->data(), qsizetype(plain->size()));
            if (isPlainKey(key))
                return key;
        }
    }
    const QString key = makeKey();
    if (!key.isEmpty())
        storeProtected(store, key, keyFile);
    return key;
}

} // namespace localapi
