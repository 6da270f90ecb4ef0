#pragma once
// Which tool panel or service dialog of the workbench is open (one at a time, by key), and each
// panel's title and description.
#include <QObject>
#include <QString>

class PanelController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString currentPanel READ currentPanel NOTIFY currentPanelChanged)

public:
    explicit PanelController(QObject* parent = nullptr);

    QString currentPanel() const { return currentPanel_; }

    Q_INVOKABLE void open(const QString& name);
    Q_INVOKABLE void close();
    Q_INVOKABLE QString title(const QString& name) const;
    Q_INVOKABLE QString description(const QString& name) const;

signals:
    void currentPanelChanged();

private:
    QString currentPanel_;
};
