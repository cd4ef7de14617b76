/*
 * Lays out a fixed-size drawing beside two lines of explanation, with a caption underneath. The
 * picture itself comes from the static draw(), which depends on nothing but the painter, size and
 * accent it is given. The small drawing widget calls it on every paint with its own size and the
 * accent of that moment, so a repaint is enough to show a new accent.
 */
#include "guide/ui/ExportGuideFigure.h"

#include "guide/TopicPage.h"
#include "guide/ui/GuideStyle.h"
#include "preferences/ui/WorkstationStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

const QColor purple(191, 90, 242);
constexpr double boxOpacity = 0.32;
// Used for red, green and blue alike, so the ground is a dark grey (about 31 of 255) whatever the
// theme.
constexpr double groundWhite = 0.12;
constexpr double accentLineWidth = 2.0;
constexpr double sliceLineWidth = 0.75;
constexpr double outlineWidth = 2.0;

class FigureDrawing final : public QWidget
{
public:
    explicit FigureDrawing(QWidget *parent) : QWidget(parent)
    {
        setFixedSize(ExportGuideFigure::drawingSize.toSize());
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        ExportGuideFigure::draw(painter, QSizeF(size()), currentAccentColor());
    }
};

} // namespace

ExportGuideFigure::ExportGuideFigure(QWidget *parent) : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(7);
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    drawing_ = new FigureDrawing(this);
    row->addWidget(drawing_, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(5);
    texts->addWidget(GuideStyle::plainLabel(QStringLiteral("Axial export on a coronal reference"),
                                            GuideStyle::font(GuideStyle::headlineSize, QFont::DemiBold), this));
    texts->addWidget(GuideStyle::plainLabel(
        QStringLiteral("Top and bottom set slice limits. Side edges crop the field of view. The interior moves the stack."),
        GuideStyle::font(GuideStyle::calloutSize), this));
    // The texts take all the spare width, as the drawing beside them has a fixed size and no
    // stretch.
    row->addLayout(texts, 1);
    row->setAlignment(texts, Qt::AlignVCenter);
    column->addLayout(row);
    QLabel *caption = GuideStyle::plainLabel(
        QStringLiteral("The highlighted slice moves through the range as you scroll the target plane."),
        GuideStyle::font(GuideStyle::captionSize), this);
    GuideStyle::useSecondaryColor(caption, *this);
    column->addWidget(caption);
}

QRect ExportGuideFigure::drawingRect() const
{
    return drawing_->geometry();
}

void ExportGuideFigure::draw(QPainter &painter, QSizeF size, const QColor &accent)
{
    const ExportFigureGeometry geometry = ExportFigureGeometry::forSize(size);
    // The render hint, pen and brush changed below are put back by restore(), so the caller's
    // painter keeps its own state.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath ground;
    ground.addRoundedRect(geometry.area, ExportFigureGeometry::cornerRadius, ExportFigureGeometry::cornerRadius);
    painter.fillPath(ground, QColor::fromRgbF(groundWhite, groundWhite, groundWhite));
    painter.fillRect(geometry.box, GuideStyle::withOpacity(purple, boxOpacity));
    // Exactly one index can equal accentLine; that slice gets the accent and a 2-pixel pen, the
    // others purple at 0.75.
    for (std::size_t index = 0; index < geometry.lineYs.size(); ++index) {
        const bool current = int(index) == ExportFigureGeometry::accentLine;
        painter.setPen(QPen(current ? accent : purple, current ? accentLineWidth : sliceLineWidth));
        const double y = geometry.lineYs[index];
        painter.drawLine(QPointF(geometry.box.left(), y), QPointF(geometry.box.right(), y));
    }
    // Drawn after the slices to cover their ends: the 2-pixel outline reaches one pixel to either
    // side of the box's edge, as far as the square cap of the thickest line.
    painter.setPen(QPen(purple, outlineWidth));
    // With a brush left set by the caller, drawRect() would fill the box and hide the slices.
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(geometry.box);
    painter.restore();
}
