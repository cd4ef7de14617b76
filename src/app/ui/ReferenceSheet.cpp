/*
 * Shows a reference series frame by frame in a window-modal dialog. Buttons, arrow keys and the
 * planar viewer change the frame through setIndex(), which clamps the index and calls refresh().
 * That updates the counter and buttons, replaces the display area if its kind no longer fits, and
 * brings the area to the current frame. Whether text is shown is stored in the window's workspace,
 * whose overlayChanged signal also leads to refresh().
 */
#include "app/ui/ReferenceSheet.h"

#include "platform/PlatformText.h"
#include "platform/ui/SymbolImage.h"
#include "preferences/ui/WorkstationStyle.h"
#include "viewport/CornerLines.h"
#include "viewport/ui/BitmapImage.h"
#include "viewport/ui/DICOMCorners.h"
#include "viewport/ui/PlanarNMView.h"
#include "workspace/Workspace.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

// Text is decided here for the widget's lifetime: without it corners_ stays null, and the sheet
// builds a new picture when the switch changes.
ReferencePicture::ReferencePicture(bool textVisible, QWidget *parent) : QWidget(parent)
{
    // Qt then skips erasing the background, which is why paintEvent fills the whole rect first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(1, 1);
    if (textVisible) {
        corners_ = new DICOMCorners(this);
        corners_->setGeometry(rect());
    }
}

void ReferencePicture::showFrame(const ReferenceCapture &frame, std::int64_t number, std::int64_t count)
{
    // A capture without pixels leaves the area black.
    image_ = BitmapImage::copy(frame.image);
    if (corners_) {
        CornerTexts texts;
        texts.metadata = frame.clinical;
        texts.image = std::pair<std::int64_t, std::int64_t>{number, count};
        corners_->setTexts(texts);
    }
    update();
}

// Fits the image whole and centred, keeping its proportions: 200 × 100 in a 400 × 300 widget
// scales by min(2, 3) = 2, giving 400 × 200 at y = 50. Without an image or room the result is
// empty and only black is painted.
QRectF ReferencePicture::pictureRect() const
{
    if (image_.isNull() || width() <= 0 || height() <= 0)
        return {};
    const double scale = std::min(double(width()) / image_.width(), double(height()) / image_.height());
    const QSizeF drawn(image_.width() * scale, image_.height() * scale);
    return {QPointF((width() - drawn.width()) / 2, (height() - drawn.height()) / 2), drawn};
}

void ReferencePicture::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    const QRectF target = pictureRect();
    if (target.isEmpty())
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image_);
}

void ReferencePicture::resizeEvent(QResizeEvent *)
{
    // The overlay is in no layout, so its size must follow by hand.
    if (corners_)
        corners_->setGeometry(rect());
}

// The parameter series is moved from before the body runs, so the body reads series_. The closing
// refresh() needs the layout and all buttons in place.
ReferenceSheet::ReferenceSheet(ReferenceSeries series, Workspace &windowWorkspace, QWidget *parent)
    : QDialog(parent), series_(std::move(series)), windowWorkspace_(&windowWorkspace)
{
    setWindowModality(Qt::WindowModal);
    setWindowTitle(series_.name);
    setMinimumSize(500, 360);
    resize(740, 590);
    auto *stack = new QVBoxLayout(this);
    stack->setSpacing(12);

    auto *header = new QHBoxLayout;
    auto *name = new QLabel(series_.name, this);
    name->setTextFormat(Qt::PlainText);
    name->setFont(workstationFont(workstationHeadline));
    header->addWidget(name);
    header->addStretch(1);
    text_ = new QPushButton(this);
    text_->setFlat(true);
    text_->setIcon(QIcon(QPixmap::fromImage(SymbolImage::image(
        QStringLiteral("textformat"), QSizeF(16, 16), palette().color(QPalette::ButtonText), devicePixelRatioF()))));
    text_->setIconSize(QSize(16, 16));
    text_->setAccessibleName(QStringLiteral("Toggle viewport text"));
    text_->setToolTip(QStringLiteral("Toggle viewport text"));
    header->addWidget(text_);
    done_ = new QPushButton(buttonText(QStringLiteral("Done")), this);
    header->addWidget(done_);
    stack->addLayout(header);

    // This host keeps the area's place in the sheet while refresh() swaps the widget inside it.
    areaHost_ = new QWidget(this);
    areaHost_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    areaLayout_ = new QVBoxLayout(areaHost_);
    areaLayout_->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(areaHost_, 1);

    auto *navigation = new QHBoxLayout;
    previous_ = new QPushButton(buttonText(QStringLiteral("Previous")), this);
    previous_->setToolTip(QStringLiteral("Previous frame (Left Arrow)"));
    counter_ = new QLabel(this);
    counter_->setTextFormat(Qt::PlainText);
    next_ = new QPushButton(buttonText(QStringLiteral("Next")), this);
    next_->setToolTip(QStringLiteral("Next frame (Right Arrow)"));
    navigation->addStretch(1);
    navigation->addWidget(previous_);
    navigation->addWidget(counter_);
    navigation->addWidget(next_);
    navigation->addStretch(1);
    stack->addLayout(navigation);

    // Return presses none of the buttons; Escape is "Done" (the dialog's reject).
    for (QPushButton *button : {text_, done_, previous_, next_}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    connect(done_, &QPushButton::clicked, this, &QDialog::reject);
    // Stepping past an end changes nothing, since setIndex() clamps.
    connect(previous_, &QPushButton::clicked, this, [this] { setIndex(index_ - 1); });
    connect(next_, &QPushButton::clicked, this, [this] { setIndex(index_ + 1); });
    // The arrow keys step at once (a button's own shortcut clicks it a moment
    // later, with a flash); at either end they do nothing.
    auto *left = new QShortcut(QKeySequence(Qt::Key_Left), this);
    connect(left, &QShortcut::activated, this, [this] { setIndex(index_ - 1); });
    auto *right = new QShortcut(QKeySequence(Qt::Key_Right), this);
    connect(right, &QShortcut::activated, this, [this] { setIndex(index_ + 1); });
    // Writes only the workspace's switch; the sheet itself follows through overlayChanged.
    connect(text_, &QPushButton::clicked, this, [this] {
        if (windowWorkspace_)
            windowWorkspace_->viewportTextVisible.set(!windowWorkspace_->viewportTextVisible());
    });
    // The switch is the window's: a change made anywhere reaches the sheet.
    connect(&windowWorkspace, &Workspace::overlayChanged, this, &ReferenceSheet::refresh);
    // The window's study ends (a new database folder): the sheet goes unread.
    connect(&windowWorkspace, &QObject::destroyed, this, [this] {
        // Deletion waits for the event loop, as this runs inside the workspace's destroyed signal.
        hide();
        deleteLater();
    });
    refresh();
}

// Without a workspace the text counts as hidden.
bool ReferenceSheet::textVisible() const
{
    return windowWorkspace_ && windowWorkspace_->viewportTextVisible();
}

QString ReferenceSheet::frameText() const
{
    return QString::asprintf("Frame %lld of %lld", static_cast<long long>(index_) + 1,
                             static_cast<long long>(series_.frames.size()));
}

// With 10 frames, Next at index 9 asks for 10, which is clamped to 9 and returns without a
// refresh. An empty series is handled apart because std::clamp must not get an upper bound below
// the lower one.
void ReferenceSheet::setIndex(int index)
{
    const int count = int(std::min<std::size_t>(series_.frames.size(), std::size_t(INT_MAX)));
    const int clamped = count == 0 ? 0 : std::clamp(index, 0, count - 1);
    if (clamped == index_)
        return;
    index_ = clamped;
    refresh();
}

// Null when the area is a ReferencePicture or not yet built; picture() is the counterpart, and
// refresh() uses the two to tell which kind is up.
PlanarNMView *ReferenceSheet::planarView() const
{
    return qobject_cast<PlanarNMView *>(area_.data());
}

ReferencePicture *ReferenceSheet::picture() const
{
    return qobject_cast<ReferencePicture *>(area_.data());
}

void ReferenceSheet::refresh()
{
    const std::size_t count = series_.frames.size();
    counter_->setText(frameText());
    previous_->setEnabled(index_ > 0);
    next_->setEnabled(std::size_t(index_) + 1 < count);
    // The lookup below needs at least one frame, so an empty series gets no area.
    if (count == 0)
        return;
    const ReferenceCapture &frame = series_.frames[std::size_t(index_)];
    const bool visible = textVisible();
    // The text switch is handed to an area only at construction, so a toggle forces a rebuild just
    // as a change between frames with and without counts does.
    const std::pair<bool, bool> kind{frame.counts != nullptr, visible};
    if (!area_ || areaKind_ != kind) {
        if (area_) {
            // The old area may be the planar viewer whose own wheel or cine
            // stepped here: it goes once its event has returned.
            areaLayout_->removeWidget(area_);
            area_->hide();
            area_->deleteLater();
        }
        areaKind_ = kind;
        if (frame.counts) {
            // The viewer reads and writes the sheet's own index through this pair, so both share
            // one position; the weak pointer covers calls made after the sheet is gone.
            const QPointer<ReferenceSheet> self(this);
            PlanarNMView::Binding<int> index{[self] { return self ? self->index_ : 0; },
                                              [self](int next) {
                                                  if (self)
                                                      self->setIndex(next);
                                              }};
            area_ = new PlanarNMView(series_, std::move(index), visible, std::nullopt, [] {}, areaHost_);
        } else {
            area_ = new ReferencePicture(visible, areaHost_);
        }
        areaLayout_->addWidget(area_);
        area_->show();
    }
    // Runs for a new area as well, so that it starts at the current frame. The planar viewer was
    // given the whole series and is only told that the index moved, while a picture is handed each
    // frame.
    if (PlanarNMView *planar = planarView())
        planar->indexChanged();
    else if (ReferencePicture *shown = picture())
        shown->showFrame(frame, std::int64_t(index_) + 1, std::int64_t(count));
}
