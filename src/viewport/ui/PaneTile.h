#pragma once

// The small dark tiles of a pane's controls (fusion toggle, slab button,
// plane chip, cine button, export orientation): a rounded rectangle of black
// at an opacity, with a system symbol, one of our icons or a short text
// centred on it, and an optional border.

#include <QAbstractButton>
#include <QColor>
#include <QSizeF>

class PaneTile final : public QAbstractButton
{
    Q_OBJECT

public:
    enum class Content { symbol, asset, text };

    PaneTile(QSize size, double radius, double opacity, QWidget *parent = nullptr);

    void setContent(Content content, const QString &name, QSizeF fit = {});
    void setForeground(const QColor &colour);
    void setTextFont(const QFont &font);
    // A border along the inside of the tile, or none for width 0.
    void setBorder(const QColor &colour, double width);

    QSize sizeHint() const override { return size_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QSize size_;
    double radius_;
    double opacity_;
    Content content_ = Content::text;
    QString name_;
    QSizeF fit_;
    QColor foreground_ = Qt::white;
    QColor border_;
    double borderWidth_ = 0;
};
