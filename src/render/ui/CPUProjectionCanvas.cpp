/*
 * Paints the latest picture held by the frames object, else its error text, else a turning
 * spinner. The last request is kept even while the widget is hidden, but reaches the frames object
 * only while it is visible: showing the widget hands over the kept request, and hiding it cancels
 * the work. Changes signalled by the frames object come back through pictureChanged, which renews
 * the cached image, the accessible name and the spinner timer before it asks for a repaint.
 */
#include "render/ui/CPUProjectionCanvas.h"

#include "render/ui/RenderedQImage.h"

#include <QPainter>
#include <QTimer>

#include <cmath>
#include <numbers>

namespace {

constexpr int spinnerBars = 12;
constexpr int spinnerInterval = 80; // ms per bar
constexpr int textPadding = 16;

} // namespace

CPUProjectionCanvas::CPUProjectionCanvas(QWidget *parent, CPUProjectionFrames::Render render)
    : QWidget(parent), frames_(new CPUProjectionFrames(this, std::move(render))), spinnerTimer_(new QTimer(this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // paintEvent fills the whole rectangle itself, so Qt need not erase the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(frames_, &CPUProjectionFrames::pictureChanged, this, &CPUProjectionCanvas::pictureChanged);
    connect(spinnerTimer_, &QTimer::timeout, this, [this] {
        spinnerStep_ = (spinnerStep_ + 1) % spinnerBars;
        update();
    });
    pictureChanged();
}

CPUProjectionCanvas::~CPUProjectionCanvas()
{
    frames_->cancel();
}

void CPUProjectionCanvas::setRequest(const CPUProjectionRequest &request)
{
    request_ = request;
    if (isVisible())
        frames_->offer(request);
}

void CPUProjectionCanvas::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Whatever was cancelled when the canvas was hidden starts again.
    if (request_)
        frames_->update(*request_);
    // hideEvent stopped the timer; this starts it again if there is still neither picture nor
    // error.
    pictureChanged();
}

void CPUProjectionCanvas::hideEvent(QHideEvent *event)
{
    frames_->cancel();
    spinnerTimer_->stop();
    QWidget::hideEvent(event);
}

bool CPUProjectionCanvas::showsSpinner() const
{
    return picture_.isNull() && !frames_->error();
}

void CPUProjectionCanvas::pictureChanged()
{
    // An image whose byte count does not match its size also comes back null, and then counts as
    // no picture yet.
    picture_ = frames_->image() ? renderedQImage(*frames_->image()) : QImage();
    if (!picture_.isNull())
        setAccessibleName(QStringLiteral("CPU-rendered projection"));
    else if (frames_->error())
        setAccessibleName(*frames_->error());
    else
        setAccessibleName(QStringLiteral("Rendering CPU projection"));
    if (showsSpinner() && isVisible())
        spinnerTimer_->start(spinnerInterval);
    else
        spinnerTimer_->stop();
    update();
}

void CPUProjectionCanvas::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (!picture_.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(rect(), picture_);
        return;
    }
    if (const auto &error = frames_->error()) {
        painter.setPen(Qt::white);
        // QPainter draws the text as it stands: no markup is interpreted.
        painter.drawText(rect().adjusted(textPadding, textPadding, -textPadding, -textPadding),
                         Qt::AlignCenter | Qt::TextWordWrap, *error);
        return;
    }
    paintSpinner(painter);
}

void CPUProjectionCanvas::paintSpinner(QPainter &painter) const
{
    // Twelve bars round the centre, the leading one brightest, on the dark
    // background the projection will fill.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(rect().center());
    const qreal radius = 10;
    for (int i = 0; i < spinnerBars; ++i) {
        // Steps behind the leading bar. At step 2, bar 2 has age 0 and alpha 1.0, bar 1 age 1 and
        // 0.93, bar 3 age 11 and 0.23. Adding spinnerBars keeps the sum positive when i is beyond
        // the step.
        const int age = (spinnerStep_ - i + spinnerBars) % spinnerBars;
        QColor colour(Qt::white);
        colour.setAlphaF(1.0 - 0.07 * age);
        painter.setPen(QPen(colour, 2.5, Qt::SolidLine, Qt::RoundCap));
        const qreal angle = 2 * std::numbers::pi * i / spinnerBars;
        // Widget y grows downwards, so bar 0 points up and the bars run clockwise: bar 3 gives (1,
        // 0), to the right.
        const QPointF direction(std::sin(angle), -std::cos(angle));
        painter.drawLine(direction * radius * 0.55, direction * radius);
    }
}
