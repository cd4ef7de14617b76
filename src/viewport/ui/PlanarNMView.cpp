/*
 * Displays one frame of a planar series, fitted and centred, with palette, intensity ceiling, cine
 * and an elliptical region. The frame number lives outside the view behind index_; step and
 * cineStep write it and then call indexChanged, which refreshes the controls and starts the
 * colouring. startColouring queues a job on the widget's own event loop, keyed by frame, palette
 * and level, and paintEvent draws its result or else the frame's own bitmap. Dragging sets the
 * region in frame pixels, and the wheel steps through the frames.
 */
#include "viewport/ui/PlanarNMView.h"

#include "platform/ui/SymbolImage.h"
#include "viewport/ui/BitmapImage.h"
#include "preferences/StationPreferences.h"
#include "preferences/ui/WorkstationStyle.h"
#include "viewport/ui/DICOMCorners.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

constexpr int sliderSteps = 1000;
constexpr double minimumLevel = 0.005;


} // namespace

PlanarNMView::PlanarNMView(ReferenceSeries series, Binding<int> index, bool overlays,
                           std::optional<Binding<bool>> playback, std::function<void()> select, QWidget *parent)
    : QWidget(parent), series_(std::move(series)), index_(std::move(index)), overlays_(overlays),
      playback_(std::move(playback)), select_(std::move(select)),
      palette_(planarPalette(StationPreferences::current().lut))
{
    // Holds because paintEvent fills the whole widget with black before anything else.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(false);

    cineTimer_ = new QTimer(this);
    // Fires once; cineStep arms it again after each frame.
    cineTimer_->setSingleShot(true);
    cineTimer_->setTimerType(Qt::PreciseTimer);
    connect(cineTimer_, &QTimer::timeout, this, &PlanarNMView::cineStep);

    corners_ = new DICOMCorners(this);

    const QFont caption = workstationFont(workstationCaption);
    readout_ = new QLabel(this);
    readout_->setTextFormat(Qt::PlainText);
    readout_->setFont(caption);
    readout_->setStyleSheet(QStringLiteral("color: white;"));
    // Lets a drag that starts on or crosses the text reach the view below.
    readout_->setAttribute(Qt::WA_TransparentForMouseEvents);

    controls_ = new QWidget(this);
    auto *row = new QHBoxLayout(controls_);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new QLabel(QStringLiteral("LUT"), controls_));
    lut_ = new QComboBox(controls_);
    for (Palette palette : allCases<Palette>())
        lut_->addItem(rawValue(palette));
    lut_->setFixedWidth(118);
    lut_->setCurrentIndex(int(paletteIndex(palette_)));
    // activated reports the user's choices and not setCurrentIndex, so setPalette can update the
    // box without being called back.
    connect(lut_, &QComboBox::activated, this, [this](int i) {
        if (select_)
            select_();
        setPalette(allCases<Palette>()[std::size_t(i)]);
    });
    row->addWidget(lut_);
    slider_ = new QSlider(Qt::Horizontal, controls_);
    slider_->setRange(int(minimumLevel * sliderSteps), sliderSteps);
    // Set before valueChanged is connected, so that construction neither selects the view nor
    // starts a colouring.
    slider_->setValue(sliderSteps);
    slider_->setMaximumWidth(100);
    slider_->setAccessibleName(QStringLiteral("Intensity ceiling"));
    connect(slider_, &QSlider::valueChanged, this, [this](int value) {
        if (select_)
            select_();
        setLevel(double(value) / sliderSteps);
    });
    row->addWidget(slider_);
    ceiling_ = new QLabel(controls_);
    ceiling_->setTextFormat(Qt::PlainText);
    row->addWidget(ceiling_);
    frame_ = new QLabel(controls_);
    frame_->setTextFormat(Qt::PlainText);
    row->addWidget(frame_);
    play_ = new QToolButton(controls_);
    play_->setAutoRaise(true);
    connect(play_, &QToolButton::clicked, this, [this] {
        if (select_)
            select_();
        togglePlay();
    });
    row->addWidget(play_);
    row->addStretch(1);
    for (QWidget *child : controls_->findChildren<QWidget *>())
        child->setFont(caption);
    controls_->setStyleSheet(QStringLiteral("QLabel { color: white; }"));

    // Comes last, since it touches the corners, the readout and every control made above.
    refreshControls();
}

PlanarNMView::~PlanarNMView()
{
    colouring_.request_stop();
}

const ReferenceCapture *PlanarNMView::currentFrame() const
{
    if (series_.frames.empty())
        return nullptr;
    return &series_.frames[std::size_t(frameIndex())];
}

// Read from the binding on each call, as its owner can change it at any time; a missing getter
// counts as 0.
int PlanarNMView::frameIndex() const
{
    return clampedFrameIndex(index_.get ? index_.get() : 0, series_.frames.size());
}

void PlanarNMView::setOverlays(bool overlays)
{
    overlays_ = overlays;
    refreshControls();
    update();
}

// The binding sends no notice, so whoever changes the index from outside has to call this.
void PlanarNMView::indexChanged()
{
    refreshControls();
    startColouring();
    update();
}

void PlanarNMView::setPalette(Palette palette)
{
    palette_ = palette;
    lut_->setCurrentIndex(int(paletteIndex(palette)));
    // No repaint is asked for here; the queued job does that when its image is ready.
    startColouring();
}

// Ignores NaN and infinities and clamps the rest: 0 becomes 0.005, slider position 5.
void PlanarNMView::setLevel(double level)
{
    if (!std::isfinite(level))
        return;
    level_ = std::clamp(level, minimumLevel, 1.0);
    // Without the block, setValue would emit valueChanged, which calls select_ and sets the level
    // again from the rounded position: 0.3337 would turn into 0.334.
    const QSignalBlocker block(slider_);
    slider_->setValue(int(std::lround(level_ * sliderSteps)));
    refreshControls();
    startColouring();
}

// With a playback binding its owner alone decides, and localCine_ is not consulted.
bool PlanarNMView::isPlaying() const
{
    if (playback_)
        return playback_->get && playback_->get();
    return localCine_;
}

void PlanarNMView::togglePlay()
{
    if (playback_) {
        if (playback_->set)
            playback_->set(!isPlaying());
    } else {
        localCine_ = !localCine_;
        // Called for both directions: it starts the timer when the cine is on and stops it when
        // off.
        scheduleCine();
    }
    refreshControls();
}

// The smaller ratio makes the whole frame fit: 128 by 128 in a view of 800 by 600 gives min(6.25,
// 4.6875) = 4.6875. A result of 0 means there is nothing to draw.
double PlanarNMView::displayScale() const
{
    const ReferenceCapture *frame = currentFrame();
    if (!frame || frame->image.width <= 0 || frame->image.height <= 0)
        return 0;
    return std::min(double(width()) / frame->image.width, double(height()) / frame->image.height);
}

QRectF PlanarNMView::frameRect() const
{
    const ReferenceCapture *frame = currentFrame();
    const double scale = displayScale();
    // Written as a negation so that NaN is refused too.
    if (!frame || !(scale > 0))
        return {};
    const QSizeF drawn(frame->image.width * scale, frame->image.height * scale);
    // Centres the frame: at scale 4.6875 a width of 128 becomes 600, which leaves 100 on each side
    // of an 800 wide view.
    return QRectF(QPointF((width() - drawn.width()) / 2, (height() - drawn.height()) / 2), drawn);
}

QString PlanarNMView::regionText() const
{
    const ReferenceCapture *frame = currentFrame();
    if (!roi_ || !frame || !frame->counts)
        return {};
    return regionReadout(ellipseSum(*frame->counts, frame->image.width, frame->image.height, *roi_), frame->unit);
}

QString PlanarNMView::ceilingReadout() const
{
    const ReferenceCapture *frame = currentFrame();
    return ceilingText(level_, seriesPeak(series_), frame ? frame->unit : QStringLiteral("counts"));
}

QString PlanarNMView::frameText() const
{
    const ReferenceCapture *frame = currentFrame();
    return frameReadout(frameIndex(), series_.frames.size(), frame ? frame->elapsedSeconds : std::nullopt);
}

bool PlanarNMView::showsPlayButton() const
{
    return series_.frames.size() >= 2;
}

void PlanarNMView::step(int frames)
{
    if (series_.frames.empty() || !index_.set)
        return;
    // 64-bit arithmetic keeps a large step from overflowing. The result stops at the ends, unlike
    // the cine: with 10 frames, 5 steps from index 8 end at 9.
    const long long last = static_cast<long long>(series_.frames.size()) - 1;
    const long long next = std::clamp<long long>(static_cast<long long>(frameIndex()) + frames, 0, last);
    index_.set(int(next));
    indexChanged();
}

void PlanarNMView::startColouring()
{
    const ReferenceCapture *frame = currentFrame();
    const std::tuple<int, Palette, double> key{frameIndex(), palette_, level_};
    // An equal key means that the image is already made or its job is queued.
    if (colouredKey_ == key)
        return;
    colouring_.request_stop();
    // A stop request cannot be withdrawn, so the new job needs a source of its own.
    colouring_ = std::stop_source();
    colouredKey_ = key;
    if (!frame) {
        image_ = QImage();
        update();
        return;
    }
    // The colouring runs after the events queued now, so a burst of changes
    // colours only the last key; a stopped job never writes.
    const std::stop_token stop = colouring_.get_token();
    // Ceiling, palette and index are captured by value, so the job works with the state its key
    // stands for even if the view changes before it runs.
    const double ceiling = planarCeiling(level_, seriesPeak(series_));
    const Palette palette = palette_;
    const int index = frameIndex();
    QPointer<PlanarNMView> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, stop, ceiling, palette, index] {
            // The view may be gone, or a newer key may have stopped this job while it waited in
            // the queue.
            if (!self || stop.stop_requested())
                return;
            const ReferenceCapture &frame = self->series_.frames[std::size_t(index)];
            QImage coloured;
            const QByteArray *tables = paletteLookupTables();
            // The size is checked before a row is cut out: the row of a palette starts at its
            // index times paletteTableByteCount, which lies inside the data only for a table of
            // the expected size.
            if (frame.counts && tables && std::size_t(tables->size()) == paletteTablesByteCount) {
                const auto *bytes = reinterpret_cast<const std::uint8_t *>(tables->constData());
                const std::span<const std::uint8_t> row(bytes + paletteIndex(palette) * paletteTableByteCount,
                                                        paletteTableByteCount);
                // The QImage built here merely refers to the bytes of rgbx, which end with this
                // block, hence the deep copy. Four bytes per pixel give a line length of width
                // times 4.
                if (const auto rgbx = colourCounts(*frame.counts, frame.image.width, frame.image.height, ceiling,
                                                   row, stop))
                    coloured = QImage(rgbx->data(), frame.image.width, frame.image.height, frame.image.width * 4,
                                      QImage::Format_RGBX8888)
                                   .copy();
            }
            if (stop.stop_requested())
                return;
            // May be a null image, when counts or tables are missing or the colouring gave none;
            // paintEvent then falls back to the frame's bitmap.
            self->image_ = coloured;
            self->update();
        },
        Qt::QueuedConnection);
}

void PlanarNMView::scheduleCine()
{
    if (!localCine_ || series_.frames.empty()) {
        cineTimer_->stop();
        return;
    }
    // The rate is read at every step, so a change applies at the next frame.
    const double interval = cineInterval(StationPreferences::current().fps);
    // Seconds to whole milliseconds: an interval of 0.04 becomes 40.
    cineTimer_->start(int(std::lround(interval * 1000)));
}

void PlanarNMView::cineStep()
{
    if (!localCine_ || series_.frames.empty() || !index_.set)
        return;
    // Wraps around: after index 9 of 10 frames comes (9 + 1) % 10 = 0.
    index_.set(int((std::size_t(frameIndex()) + 1) % series_.frames.size()));
    indexChanged();
    scheduleCine();
}

// Brings all texts, icons and visibilities up to date from the current state. It ends with the
// layout, because new texts change the sizes the controls and the readout need.
void PlanarNMView::refreshControls()
{
    corners_->setVisible(overlays_);
    controls_->setVisible(overlays_);
    if (const ReferenceCapture *frame = currentFrame()) {
        CornerTexts texts;
        texts.metadata = frame->clinical;
        // Frames are counted from 1 for the reader, so index 0 shows as 1.
        texts.image = std::pair<std::int64_t, std::int64_t>{frameIndex() + 1, std::int64_t(series_.frames.size())};
        corners_->setTexts(texts);
    }
    readout_->setVisible(overlays_ && roi_.has_value());
    readout_->setText(regionText());
    ceiling_->setText(ceilingReadout());
    frame_->setText(frameText());
    play_->setVisible(showsPlayButton());
    play_->setIcon(QIcon(QPixmap::fromImage(SymbolImage::image(
        isPlaying() ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"), QSizeF(14, 14), Qt::white,
        devicePixelRatioF()))));
    layoutChildren();
}

void PlanarNMView::layoutChildren()
{
    corners_->setGeometry(rect());
    const QRect inner = rect().adjusted(6, 6, -6, -6);
    controls_->adjustSize();
    // QRect::bottom() is the last row inside, hence the + 1: in a view 200 high it is 193, and
    // controls 20 high take rows 174 to 193.
    controls_->setGeometry(inner.left(), inner.bottom() - controls_->height() + 1, inner.width(), controls_->height());
    readout_->adjustSize();
    // Stands directly on the controls, so they have to be placed first.
    readout_->setGeometry(inner.left(), controls_->y() - readout_->height(), inner.width(), readout_->height());
}

void PlanarNMView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    const ReferenceCapture *frame = currentFrame();
    const QRectF target = frameRect();
    if (!frame || target.isEmpty())
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QImage shown = image_.isNull() ? BitmapImage::copy(frame->image) : image_;
    if (!shown.isNull())
        painter.drawImage(target, shown);
    if (overlays_ && roi_) {
        // The region is kept in frame pixels and scaled at each paint, so it stays on the same
        // part of the image after a resize: at scale 4.6875 and left edge 100, x 10 lands at
        // 146.875.
        const double scale = displayScale();
        QPen pen(QColor(255, 149, 0), 1);
        pen.setMiterLimit(10);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QRectF(target.left() + roi_->x() * scale, target.top() + roi_->y() * scale,
                                   roi_->width() * scale, roi_->height() * scale));
    }
}

void PlanarNMView::resizeEvent(QResizeEvent *)
{
    layoutChildren();
}

void PlanarNMView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // A press only notes its place; the move or the release decides whether it is a drag or a tap.
    dragStart_ = event->position();
    dragging_ = false;
}

void PlanarNMView::mouseMoveEvent(QMouseEvent *event)
{
    if (!dragStart_)
        return;
    const QPointF delta = event->position() - *dragStart_;
    // A move of (2, 2) is 2.83 long and still counts as a tap, while (3, 0) starts a drag. Once
    // begun, the drag goes on even when the pointer returns close to its start.
    if (!dragging_ && std::hypot(delta.x(), delta.y()) < 3)
        return;
    dragging_ = true;
    if (select_)
        select_();
    const ReferenceCapture *frame = currentFrame();
    const double scale = displayScale();
    if (!frame || !(scale > 0))
        return;
    // Both ends are taken relative to the frame's top left corner, still in view points; the scale
    // goes along for the conversion to pixels.
    const QPointF origin = frameRect().topLeft();
    roi_ = regionFromDrag(*dragStart_ - origin, event->position() - origin, scale, frame->image.width,
                          frame->image.height);
    refreshControls();
    update();
}

void PlanarNMView::mouseReleaseEvent(QMouseEvent *event)
{
    if (dragStart_ && !dragging_ && event->button() == Qt::LeftButton && select_)
        select_(); // a tap
    // Also ends the gesture for mouseMoveEvent, which ignores moves without a start point.
    dragStart_.reset();
    dragging_ = false;
}

void PlanarNMView::wheelEvent(QWheelEvent *event)
{
    const bool precise = !event->pixelDelta().isNull();
    // Pixel deltas are used when the device gives them; otherwise 120 units of angle, one notch of
    // a usual wheel, count as 1.
    const double delta = precise ? event->pixelDelta().y() : event->angleDelta().y() / 120.0;
    const int steps = wheel_.step(delta, precise, StationPreferences::current().natural, event->inverted());
    if (steps != 0) {
        if (select_)
            select_();
        step(steps);
    }
    // Accepted even when no step results, so that the parent does not act on the same turn.
    event->accept();
}

// Takes up again what hideEvent ended: the colouring, and the local cine if it was on.
void PlanarNMView::showEvent(QShowEvent *)
{
    startColouring();
    scheduleCine();
}

void PlanarNMView::hideEvent(QHideEvent *)
{
    colouring_.request_stop();
    // The stopped job may have left no image for its key. Without the reset, startColouring would
    // find the key unchanged on the next show and return early.
    colouredKey_.reset();
    cineTimer_->stop();
}
