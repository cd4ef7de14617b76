/*
 * Shows the series browser and turns clicks into calls on its port. refresh() reads the port's
 * input, builds the model and replaces the whole list, filling items_ and frames_ in the order of
 * model_.items. A header click goes through toggleGroup(), which flips the state in the port and
 * compares the item keys before and after; animateFrames() then shrinks leaving frames before the
 * rebuild, or grows entering ones after it. Row clicks go through click(). expansion_ and
 * collapsing_ describe the animation under way, which refresh() ends early.
 */
#include "browser/ui/SeriesBrowserPanel.h"

#include "browser/ui/SeriesBrowserRow.h"
#include "browser/ui/VolumeThumbnailView.h"
#include "platform/ui/SymbolImage.h"
#include "browser/BrowserExpansion.h"
#include "preferences/ui/WorkstationStyle.h"
#include "volume/Volume.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTimer>
#include <QTransform>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <variant>

namespace {

QLabel *plainLabel(const QString &text, const WorkstationFont &font, QWidget *parent = nullptr)
{
    auto *label = new QLabel(parent);
    // The format is fixed before the text is set, so a series name that looks like markup is shown
    // as written.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(workstationFont(font));
    return label;
}

void makeSecondary(QLabel *label)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, secondaryTextColor(*label));
    label->setPalette(palette);
}

// The line has no parent yet; the layout or frame that receives it takes it over.
QFrame *divider()
{
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    return line;
}

// The chevron points right, and down (turned by 90°) when expanded.
QPixmap chevron(bool expanded, qreal ratio)
{
    QImage image = SymbolImage::image(QStringLiteral("chevron.right"), QSizeF(10, 10), currentAccentColor(), ratio);
    // Without the symbol the header keeps an empty mark of the same width, so its texts stay
    // aligned.
    if (image.isNull())
        return {};
    if (expanded)
        image = image.transformed(QTransform().rotate(90));
    // The ratio is set on the finished image, so that at a ratio of 2 an image of 20 pixels is
    // shown 10 points wide.
    image.setDevicePixelRatio(ratio);
    return QPixmap::fromImage(image);
}

// A count on a faint capsule.
class CountCapsule final : public QLabel
{
public:
    explicit CountCapsule(std::int64_t count) : QLabel(QString::number(count))
    {
        setTextFormat(Qt::PlainText);
        QFont font = workstationFont(workstationCaption);
        font.setStyleHint(QFont::Monospace);
        setFont(font);
        setContentsMargins(5, 2, 5, 2);
        setAlignment(Qt::AlignCenter);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath capsule;
        // A radius of half the height makes the ends half circles.
        capsule.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        painter.fillPath(capsule, QColor::fromRgbF(1, 1, 1, 0.09f));
        // This painter has to end before QLabel opens its own on the same widget, as only one may
        // be active at a time. The capsule is painted first so that the number lies on top of it.
        painter.end();
        QLabel::paintEvent(event);
    }
};

// Items keep their identity across rebuilds by kind, study, acquisition,
// series and name, numbered when the same key comes again.
std::vector<QString> browserItemKeys(const SeriesBrowserModel &model)
{
    // State that changes with a toggle, such as expanded, count and caption, stays out of the key;
    // otherwise a header would seem to leave and come back when its group opens. Items that share
    // all five parts, such as two dividers of one study, end in #0 and #1 in list order.
    std::vector<QString> keys;
    std::map<QString, int> seen;
    for (const SeriesBrowserItem &item : model.items) {
        QString series;
        if (const auto *volume = std::get_if<BrowserSeries::Volume>(&item.item.series))
            series = volume->id.toString();
        else if (const auto *reference = std::get_if<BrowserSeries::Reference>(&item.item.series))
            series = reference->id;
        // The four texts go into a single arg() call, which replaces them in one pass, so a name
        // that contains a percent placeholder is not filled in itself.
        const QString base = QStringLiteral("%1|%2|%3|%4|%5")
                                 .arg(int(item.kind))
                                 .arg(item.studyID, item.acquisitionID, series, item.name);
        keys.push_back(base + QLatin1Char('#') + QString::number(seen[base]++));
    }
    return keys;
}

QWidget *referenceLabel(const SeriesBrowserItem &item)
{
    auto *label = new QWidget;
    auto *row = new QHBoxLayout(label);
    row->setContentsMargins(7, 7, 7, 7);
    row->setSpacing(8);
    // The item must carry its reference, as the reference rows built by appendSeries() do.
    const ReferenceSeries &series = *item.reference;
    if (!series.frames.empty()) {
        auto *image = new QLabel;
        image->setFixedSize(36, 36);
        image->setAlignment(Qt::AlignCenter);
        image->setStyleSheet(QStringLiteral("background: black;"));
        const Bitmap &bitmap = series.frames.front().image;
        // The length is checked first because the QImage only wraps the bytes and would read past
        // the end of a short buffer. At 4 bytes per pixel, a bitmap of 100 by 50 needs 20000
        // bytes. It is then scaled to 36 by 18 and centred on the black square; a bitmap that
        // fails the check leaves the square black.
        if (!bitmap.isNull() && bitmap.rgba->size() >= std::size_t(bitmap.width) * std::size_t(bitmap.height) * 4) {
            const QImage frame(bitmap.rgba->data(), bitmap.width, bitmap.height, bitmap.width * 4,
                               QImage::Format_RGBA8888);
            image->setPixmap(QPixmap::fromImage(frame.scaled(36, 36, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        }
        row->addWidget(image);
    }
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto *name = plainLabel(item.name, workstationBody);
    name->setWordWrap(true);
    texts->addWidget(name);
    auto *caption = plainLabel(item.caption, workstationCaption);
    makeSecondary(caption);
    texts->addWidget(caption);
    row->addLayout(texts, 1);
    return label;
}

} // namespace

// A header shows the state it was built with and never updates itself: a toggle becomes visible
// when refresh() makes a new one.
BrowserHeader::BrowserHeader(const SeriesBrowserItem &item, QWidget *parent)
    : QWidget(parent), expanded_(item.expanded)
{
    setAccessibleName(item.title);
    setAccessibleDescription(item.accessibilityValue);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(6);
    auto *mark = new QLabel;
    mark->setFixedWidth(12);
    mark->setAlignment(Qt::AlignCenter);
    mark->setPixmap(chevron(item.expanded, devicePixelRatioF()));
    mark->setObjectName(QStringLiteral("chevron"));
    row->addWidget(mark);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto *title = plainLabel(item.title, workstationBody);
    title->setWordWrap(true);
    texts->addWidget(title);
    if (!item.subtitle.isEmpty()) {
        auto *subtitle = plainLabel(item.subtitle, workstationCaption);
        makeSecondary(subtitle);
        texts->addWidget(subtitle);
    }
    // The texts take all the spare width, which keeps the count at the right edge while a long
    // title wraps.
    row->addLayout(texts, 1);
    row->addSpacing(2);
    row->addWidget(new CountCapsule(item.count), 0, Qt::AlignVCenter);
}

void BrowserHeader::mouseReleaseEvent(QMouseEvent *event)
{
    // A click counts on release with the pointer still inside, so sliding off the header before
    // letting go cancels it.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
}

VolumeRowLabel::VolumeRowLabel(const SeriesBrowserItem &item, QWidget *parent)
    : QWidget(parent), inUse_(item.inUse)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(7, 7, 7, 7);
    row->setSpacing(8);
    auto *thumbnail = new VolumeThumbnailView;
    thumbnail->setVolume(item.volume);
    row->addWidget(thumbnail, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    // A row without a volume gets an empty badge, since there is no modality to read.
    auto *badge = plainLabel(item.volume ? item.volume->modality : QString(), {workstationFontFamily, 10});
    badge->setObjectName(QStringLiteral("modality"));
    badge->setContentsMargins(4, 1, 4, 1);
    const QColor accent = currentAccentColor();
    QColor badgeFill = accent;
    badgeFill.setAlphaF(0.12f);
    // The fill is written with its alpha as #AARRGGBB, which style sheets understand; the plain
    // #RRGGBB form would lose the transparency and cover the text, which has the same colour.
    badge->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 3px;")
                             .arg(accent.name(QColor::HexRgb), badgeFill.name(QColor::HexArgb)));
    texts->addWidget(badge, 0, Qt::AlignLeft);
    auto *name = plainLabel(item.name, workstationBody);
    name->setWordWrap(true);
    texts->addWidget(name);
    auto *caption = plainLabel(item.caption, workstationCaption);
    makeSecondary(caption);
    texts->addWidget(caption);
    row->addLayout(texts, 1);
}

void VolumeRowLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset of half a pixel centres the 1-pixel outline on the pixels, so that it stays sharp
    // and is not cut off at the edges.
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(area, 5, 5);
    QColor fill = currentAccentColor();
    QColor stroke = fill;
    // Both colours start from the full accent, and each gets its own alpha. A row that is not in
    // use has no fill, just a faint white outline.
    if (inUse_) {
        fill.setAlphaF(0.09f);
        stroke.setAlphaF(0.45f);
        painter.fillPath(shape, fill);
    } else {
        stroke = QColor::fromRgbF(1, 1, 1, 0.10f);
    }
    painter.setPen(QPen(stroke, 1));
    painter.drawPath(shape);
}

// Wraps one list item so that its height can be animated: the frame reports a fraction of the
// item's natural height, and the list's layout follows. The fixed vertical policy keeps the layout
// from stretching a frame beyond the height it reports. Negative indents and gaps count as 0.
BrowserItemFrame::BrowserItemFrame(QWidget *item, int indent, int gap, QWidget *parent)
    : QWidget(parent), item_(item), indent_(std::max(indent, 0)), gap_(std::max(gap, 0))
{
    item_->setParent(this);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void BrowserItemFrame::setFraction(double fraction)
{
    // A fraction that is not finite counts as fully open, since clamp() would pass NaN on. An
    // unchanged fraction returns early and spares the list a new layout.
    fraction = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 1.0;
    if (fraction == fraction_)
        return;
    fraction_ = fraction;
    updateGeometry();
}

// Gives the full height with the gap, whatever the fraction. The indent comes off the width first,
// because wrapped text grows taller in less room: at width 300 and indent 5 the item is asked for
// its height at 295, and an answer of 50 with a gap of 7 gives 57.
int BrowserItemFrame::naturalHeight(int width) const
{
    const int inner = std::max(width - indent_, 0);
    const int wanted = item_->hasHeightForWidth() ? item_->heightForWidth(inner) : item_->sizeHint().height();
    return gap_ + std::max(wanted, item_->minimumSizeHint().height());
}

int BrowserItemFrame::heightForWidth(int width) const
{
    // The gap shrinks along with the item: a natural height of 57 at fraction 0.5 gives 29, and
    // fraction 0 leaves nothing.
    return int(std::lround(naturalHeight(width) * fraction_));
}

QSize BrowserItemFrame::sizeHint() const
{
    const int wide = item_->sizeHint().width() + indent_;
    // The height belongs to the present width, as wrapped text depends on it; a frame without a
    // width yet uses the one its item would like.
    return {wide, heightForWidth(width() > 0 ? width() : wide)};
}

QSize BrowserItemFrame::minimumSizeHint() const
{
    // A minimum width of 0 lets the frame follow the fixed panel width; a wide item would
    // otherwise push the list beyond the view, which has no horizontal scroll bar.
    return {0, heightForWidth(width() > 0 ? width() : item_->sizeHint().width() + indent_)};
}

bool BrowserItemFrame::event(QEvent *event)
{
    // The item's size changed: the list places this frame again.
    if (event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return QWidget::event(event);
}

void BrowserItemFrame::resizeEvent(QResizeEvent *)
{
    // The item keeps its whole height; the frame shows its top part.
    item_->setGeometry(indent_, gap_, std::max(width() - indent_, 0), naturalHeight(width()) - gap_);
}

SeriesBrowserPanel::SeriesBrowserPanel(SeriesBrowserPort &port, QWidget *parent)
    : QWidget(parent), port_(&port), count_(plainLabel({}, workstationBody)), loading_(new QWidget),
      hint_(plainLabel(SeriesBrowserModel::hint(), workstationCaption)),
      empty_(plainLabel(SeriesBrowserModel::emptyText(), workstationBody)), scroll_(new QScrollArea)
{
    setFixedWidth(panelWidth);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(12);

    auto *header = new QHBoxLayout;
    header->addWidget(plainLabel(QStringLiteral("Series Browser"), workstationHeadline));
    header->addStretch(1);
    makeSecondary(count_);
    header->addWidget(count_);
    column->addLayout(header);
    column->addWidget(divider());

    auto *loadingRow = new QHBoxLayout(loading_);
    loadingRow->setContentsMargins(0, 0, 0, 0);
    loadingRow->setSpacing(6);
    auto *dot = new QWidget;
    dot->setFixedSize(6, 6);
    // refresh() finds the dot by this name to colour it.
    dot->setObjectName(QStringLiteral("activity"));
    loadingRow->addWidget(dot);
    auto *loadingText = plainLabel(SeriesBrowserModel::loadingText(), workstationCaption);
    makeSecondary(loadingText);
    loadingRow->addWidget(loadingText, 1);
    column->addWidget(loading_);

    hint_->setWordWrap(true);
    makeSecondary(hint_);
    column->addWidget(hint_);
    empty_->setWordWrap(true);
    makeSecondary(empty_);
    column->addWidget(empty_);

    // The list takes the width of the view, and from that width the frames work out their heights.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column->addWidget(scroll_, 1);

    // Later changes are only scheduled, but the first refresh runs directly, so that the panel has
    // its content as soon as it is built.
    connect(&port, &SeriesBrowserPort::changed, this, &SeriesBrowserPanel::scheduleRefresh);
    refresh();
}

void SeriesBrowserPanel::scheduleRefresh()
{
    refreshSoon_.schedule();
}

void SeriesBrowserPanel::refresh()
{
    // This refresh already shows the current state, so one still scheduled is dropped.
    refreshSoon_.cancel();
    if (!port_)
        return;
    // A group still closing is closed now: its rows go with the old list.
    collapsing_ = false;
    if (expansion_) {
        // The animation is cut off from the panel before it is stopped, so that none of its
        // handlers can run in the middle of this rebuild. The local pointer is needed because
        // expansion_ is cleared first; the animation then deletes itself, as it was started with
        // DeleteWhenStopped.
        QVariantAnimation *running = expansion_;
        expansion_ = nullptr;
        running->disconnect(this);
        running->stop();
    }
    // One reading of the port serves both the model and the activity dot, so the two cannot
    // disagree.
    const SeriesBrowserInput input = port_->input();
    model_ = SeriesBrowserModel::build(input);
    count_->setText(model_.seriesCount);
    loading_->setVisible(model_.loading);
    if (auto *dot = loading_->findChild<QWidget *>(QStringLiteral("activity"))) {
        const bool hasVolume = input.anatomy || input.nuclear;
        // The accent is read anew at each refresh, and the dot takes it once the workspace shows
        // an anatomy or nuclear volume.
        dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 3px;")
                               .arg(hasVolume ? currentAccentColor().name() : QStringLiteral("grey")));
    }
    hint_->setVisible(model_.showsHint);
    empty_->setVisible(model_.showsEmptyText);

    // The old list goes once control is back in the event loop: a row may be
    // the one whose click or drag led here.
    if (QWidget *old = scroll_->takeWidget())
        old->deleteLater();
    auto *list = new QWidget;
    list_ = new QVBoxLayout(list);
    list_->setContentsMargins(0, 0, 0, 0);
    // The gap of 7 between items belongs to the item below it, so that a row
    // growing from nothing brings its gap along.
    list_->setSpacing(0);
    // Both vectors point into the list being replaced. They are refilled in the order of
    // model_.items, and toggleGroup() depends on that when it pairs key i with frame i.
    items_.clear();
    frames_.clear();
    for (const SeriesBrowserItem &item : model_.items) {
        QWidget *widget = makeItem(item);
        items_.push_back(widget);
        // The first item has nothing above it and gets no gap.
        auto *frame = new BrowserItemFrame(widget, item.indent, frames_.empty() ? 0 : 7);
        frames_.push_back(frame);
        list_->addWidget(frame);
    }
    // The stretch takes the height left over, so a short list stays at the top.
    list_->addStretch(1);
    // The scroll area gets the list only after its layout is in place, and owns it from then on.
    scroll_->setWidget(list);
}

QWidget *SeriesBrowserPanel::makeItem(const SeriesBrowserItem &item)
{
    switch (item.kind) {
    case SeriesBrowserItem::Kind::header: {
        auto *header = new BrowserHeader(item);
        // The ids are copied for the handler, because the item belongs to a model that the next
        // refresh replaces. An empty acquisition id marks the header of a study.
        const QString study = item.studyID;
        const QString acquisition = item.acquisitionID;
        connect(header, &BrowserHeader::clicked, this,
                [this, study, acquisition] { toggleGroup(study, acquisition); });
        return header;
    }
    case SeriesBrowserItem::Kind::volumeRow:
        // The handler holds its own copy of the item, including the shared volume, so a click
        // still has valid data when model_ has been replaced meanwhile.
        return new SeriesBrowserRow(item.item, item.name, item.allowsFusionDrag, [this, item] { click(item); },
                                    new VolumeRowLabel(item));
    case SeriesBrowserItem::Kind::referenceRow:
        // References are never offered for a fusion drag, whatever the item says.
        return new SeriesBrowserRow(item.item, item.name, false, [this, item] { click(item); }, referenceLabel(item));
    case SeriesBrowserItem::Kind::referenceLabel:
        return plainLabel(QStringLiteral("Reference images"), workstationCaption);
    case SeriesBrowserItem::Kind::divider:
        break;
    }
    return divider();
}

void SeriesBrowserPanel::click(const SeriesBrowserItem &item)
{
    if (!port_)
        return;
    // The export tab is closed before the click context is read, so that the slot is chosen from
    // the layout the user returns to.
    port_->closeExport();
    const std::optional<BrowserClick> action = browserClick(item, port_->clickContext());
    if (!action)
        return;
    // Fusing and placing are the port's work; a reference sheet is only requested by a signal, and
    // showing it is left to whoever listens.
    if (const auto *fuse = std::get_if<FuseVolume>(&*action))
        port_->fuseVolume(fuse->volume);
    else if (const auto *place = std::get_if<PlaceSeries>(&*action))
        port_->placeSeries(place->item, place->slot, place->role);
    else if (const auto *sheet = std::get_if<OpenReferenceSheet>(&*action))
        Q_EMIT referenceSheetRequested(sheet->series);
}

QAbstractAnimation *SeriesBrowserPanel::expansionAnimation() const
{
    return expansion_;
}

void SeriesBrowserPanel::finishExpansion()
{
    // Jumping to the end delivers the last value and the finished signal at once. For a closing
    // group this runs refresh() inside the call, so frames_ and model_ may be new when it returns.
    if (expansion_)
        expansion_->setCurrentTime(expansion_->duration());
}

void SeriesBrowserPanel::toggleGroup(const QString &study, const QString &acquisition)
{
    if (!port_)
        return;
    // A running animation has to end first: while a group closes, model_ and frames_ still hold
    // the old list, and the keys taken next must describe the state this click starts from.
    finishExpansion();
    const std::vector<QString> before = browserItemKeys(model_);
    if (acquisition.isEmpty())
        port_->toggleStudyExpanded(study);
    else
        port_->toggleAcquisitionExpanded(acquisition, study);
    // The toggle runs code outside the panel, so the port is tested again before it is read.
    if (!port_)
        return;
    // The desktop's animation switch, read at each click.
    const bool reduceMotion = !QApplication::isEffectEnabled(Qt::UI_General);
    const int duration = int(expansionDuration(reduceMotion).count());
    // Without a duration, as with reduced motion, the new list simply replaces the old one.
    if (duration <= 0) {
        refresh();
        return;
    }
    // The new state is built into a temporary model just for its keys. model_ must stay as it is,
    // because the frames on screen still belong to it.
    const std::vector<QString> after = browserItemKeys(SeriesBrowserModel::build(port_->input()));
    const std::set<QString> staying(after.begin(), after.end());
    std::vector<BrowserItemFrame *> leaving;
    // A frame leaves when its key is missing from the new state: with A, A1 and A2 before and A
    // after, the frames of A1 and A2 shrink.
    for (std::size_t i = 0; i < before.size() && i < frames_.size(); ++i)
        if (!staying.count(before[i]))
            leaving.push_back(frames_[i]);
    // The old list stays in place while its rows shrink, and the finished handler makes the
    // rebuild. Refreshing here would remove the rows before they could move.
    if (!leaving.empty()) {
        collapsing_ = true;
        animateFrames(std::move(leaving), false, duration);
        return;
    }
    // For an opening group the order is the reverse: the new list must exist before its rows can
    // grow. The frames whose keys were unknown before the click are the ones to animate.
    const std::set<QString> known(before.begin(), before.end());
    refresh();
    const std::vector<QString> shown = browserItemKeys(model_);
    std::vector<BrowserItemFrame *> entering;
    for (std::size_t i = 0; i < shown.size() && i < frames_.size(); ++i)
        if (!known.count(shown[i]))
            entering.push_back(frames_[i]);
    if (!entering.empty())
        animateFrames(std::move(entering), true, duration);
}

void SeriesBrowserPanel::animateFrames(std::vector<BrowserItemFrame *> frames, bool growing, int duration)
{
    auto *animation = new QVariantAnimation(this);
    animation->setDuration(duration);
    animation->setEasingCurve(expansionEasing());
    animation->setStartValue(growing ? 0.0 : 1.0);
    animation->setEndValue(growing ? 1.0 : 0.0);
    // The handlers keep guarded pointers, since a refresh during the animation deletes the frames;
    // those already gone are skipped.
    std::vector<QPointer<BrowserItemFrame>> targets(frames.begin(), frames.end());
    // The first fraction is set right away, so that growing rows do not flash at full height
    // before the first step.
    for (const QPointer<BrowserItemFrame> &frame : targets)
        frame->setFraction(growing ? 0.0 : 1.0);
    connect(animation, &QVariantAnimation::valueChanged, this, [targets](const QVariant &value) {
        for (const QPointer<BrowserItemFrame> &frame : targets)
            if (frame)
                frame->setFraction(value.toDouble());
    });
    connect(animation, &QAbstractAnimation::finished, this, [this, animation, growing] {
        // expansion_ is cleared before refresh() is called, which would otherwise stop the very
        // animation whose signal is being handled. The comparison leaves a newer animation alone.
        if (expansion_ == animation)
            expansion_ = nullptr;
        // The rows that shrank go now, with the list of the new state.
        if (!growing && collapsing_) {
            collapsing_ = false;
            refresh();
        }
    });
    // The pointer is stored before the start, so that finishExpansion() and refresh() can reach
    // the animation from its first step.
    expansion_ = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}
