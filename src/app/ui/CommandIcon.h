#pragma once

// The square face of a command button: a 30 × 30 icon in a 39 × 35 frame, on
// a faint accent plate with an accent rim while the command is in effect, and
// on a faint grey plate while the pointer is over it. The icon is one of the
// program's images, tinted: accent when selected, else a light grey on dark
// surfaces and a dark grey on light ones; "tool-hidePatientData" is the drawn
// privacy glyph instead. Other panels use the same face for their toggles.

#include <QAbstractButton>
#include <QColor>
#include <QRectF>
#include <QString>

class QPainter;

namespace SidebarIconView {

inline constexpr int side = 30;

// The icon's colour: the accent when selected, else grey at 0.93 (dark
// appearance) or 0.18.
QColor tint(bool selected, const QColor &accent, bool darkAppearance);
// Draws the image of the asset fitted into the frame in the colour; a missing
// image draws nothing.
void paint(QPainter &painter, const QRectF &frame, const QString &asset, const QColor &color,
           qreal devicePixelRatio);

} // namespace SidebarIconView

// Whether the widget's palette is a dark one (light text on a dark window).
bool isDarkAppearance(const QWidget &widget);

class CommandIcon : public QAbstractButton
{
    Q_OBJECT

public:
    static constexpr int faceWidth = 39;
    static constexpr int faceHeight = 35;
    static constexpr qreal cornerRadius = 5;

    explicit CommandIcon(const QString &asset, QWidget *parent = nullptr);

    QString asset() const { return asset_; }
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    bool isHovered() const { return hovered_; }
    // What assistive technology reads after the selection ("5.0 mm · MIP").
    void setAccessibleValue(const QString &value);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void describe();

    QString asset_;
    QString accessibleValue_;
    bool selected_ = false;
    bool hovered_ = false;
};

// The small button beside Measure and ROI that opens their choices: a
// "chevron.down" in a 16 × 35 frame.
class CommandOptionsButton : public QAbstractButton
{
    Q_OBJECT

public:
    static constexpr int faceWidth = 16;
    static constexpr int faceHeight = 35;
    static constexpr qreal symbolSide = 9;

    // title: the command's; the button is named title + " options".
    explicit CommandOptionsButton(const QString &title, QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
