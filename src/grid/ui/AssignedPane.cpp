/*
 * Shows one assigned slot: a content widget filling the pane, with border, frame stepper and
 * assign button stacked above it. refresh() reads the port, lets AssignedPaneState decide, and
 * exchanges the content only when its key has changed; frame, flip and controls are updated in
 * place. Clicks, steps and series choices go to the port, and their effect shows at the next
 * refresh(), which this code itself calls only on construction. The series popover reads its lists
 * once, when it is opened.
 */
#include "grid/ui/AssignedPane.h"

#include "viewport/ui/SnapshotAnchor.h"
#include "pane/ui/PaneBorderOverlay.h"
#include "platform/PlatformText.h"
#include "platform/ui/PopoverFrame.h"
#include "platform/ui/SymbolImage.h"
#include "viewport/ui/BitmapImage.h"
#include "preferences/ui/WorkstationStyle.h"
#include "volume/Volume.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The assign button's distance from the bottom edge, and the base of its distance from the
// trailing edge.
constexpr int controlMargin = 6;


QToolButton *chevron(const char *symbol, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIconSize(QSize(10, 10));
    const QColor tint = button->palette().color(QPalette::ButtonText);
    QIcon icon(QPixmap::fromImage(SymbolImage::image(QString::fromLatin1(symbol), QSizeF(10, 10), tint, 2.0)));
    button->setIcon(icon);
    return button;
}

} // namespace

CaptureView::CaptureView(QWidget *parent) : QWidget(parent)
{
    // Qt then skips clearing the background, so paintEvent() has to cover the whole widget, even
    // without an image.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CaptureView::setImage(const QImage &image, Vec2 flip)
{
    image_ = image;
    flip_ = flip;
    update();
}

void CaptureView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (image_.isNull())
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The largest size with the image's proportions that fits: 200 x 100 in a 400 x 400 view
    // becomes 400 x 200, with black bands of 100 above and below.
    const QSizeF fitted = QSizeF(image_.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    // Mirrored about the centre by the pane's flip factors (−1 mirrors).
    painter.translate(width() / 2.0, height() / 2.0);
    // Only the sign counts, so the factors cannot change the size. With the origin at the centre,
    // a mirrored image stays in the same place.
    painter.scale(flip_.x < 0 ? -1 : 1, flip_.y < 0 ? -1 : 1);
    painter.drawImage(QRectF(QPointF(-fitted.width() / 2, -fitted.height() / 2), fitted), image_);
}

void CaptureView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        Q_EMIT clicked();
}

// Qt delivers the second press of a double click here, so clicked() is emitted once, for the first
// press, and the slot is made active before it is maximised.
void CaptureView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        Q_EMIT doubleClicked();
}

AssignButton::AssignButton(QWidget *parent) : QAbstractButton(parent)
{
    setFixedSize(plate);
    setCursor(Qt::ArrowCursor);
}

void AssignButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 4, 4);
    painter.fillPath(path, QColor::fromRgbF(0, 0, 0, 0.75f));
    const qreal ratio = devicePixelRatioF();
    // The accent colour is read at each painting, so a new one appears with the next repaint. The
    // target rectangle below keeps the symbol at 13 x 13 logical pixels whatever ratio it was
    // rendered for.
    const QImage symbol = SymbolImage::image(QStringLiteral("square.stack.3d.up"), QSizeF(13, 13),
                                             currentAccentColor(), ratio);
    if (!symbol.isNull())
        painter.drawImage(QRectF(QPointF((width() - 13) / 2.0, (height() - 13) / 2.0), QSizeF(13, 13)), symbol);
}

SeriesPopover::SeriesPopover(PaneGridPort &port, int slot, int number, QWidget *parent)
    : QFrame(parent, Qt::Popup), port_(&port), slot_(slot)
{
    // Closing deletes the popover, so after close() the methods below must not touch its members.
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    const std::vector<std::shared_ptr<Volume>> volumes = port.volumes();
    const std::vector<ReferenceSeries> references = port.references();
    setFixedSize(AssignedPaneState::popoverWidth, AssignedPaneState::popoverHeight(volumes.size() + references.size()));

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *column = new QWidget;
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(6);
    auto *heading = new QLabel(AssignedPaneState::heading(number));
    heading->setFont(workstationFont(workstationHeadline));
    layout->addWidget(heading);
    for (const auto &volume : volumes) {
        if (!volume)
            continue;
        auto *button = new QPushButton(buttonText(AssignedPaneState::volumeTitle(*volume)));
        button->setFlat(true);
        // The mark by which choices() finds the series buttons.
        button->setProperty("seriesChoice", true);
        // The lambda holds its own shared pointer, which keeps the volume alive while the popover
        // is open, even if the workspace lets go of it.
        connect(button, &QPushButton::clicked, this, [this, volume] { chooseVolume(volume); });
        layout->addWidget(button, 0, Qt::AlignLeft);
    }
    for (const ReferenceSeries &series : references) {
        auto *button = new QPushButton(buttonText(series.name));
        button->setFlat(true);
        button->setProperty("seriesChoice", true);
        // Captured by value: the list it comes from is local and ends with this constructor.
        connect(button, &QPushButton::clicked, this, [this, series] { chooseReference(series); });
        layout->addWidget(button, 0, Qt::AlignLeft);
    }
    if (volumes.empty() && references.empty()) {
        auto *empty = new QLabel(AssignedPaneState::emptyText());
        empty->setTextFormat(Qt::PlainText);
        empty->setWordWrap(true);
        layout->addWidget(empty);
    }
    // Takes up the spare height, so a short list stays at the top.
    layout->addStretch(1);
    scroll->setWidget(column);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
}

std::vector<QAbstractButton *> SeriesPopover::choices() const
{
    std::vector<QAbstractButton *> result;
    for (QPushButton *button : findChildren<QPushButton *>())
        if (button->property("seriesChoice").toBool())
            result.push_back(button);
    return result;
}

void SeriesPopover::chooseVolume(const std::shared_ptr<Volume> &volume)
{
    if (port_) {
        const GridState state = port_->gridState();
        std::optional<Pane> pane;
        // A slot beyond the layout has no pane of its own, and the series is then placed without
        // one.
        if (slot_ >= 0 && std::size_t(slot_) < state.layoutPanes.size())
            pane = state.layoutPanes[std::size_t(slot_)];
        port_->placeSeries(BrowserSeries{state.browserSession, BrowserSeries::Volume{volume->id}, false}, slot_, pane);
    }
    close();
}

void SeriesPopover::chooseReference(const ReferenceSeries &series)
{
    if (port_)
        port_->showReferenceSeries(slot_, series, 0);
    close();
}

// The chevrons take stepper_ as their parent, and members are initialised in the order of their
// declaration, so stepper_ has to be declared before them.
AssignedPane::AssignedPane(PaneGridPort &port, int slot, GridViewFactories factories, std::optional<int> badgeRow,
                           QWidget *parent)
    : QWidget(parent), port_(&port), slot_(slot), badgeRow_(badgeRow), factories_(std::move(factories)),
      // A 1-point accent line along the inside of the pane.
      border_(new PaneBorderOverlay(PaneBorderOverlay::Line::solid, PaneBorderOverlay::Stroke{std::nullopt, 1}, this)),
      stepper_(new QWidget(this)), previous_(chevron("chevron.left", stepper_)),
      next_(chevron("chevron.right", stepper_)), assign_(new AssignButton(this))
{
    auto *row = new QHBoxLayout(stepper_);
    row->setContentsMargins(3, 3, 3, 3);
    row->setSpacing(2);
    row->addWidget(previous_);
    row->addWidget(next_);
    // The target is worked out from state_ at the click, so it follows the last refresh(); the
    // buttons are disabled at either end of the series.
    connect(previous_, &QToolButton::clicked, this, [this] { step(state_.frame - 1); });
    connect(next_, &QToolButton::clicked, this, [this] { step(state_.frame + 1); });
    // Key images of the pane leave out its buttons and border.
    for (QWidget *chrome : std::initializer_list<QWidget *>{border_, stepper_, assign_})
        SnapshotAnchor::markAsChrome(chrome);
    assign_->setAccessibleName(QStringLiteral("Assign series to pane %1").arg(number_));
    connect(assign_, &QAbstractButton::clicked, this, &AssignedPane::toggleAssigning);
    refresh(number_);
}

void AssignedPane::step(int frame)
{
    if (!port_)
        return;
    // Stepping also makes this slot the active one. The frame arrived by value, so a refresh() set
    // off by the activation cannot shift the target.
    port_->setActiveAssignment(slot_);
    port_->setReferenceFrame(slot_, frame);
}

void AssignedPane::toggleAssigning()
{
    if (!port_)
        return;
    // The slot becomes active whether the click opens the popover or closes it.
    port_->setActiveAssignment(slot_);
    if (popover_) {
        popover_->close();
        return;
    }
    // As a child of this pane the popover is deleted with it. It is placed before it is shown, so
    // it does not appear elsewhere first.
    popover_ = new SeriesPopover(*port_, slot_, number_, this);
    PopoverFrame::place(*popover_, *assign_, PopoverPlacement::Edge::top);
    popover_->show();
}

// Brings the pane in line with the port. The number is kept for the popover's heading and the
// button's accessible name. A slot without its own workspace yields no view, which leads to
// viewport content with the fused pane.
void AssignedPane::refresh(int number)
{
    if (!port_)
        return;
    number_ = number;
    const GridState grid = port_->gridState();
    const std::optional<AssignedSlotView> view = port_->assignedSlot(slot_);
    const bool textVisible = port_->textVisible();
    // False when no assignment is active, since an empty optional equals no slot.
    const bool active = grid.activeAssignment == slot_;
    const bool rearranging = grid.canRearrangePanes();
    const std::optional<ReferenceSeries> series = view ? view->referenceSeries : std::nullopt;
    state_ = AssignedPaneState::of(series, view ? view->referenceFrame : 0, textVisible, active, rearranging);

    // Holds what calls for a new widget: another workspace, kind of content, series or focused
    // pane. Frame and flip are left out, so stepping through captures of one series keeps the same
    // view.
    ContentKey key;
    key.workspace = view ? view->workspace : nullptr;
    key.content = state_.content;
    key.seriesID = series ? series->id : QString();
    key.pane = view ? view->focusedPane : Pane::fused;
    // The selection and the swap handle are given to the pane in place: the
    // press that makes this slot the active one must keep its gesture.
    const PaneRequest request{slot_, key.pane, true, active, rearranging, badgeRow_};
    // Restyles only a pane that stays. When the key has changed, the factory below receives the
    // same request for the new one.
    if (contentKey_ == key && state_.content == AssignedPaneState::Content::viewport && content_ &&
        factories_.restylePane)
        factories_.restylePane(content_, request);
    if (contentKey_ != key) {
        // Stored before the content is built, so a refresh() reached from a factory would find the
        // key current and not build again.
        contentKey_ = key;
        QWidget *content = nullptr;
        if (state_.content == AssignedPaneState::Content::viewport) {
            content = factories_.pane ? factories_.pane(request) : placeholderPane();
        } else if (state_.content == AssignedPaneState::Content::planar && factories_.planar) {
            // The series is set here, because planar content is decided only for a series with
            // frames.
            content = factories_.planar(slot_, *series);
        } else {
            // Also used for a planar frame when there is no planar factory; the frame's image is
            // shown instead.
            auto *capture = new CaptureView;
            connect(capture, &CaptureView::clicked, this, [this] {
                if (port_)
                    port_->setActiveAssignment(slot_);
            });
            connect(capture, &CaptureView::doubleClicked, this, [this] {
                if (port_)
                    port_->toggleMaximized(slot_);
            });
            content = capture;
        }
        replaceContent(content);
    }
    // Done at each refresh(), because the key does not tell of a new frame or flip. The frame was
    // clamped to the series, and the series came from view, so both can be used here.
    if (auto *capture = qobject_cast<CaptureView *>(content_.data()); capture && series)
        capture->setImage(BitmapImage::copy(series->frames[std::size_t(state_.frame)].image), view->flip);

    border_->setVisible(state_.selectionBorder);
    stepper_->setVisible(state_.frameStepper);
    previous_->setEnabled(state_.previousEnabled);
    next_->setEnabled(state_.nextEnabled);
    assign_->setVisible(state_.assignButton);
    assign_->setAccessibleName(QStringLiteral("Assign series to pane %1").arg(number_));
    // The popover is anchored to the assign button and goes when the button is hidden.
    if (!state_.assignButton && popover_)
        popover_->close();
    place();
}

void AssignedPane::replaceContent(QWidget *content)
{
    // The old content is deleted at once, not when control returns to the event loop. A press that
    // only activates the slot leaves the key alone, so the widget handling that press survives it.
    delete content_;
    content_ = content;
    if (content_) {
        // At its place before it is shown, as in the grid's cells: a pane
        // drawn with OpenGL draws a whole frame for every size it is shown at.
        content_->setParent(this);
        content_->setGeometry(rect());
        // Puts new content beneath the border, stepper and assign button, which are older children
        // of the same parent.
        content_->lower();
        content_->show();
    }
}

// Sets the stacking as well as the geometry: the border lies over the content, and the stepper and
// assign button over the border.
void AssignedPane::place()
{
    if (content_)
        content_->setGeometry(rect());
    border_->setGeometry(rect());
    border_->raise();
    const QSize stepperSize = stepper_->sizeHint();
    stepper_->setGeometry((width() - stepperSize.width()) / 2, height() - stepperSize.height(), stepperSize.width(),
                          stepperSize.height());
    stepper_->raise();
    // The button ends 6 + 40 = 46 pixels from the right edge, or 6 + 68 = 74 when panes can be
    // rearranged and the swap handle needs its place.
    const int trailing = controlMargin + state_.assignTrailingPadding;
    assign_->move(width() - trailing - AssignButton::plate.width(),
                  height() - controlMargin - AssignButton::plate.height());
    assign_->raise();
}

void AssignedPane::resizeEvent(QResizeEvent *)
{
    place();
}
