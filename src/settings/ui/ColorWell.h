#pragma once

// A button that shows a colour as a rounded swatch; clicking it is the
// caller's to answer (the settings form opens a colour dialog).

#include <QColor>
#include <QPushButton>

class ColorWell final : public QPushButton
{
    Q_OBJECT

public:
    static constexpr int wellWidth = 44;
    static constexpr int wellHeight = 22;

    explicit ColorWell(const QString &accessibleName, QWidget *parent = nullptr);

    QColor color() const { return color_; }
    void setColor(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor color_;
};
