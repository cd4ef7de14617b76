/*
 * Shows the metal reduction of one volume and lets the user change it. The constructor builds the
 * widgets, then fetches the volume's controller and connects both ways: clicks call the
 * controller's select, and four of its change signals call refresh. Refresh copies the
 * controller's state into the switch, the segments, the progress bar and the message. With a null
 * volume the widgets exist but nothing is connected, and refresh returns at once.
 */
#include "app/ui/MARControls.h"

#include "app/InspectorText.h"
#include "app/ui/AccentFace.h"
#include "preferences/ui/StationaryToolbarTip.h"
#include "preferences/ui/WorkstationStyle.h"
#include "mar/MetalReduction.h"
#include "volume/Volume.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// The plate behind the segments: a rounded rectangle in a faint fill of the
// text colour.
class MARPlate final : public QWidget
{
public:
    static constexpr qreal cornerRadius = 5;

    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
        painter.fillPath(path, atOpacity(palette().color(QPalette::WindowText), 0.05));
    }
};

} // namespace

MARSegment::MARSegment(MARStrength strength, QWidget *parent) : QAbstractButton(parent), strength_(strength)
{
    setText(rawValue(strength));
    setAccessibleName(text());
    setFocusPolicy(Qt::NoFocus);
    setMinimumHeight(minimumHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Refresh calls this for each segment on every controller signal, progress included, so an
// unchanged segment returns early and is not repainted.
void MARSegment::setSelected(bool selected)
{
    if (selected_ == selected)
        return;
    selected_ = selected;
    setAccessibleDescription(selected ? QStringLiteral("Selected") : QString());
    update();
}

// The vertical size policy is Fixed, so this height is the one the layout uses. Text 30 wide and
// 14 high gives 40 × 19, because 14 + 2 is below the minimum; text 20 high gives a height of 22.
QSize MARSegment::sizeHint() const
{
    const QSize text = fontMetrics().size(Qt::TextSingleLine, this->text());
    return {text.width() + 10, std::max(minimumHeight, text.height() + 2)};
}

void MARSegment::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The accent face is painted first so that the title lies on top of it.
    if (selected_)
        paintAccentFace(painter, QRectF(rect()), cornerRadius, selectedOpacity);
    QColor ink = palette().color(QPalette::WindowText);
    if (!isEnabled())
        ink = atOpacity(ink, 0.4);
    painter.setPen(ink);
    painter.drawText(rect(), Qt::AlignCenter, text());
}

// The parameter is moved from here, so the body must read source_ instead.
MARControls::MARControls(std::shared_ptr<Volume> source, QWidget *parent)
    : QWidget(parent), source_(std::move(source))
{
    setFont(workstationFont(workstationCaption));
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);

    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    toggle_ = new QPushButton(QString::fromUtf8(InspectorText::marTitle), this);
    toggle_->setCheckable(true);
    toggle_->setAccessibleName(QString::fromUtf8(InspectorText::marName));
    toggle_->setFocusPolicy(Qt::NoFocus);
    tip_ = new StationaryToolbarTip(toggle_, QString::fromUtf8(InspectorText::marTip));
    row->addWidget(toggle_);

    plate_ = new MARPlate(this);
    plate_->setAccessibleName(QString::fromUtf8(InspectorText::marStrengthName));
    auto *segments = new QHBoxLayout(plate_);
    segments->setContentsMargins(2, 2, 2, 2);
    segments->setSpacing(2);
    // The array has three places and the later loops dereference each of them, so the enum must
    // have exactly three cases: a fourth would be written past the end, and a missing one would
    // leave a null.
    std::size_t index = 0;
    for (const MARStrength strength : allCases<MARStrength>()) {
        auto *segment = new MARSegment(strength, plate_);
        segments->addWidget(segment, 1);
        segments_[index++] = segment;
    }
    row->addWidget(plate_, 1);
    stack->addLayout(row);

    progress_ = new QProgressBar(this);
    // Refresh passes the same 1000 to sliderPosition when it computes the bar's value, so the two
    // must change together.
    progress_->setRange(0, 1000);
    progress_->setTextVisible(false);
    progress_->setFixedHeight(6);
    progress_->setAccessibleName(QString::fromUtf8(InspectorText::marProgressName));
    stack->addWidget(progress_);
    message_ = new QLabel(this);
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    QPalette secondary = message_->palette();
    secondary.setColor(QPalette::WindowText, secondaryTextColor(*this));
    message_->setPalette(secondary);
    stack->addWidget(message_);

    if (!source_)
        return;
    // The guarded pointer becomes null if the controller is destroyed, which is why the handlers
    // and refresh test it. Holding source_ keeps the volume alive meanwhile.
    controller_ = &metalReductionOf(*source_);
    // A checkable button has already flipped when clicked arrives, so `on` is the state asked for.
    // The refresh afterwards sets the switch back if the controller did not take that state and so
    // sent no signal.
    connect(toggle_, &QPushButton::clicked, this, [this](bool on) {
        if (controller_)
            controller_->select(on, controller_->strength(), source_);
        refresh();
    });
    // Pressing a segment also turns the reduction on, whatever the switch showed before.
    for (MARSegment *segment : segments_)
        connect(segment, &QAbstractButton::clicked, this, [this, strength = segment->strength()] {
            if (controller_)
                controller_->select(true, strength, source_);
            refresh();
        });
    connect(controller_, &MetalReduction::enabledChanged, this, &MARControls::refresh);
    connect(controller_, &MetalReduction::strengthChanged, this, &MARControls::refresh);
    connect(controller_, &MetalReduction::progressChanged, this, &MARControls::refresh);
    connect(controller_, &MetalReduction::messageChanged, this, &MARControls::refresh);
    refresh();
}

MARSegment *MARControls::segment(MARStrength strength) const
{
    for (MARSegment *segment : segments_)
        if (segment->strength() == strength)
            return segment;
    return nullptr;
}

void MARControls::refresh()
{
    if (!controller_)
        return;
    const MetalReduction &state = *controller_;
    {
        // Setting the checked state would otherwise emit toggled, as if the change came from the
        // switch. The inner scope ends the block right after.
        const QSignalBlocker blocker(toggle_);
        toggle_->setChecked(state.enabled());
    }
    // On, the switch wears the accent like the selected strength.
    QPalette face = palette();
    if (state.enabled())
        face.setColor(QPalette::Button, atOpacity(currentAccentColor(), 0.45));
    // Set in both cases: face starts as a fresh copy of this widget's palette, so switching off
    // removes the accent.
    toggle_->setPalette(face);
    for (MARSegment *segment : segments_)
        segment->setSelected(InspectorText::segmentSelected(state.enabled(), state.strength(), segment->strength()));

    const InspectorText::MARStatus status = InspectorText::marStatus(state.progress(), state.message());
    progress_->setVisible(status == InspectorText::MARStatus::progress);
    message_->setVisible(status == InspectorText::MARStatus::message);
    // The progress value is dereferenced only in this status. If no position results, the bar
    // keeps its previous value.
    if (status == InspectorText::MARStatus::progress) {
        if (const auto position = InspectorText::sliderPosition(*state.progress(), 1000, 1000))
            progress_->setValue(*position);
    }
    message_->setText(status == InspectorText::MARStatus::message ? state.message() : QString());
}
