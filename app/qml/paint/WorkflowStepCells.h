#pragma once
// The cells of a workflow strip: each step's title over its status, side by side in equal cells,
// centred and elided, and under them the strip's messages, each centred and wrapped. Drawn as one
// cached picture instead of two text items per step and one per message: a wall of cards
// otherwise holds about ten text nodes per card, which the software renderer walks, clips and
// repaints one by one whenever the wall moves.
#include "ScaledPaintedItem.h"

#include <QColor>
#include <QString>
#include <QStringList>
#include <QTextLayout>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace tavrin::qml {

class WorkflowStepCells : public tavrin::qml::ScaledPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    // Each entry a map with "title", "status" (texts, shown literally) and anything else.
    Q_PROPERTY(QVariantList steps READ steps WRITE setSteps NOTIFY stepsChanged)
    // One colour per step for its status; a missing entry draws in `titleColor`.
    Q_PROPERTY(QVariantList statusColors READ statusColors WRITE setStatusColors NOTIFY styleChanged)
    Q_PROPERTY(QColor titleColor READ titleColor WRITE setTitleColor NOTIFY styleChanged)
    Q_PROPERTY(int titlePixelSize READ titlePixelSize WRITE setTitlePixelSize NOTIFY styleChanged)
    Q_PROPERTY(qreal titleLineHeight READ titleLineHeight WRITE setTitleLineHeight NOTIFY styleChanged)
    Q_PROPERTY(int statusPixelSize READ statusPixelSize WRITE setStatusPixelSize NOTIFY styleChanged)
    Q_PROPERTY(qreal statusLineHeight READ statusLineHeight WRITE setStatusLineHeight NOTIFY styleChanged)
    // The gap between two cells and between a title and its status.
    Q_PROPERTY(qreal spacing READ spacing WRITE setSpacing NOTIFY styleChanged)
    Q_PROPERTY(qreal lineSpacing READ lineSpacing WRITE setLineSpacing NOTIFY styleChanged)
    Q_PROPERTY(qreal cellWidth READ cellWidth NOTIFY cellWidthChanged)
    // The height the two lines take: a line is as tall as its font's line, at least its line height.
    Q_PROPERTY(qreal contentHeight READ contentHeight NOTIFY styleChanged)
    // The messages (shown literally), from `messagesTop` down, each wrapped at word boundaries or
    // anywhere, and the height they take.
    Q_PROPERTY(QStringList messages READ messages WRITE setMessages NOTIFY messagesChanged)
    Q_PROPERTY(qreal messagesTop READ messagesTop WRITE setMessagesTop NOTIFY styleChanged)
    Q_PROPERTY(int messagePixelSize READ messagePixelSize WRITE setMessagePixelSize NOTIFY styleChanged)
    Q_PROPERTY(QColor messageColor READ messageColor WRITE setMessageColor NOTIFY styleChanged)
    Q_PROPERTY(qreal messagesHeight READ messagesHeight NOTIFY messagesHeightChanged)

public:
    explicit WorkflowStepCells(QQuickItem* parent = nullptr);

    QVariantList steps() const { return steps_; }
    void setSteps(const QVariantList& steps);
    QVariantList statusColors() const { return statusColors_; }
    void setStatusColors(const QVariantList& colors);
    QColor titleColor() const { return titleColor_; }
    void setTitleColor(const QColor& color);
    int titlePixelSize() const { return titlePixelSize_; }
    void setTitlePixelSize(int size);
    qreal titleLineHeight() const { return titleLineHeight_; }
    void setTitleLineHeight(qreal height);
    int statusPixelSize() const { return statusPixelSize_; }
    void setStatusPixelSize(int size);
    qreal statusLineHeight() const { return statusLineHeight_; }
    void setStatusLineHeight(qreal height);
    qreal spacing() const { return spacing_; }
    void setSpacing(qreal spacing);
    qreal lineSpacing() const { return lineSpacing_; }
    void setLineSpacing(qreal spacing);
    qreal cellWidth() const;
    qreal contentHeight() const;
    QStringList messages() const { return messages_; }
    void setMessages(const QStringList& messages);
    qreal messagesTop() const { return messagesTop_; }
    void setMessagesTop(qreal top);
    int messagePixelSize() const { return messagePixelSize_; }
    void setMessagePixelSize(int size);
    QColor messageColor() const { return messageColor_; }
    void setMessageColor(const QColor& color);
    qreal messagesHeight() const;

    // What a step's title and status show in their cells: the texts, elided to fit.
    Q_INVOKABLE QString shownTitle(int index) const;
    Q_INVOKABLE QString shownStatus(int index) const;

    void paintPicture(QPainter* painter) override;
    QByteArray pictureKey() const override;

signals:
    void stepsChanged();
    void styleChanged();
    void cellWidthChanged();
    void messagesChanged();
    void messagesHeightChanged();

protected:
    void resized(const QSizeF& oldSize) override;

private:
    QFont fontOf(bool status) const;
    QString shown(int index, bool status) const;
    qreal lineBoxHeight(bool status) const;
    // Lays one message out in `layout` at the cells' width; returns the height it takes.
    qreal layOutMessage(QTextLayout& layout, const QString& text) const;
    QString textOf(int index, const char* key) const;
    void restyle();

    QVariantList steps_;
    QVariantList statusColors_;
    QColor titleColor_{Qt::black};
    int titlePixelSize_ = 8;
    qreal titleLineHeight_ = 11;
    int statusPixelSize_ = 9;
    qreal statusLineHeight_ = 12;
    qreal spacing_ = 3;
    qreal lineSpacing_ = 1;
    QStringList messages_;
    qreal messagesTop_ = 0;
    int messagePixelSize_ = 9;
    QColor messageColor_{Qt::black};
    // The messages' height last measured, until they, their size or the width change.
    mutable std::optional<qreal> messagesHeight_;
};

} // namespace tavrin::qml
