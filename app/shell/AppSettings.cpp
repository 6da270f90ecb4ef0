#include "shell/AppSettings.h"

#include "shell/LocalConfigStore.h"

#include <QJsonValue>

#include <algorithm>

namespace {

constexpr char darkModeKey[] = "appearance.darkMode";
constexpr char sidebarVisibleKey[] = "appearance.sidebarVisible";
constexpr char autoUsbControlKey[] = "connection.autoUsbControl";
constexpr char framelessPreviewKey[] = "display.framelessPreview";
constexpr char independentSizeKey[] = "display.independentSize";
constexpr char groupSizeKey[] = "display.groupSize";
constexpr char independentQualityKey[] = "display.independentQuality";
constexpr char groupQualityKey[] = "display.groupQuality";

constexpr int minimumSize = 240;
constexpr int maximumSize = 1280;
constexpr int minimumQuality = 0;
constexpr int maximumQuality = 5;

} // namespace

AppSettings::AppSettings(LocalConfigStore* store, QObject* parent)
    : QObject(parent)
    , store_(store)
{
    darkMode_ = readBool(darkModeKey, darkMode_);
    autoUsbControl_ = readBool(autoUsbControlKey, autoUsbControl_);
    sidebarVisible_ = readBool(sidebarVisibleKey, sidebarVisible_);
    framelessPreview_ = readBool(framelessPreviewKey, framelessPreview_);
    independentSize_ = readInt(independentSizeKey, independentSize_, minimumSize, maximumSize);
    groupSize_ = readInt(groupSizeKey, groupSize_, minimumSize, maximumSize);
    independentQuality_ = readInt(independentQualityKey, independentQuality_, minimumQuality, maximumQuality);
    groupQuality_ = readInt(groupQualityKey, groupQuality_, minimumQuality, maximumQuality);
}

void AppSettings::setDarkMode(bool value)
{
    changeBool(darkMode_, value, darkModeKey, &AppSettings::darkModeChanged);
}

void AppSettings::setAutoUsbControl(bool value)
{
    changeBool(autoUsbControl_, value, autoUsbControlKey, &AppSettings::autoUsbControlChanged);
}

void AppSettings::setSidebarVisible(bool value)
{
    changeBool(sidebarVisible_, value, sidebarVisibleKey, &AppSettings::sidebarVisibleChanged);
}

void AppSettings::setIndependentVisible(bool value)
{
    changeBool(independentVisible_, value, nullptr, &AppSettings::independentVisibleChanged);
}

void AppSettings::setFramelessPreview(bool value)
{
    changeBool(framelessPreview_, value, framelessPreviewKey, &AppSettings::framelessPreviewChanged);
}

void AppSettings::setIndependentSize(int value)
{
    changeInt(independentSize_, value, minimumSize, maximumSize, independentSizeKey,
              &AppSettings::independentSizeChanged);
}

void AppSettings::setGroupSize(int value)
{
    changeInt(groupSize_, value, minimumSize, maximumSize, groupSizeKey, &AppSettings::groupSizeChanged);
}

void AppSettings::setIndependentQuality(int value)
{
    changeInt(independentQuality_, value, minimumQuality, maximumQuality, independentQualityKey,
              &AppSettings::independentQualityChanged);
}

void AppSettings::setGroupQuality(int value)
{
    changeInt(groupQuality_, value, minimumQuality, maximumQuality, groupQualityKey,
              &AppSettings::groupQualityChanged);
}

bool AppSettings::readBool(const char* key, bool defaultValue) const
{
    // A stored value of another type reads as false, even where the default is true.
    return store_->value(QString::fromLatin1(key), defaultValue).toBool(false);
}

int AppSettings::readInt(const char* key, int defaultValue, int minimum, int maximum) const
{
    // A non-number, a fraction or a number beyond 32 bits reads 0 before the range applies.
    const int stored = store_->value(QString::fromLatin1(key), defaultValue).toInt(0);
    return std::clamp(stored, minimum, maximum);
}

void AppSettings::changeBool(bool& field, bool value, const char* key, ChangeSignal changed)
{
    if (field == value)
        return;
    field = value;
    if (key)
        store_->setValue(QString::fromLatin1(key), value);
    emit(this->*changed)();
}

void AppSettings::changeInt(int& field, int value, int minimum, int maximum, const char* key,
                            ChangeSignal changed)
{
    const int clamped = std::clamp(value, minimum, maximum);
    if (field == clamped)
        return;
    field = clamped;
    store_->setValue(QString::fromLatin1(key), clamped);
    emit(this->*changed)();
}
