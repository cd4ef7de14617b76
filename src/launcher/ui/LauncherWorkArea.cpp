/*
 * Places the worklist, the preview and what separates them, with PreviewSplit deciding the
 * arrangement and the sizes. A drag or arrow key on the divider asks the work area for the shown
 * width and the room, computes a new width and stores it in the state. The divider never moves
 * itself: the state's previewWidthChanged signal leads to relayout(), as do a resize and a new
 * minimum table width.
 */
#include "launcher/ui/LauncherWorkArea.h"

#include "launcher/LauncherListing.h"
#include "launcher/LauncherState.h"
#include "launcher/SeriesPreviewState.h"
#include "launcher/ui/TableDividers.h"

#include <QFrame>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

PreviewDivider::PreviewDivider(QWidget *parent) : QWidget(parent)
{
    setCursor(Qt::SplitHCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Series Preview divider"));
    setFixedWidth(int(PreviewSplit::dividerWidth));
}

void PreviewDivider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // One pixel in the middle of the divider; the rest of its width is there to be grabbed.
    painter.fillRect(QRect(3, 0, 1, height()), launcherSeparatorColor(*this));
    if (hasFocus()) {
        QColor focus = palette().color(QPalette::Highlight);
        focus.setAlphaF(0.5f);
        painter.fillRect(rect(), focus);
    }
}

void PreviewDivider::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    // Global coordinates, because the divider moves under the pointer during a drag and local ones
    // would shift with it.
    pressX_ = event->globalPosition().x();
    dragging_ = true;
    split_.endDrag();
}

void PreviewDivider::mouseMoveEvent(QMouseEvent *event)
{
    if (!dragging_ || !geometry || !store)
        return;
    // `geometry` is the callback member, which hides QWidget::geometry(). The offset is measured
    // from the press, not from the last move, and is positive to the right.
    const auto [shown, room] = geometry();
    store(split_.drag(shown, event->globalPosition().x() - pressX_, room));
}

void PreviewDivider::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        dragging_ = false;
        split_.endDrag();
    }
}

void PreviewDivider::keyPressEvent(QKeyEvent *event)
{
    const int direction = event->key() == Qt::Key_Left ? 1 : event->key() == Qt::Key_Right ? -1 : 0;
    // Other keys, and the arrows while the callbacks are unset, go to the base class, which lets
    // the parent have them.
    if (direction == 0 || !geometry || !store)
        return QWidget::keyPressEvent(event);
    // Left moves the divider left: a wider preview.
    const auto [shown, room] = geometry();
    // A static step from the width now shown; the drag state in split_ is not touched.
    store(PreviewSplit::adjust(shown, direction, room));
}

LauncherWorkArea::LauncherWorkArea(SeriesPreviewState &state, QWidget *worklist, QWidget *preview, QWidget *parent)
    : QWidget(parent), state_(state), worklist_(worklist), preview_(preview)
{
    // Both widgets must be non-null; as children they are deleted with the work area.
    worklist_->setParent(this);
    preview_->setParent(this);
    divider_ = new PreviewDivider(this);
    line_ = new QFrame(this);
    line_->setFrameShape(QFrame::HLine);
    line_->setFrameShadow(QFrame::Plain);
    // The divider gets the width as laid out, not the stored one, so a gesture starts from what is
    // on screen.
    divider_->geometry = [this] {
        const PreviewSplit::Layout layout = currentLayout();
        return std::make_pair(layout.previewWidth, layout.room);
    };
    divider_->store = [this](double width) { state_.storePreviewWidth(width); };
    connect(&state_, &SeriesPreviewState::previewWidthChanged, this, &LauncherWorkArea::relayout);
    connect(&state_, &SeriesPreviewState::minimumTableWidthChanged, this, &LauncherWorkArea::relayout);
}

PreviewSplit::Layout LauncherWorkArea::currentLayout() const
{
    return PreviewSplit::layout(width(), height(), state_.launcher().listing().minimumStudyTableWidth,
                                state_.storedPreviewWidth());
}

void LauncherWorkArea::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void LauncherWorkArea::relayout()
{
    const PreviewSplit::Layout layout = currentLayout();
    // Widths are whole pixels: the preview's rounds down, so the table keeps its minimum.
    if (layout.sideBySide) {
        // In a width of 1000, a preview of 300.6 with a divider of 7 becomes 300, and the table
        // takes the remaining 693. The three parts fill the width without a gap.
        const int previewWidth = int(std::floor(layout.previewWidth));
        const int dividerWidth = int(PreviewSplit::dividerWidth);
        // In a very narrow area the table shrinks to zero and never gets a negative width.
        const int tableWidth = std::max(0, width() - previewWidth - dividerWidth);
        worklist_->setGeometry(0, 0, tableWidth, height());
        divider_->setGeometry(tableWidth, 0, dividerWidth, height());
        preview_->setGeometry(tableWidth + dividerWidth, 0, previewWidth, height());
        divider_->show();
        line_->hide();
    } else {
        const int previewHeight = int(std::floor(layout.previewHeight));
        // One pixel goes to the line: at height 600 a preview of 220.5 becomes 220, the table 379,
        // the line sits at 379 and the preview starts at 380.
        const int tableHeight = std::max(0, height() - previewHeight - 1);
        worklist_->setGeometry(0, 0, width(), tableHeight);
        line_->setGeometry(0, tableHeight, width(), 1);
        preview_->setGeometry(0, tableHeight + 1, width(), previewHeight);
        divider_->hide();
        line_->show();
    }
}
