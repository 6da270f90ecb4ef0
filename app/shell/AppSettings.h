#pragma once
// Appearance and display settings of the workbench and the automatic-control switch, as
// properties the QML binds to. All but `independentVisible` are kept in the configuration file.
#include <QObject>
#include <QString>

class LocalConfigStore;

class AppSettings : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool darkMode READ darkMode WRITE setDarkMode NOTIFY darkModeChanged)
    Q_PROPERTY(bool autoUsbControl READ autoUsbControl WRITE setAutoUsbControl NOTIFY autoUsbControlChanged)
    Q_PROPERTY(bool sidebarVisible READ sidebarVisible WRITE setSidebarVisible NOTIFY sidebarVisibleChanged)
    Q_PROPERTY(bool independentVisible READ independentVisible WRITE setIndependentVisible NOTIFY independentVisibleChanged)
    Q_PROPERTY(bool framelessPreview READ framelessPreview WRITE setFramelessPreview NOTIFY framelessPreviewChanged)
    Q_PROPERTY(int independentSize READ independentSize WRITE setIndependentSize NOTIFY independentSizeChanged)
    Q_PROPERTY(int groupSize READ groupSize WRITE setGroupSize NOTIFY groupSizeChanged)
    Q_PROPERTY(int independentQuality READ independentQuality WRITE setIndependentQuality NOTIFY independentQualityChanged)
    Q_PROPERTY(int groupQuality READ groupQuality WRITE setGroupQuality NOTIFY groupQualityChanged)

public:
    explicit AppSettings(LocalConfigStore* store, QObject* parent = nullptr);

    bool darkMode() const { return darkMode_; }
    bool autoUsbControl() const { return autoUsbControl_; }
    bool sidebarVisible() const { return sidebarVisible_; }
    bool independentVisible() const { return independentVisible_; }
    bool framelessPreview() const { return framelessPreview_; }
    int independentSize() const { return independentSize_; }
    int groupSize() const { return groupSize_; }
    int independentQuality() const { return independentQuality_; }
    int groupQuality() const { return groupQuality_; }

    void setDarkMode(bool value);
    void setAutoUsbControl(bool value);
    void setSidebarVisible(bool value);
    void setIndependentVisible(bool value);
    void setFramelessPreview(bool value);
    void setIndependentSize(int value);
    void setGroupSize(int value);
    void setIndependentQuality(int value);
    void setGroupQuality(int value);

signals:
    void autoUsbControlChanged();
    void darkModeChanged();
    void sidebarVisibleChanged();
    void independentVisibleChanged();
    void framelessPreviewChanged();
    void independentSizeChanged();
    void groupSizeChanged();
    void independentQualityChanged();
    void groupQualityChanged();

private:
    using ChangeSignal = void (AppSettings::*)();

    bool readBool(const char* key, bool defaultValue) const;
    int readInt(const char* key, int defaultValue, int minimum, int maximum) const;
    // `key` null: the setting lives only for the run.
    void changeBool(bool& field, bool value, const char* key, ChangeSignal changed);
    void changeInt(int& field, int value, int minimum, int maximum, const char* key, ChangeSignal changed);

    LocalConfigStore* store_;
    bool darkMode_ = false;
    bool autoUsbControl_ = true;
    bool sidebarVisible_ = true;
    bool independentVisible_ = false;
    bool framelessPreview_ = false;
    int independentSize_ = 640;
    int groupSize_ = 480;
    int independentQuality_ = 0;
    int groupQuality_ = 1;
};
