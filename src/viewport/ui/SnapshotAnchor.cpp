/*
 * Finds the marker widget of an image pane and turns what its window draws beneath it into an
 * image. The constructor ties the marker to its parent's size through an event filter, and find
 * walks a widget tree for the marker of a given workspace and pane. captureImage then checks the
 * window, hides the marked chrome for the length of one grab, confirms that nothing moved and
 * crops the result. Failures leave as ImportError, after the chrome is back.
 */
#include "viewport/ui/SnapshotAnchor.h"

#include "base/ImportError.h"
#include "viewport/SnapshotCrop.h"
#include "workspace/Workspace.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QPixmap>
#include <QWindow>

#include <vector>

namespace {

const QString noLongerVisible = QStringLiteral("The selected viewport is no longer visible.");
const QString windowUnavailable = QStringLiteral("The workstation window is unavailable for capture.");
const QString layoutChanged = QStringLiteral("The layout changed while capturing. Take the snapshot again.");
const QString cannotCrop = QStringLiteral("Cannot crop the selected viewport.");

// Anchors are announced without a role, so assistive technology passes them by.
QAccessibleInterface *anchorAccessibility(const QString &, QObject *object)
{
    if (auto *anchor = qobject_cast<SnapshotAnchor *>(object))
        return new QAccessibleWidget(anchor, QAccessible::NoRole);
    // Null tells Qt that this factory does not handle the object, so the usual interfaces still
    // serve other widgets.
    return nullptr;
}

QRectF rectInWindow(const QWidget &anchor, const QWidget &window)
{
    return QRectF(QPointF(anchor.mapTo(&window, QPoint(0, 0))), QSizeF(anchor.size()));
}

constexpr const char *chromeProperty = "tarnwellSnapshotChrome";

// The chrome shown over the rectangle, hidden until the value goes. Hiding
// posts layout requests but moves nothing before the event loop runs, and the
// chrome is shown again before it does.
class ChromeHidden
{
public:
    ChromeHidden(QWidget &window, const QRectF &rect)
    {
        // Taking just the visible widgets matters at the end: chrome that was hidden beforehand is
        // not in the list and so is not shown by mistake.
        for (QWidget *widget : window.findChildren<QWidget *>())
            if (SnapshotAnchor::isChrome(widget) && widget->isVisible()
                && rectInWindow(*widget, window).intersects(rect))
                hidden_.push_back(widget);
        for (const QPointer<QWidget> &widget : hidden_)
            widget->hide();
    }
    ~ChromeHidden()
    {
        // The pointers are guarded because a widget may be destroyed while the window is drawn.
        for (const QPointer<QWidget> &widget : hidden_)
            if (widget)
                widget->show();
    }
    ChromeHidden(const ChromeHidden &) = delete;
    ChromeHidden &operator=(const ChromeHidden &) = delete;

private:
    std::vector<QPointer<QWidget>> hidden_;
};

} // namespace

SnapshotAnchor::SnapshotAnchor(Workspace *workspace, std::optional<Pane> pane, QWidget *parent)
    : QWidget(parent), workspace_(workspace), alive_(workspace), pane_(pane)
{
    // A function-local static installs the factory once, however many anchors are made.
    static const bool accessibilityInstalled = [] {
        QAccessible::installFactory(anchorAccessibility);
        return true;
    }();
    Q_UNUSED(accessibilityInstalled);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    if (parent) {
        setGeometry(parent->rect());
        parent->installEventFilter(this);
    }
}

std::optional<Pane> SnapshotAnchor::pane() const
{
    if (!workspace())
        return std::nullopt;
    // Without a fixed pane the answer is looked up at each call, so the anchor follows the focus
    // without being told of it.
    return pane_ ? *pane_ : workspace_->focusedPane();
}

bool SnapshotAnchor::eventFilter(QObject *watched, QEvent *event)
{
    // The parent has its new size by the time it receives the resize event, so its rectangle can
    // be copied here. The event itself goes on to the parent.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void SnapshotAnchor::markAsChrome(QWidget *widget, bool chrome)
{
    if (widget)
        widget->setProperty(chromeProperty, chrome);
}

bool SnapshotAnchor::isChrome(const QWidget *widget)
{
    return widget && widget->property(chromeProperty).toBool();
}

SnapshotAnchor *SnapshotAnchor::find(QWidget *root, const Workspace *workspace, Pane pane)
{
    if (!root || !workspace || root->isHidden())
        return nullptr;
    if (auto *anchor = qobject_cast<SnapshotAnchor *>(root))
        if (anchor->workspace() == workspace && anchor->pane() == pane && !anchor->visibleRegion().isEmpty())
            return anchor;
    for (QObject *child : root->children())
        if (auto *widget = qobject_cast<QWidget *>(child))
            if (SnapshotAnchor *found = find(widget, workspace, pane))
                return found;
    return nullptr;
}

QImage SnapshotAnchor::captureImage(SnapshotAnchor *anchor)
{
    // An anchor that is its own window has no pane around it to capture.
    if (!anchor || !anchor->isVisible() || anchor->window() == anchor)
        throw ImportError(noLongerVisible);
    QWidget *window = anchor->window();
    const QWindow *handle = window->windowHandle();
    if (!handle || !handle->isExposed() || window->isMinimized())
        throw ImportError(windowUnavailable);

    const QRectF rect = rectInWindow(*anchor, *window);
    const QSize size = window->size();
    QPixmap pixmap;
    {
        // The scope ends before the checks below, so the chrome is shown again whether or not they
        // throw.
        const ChromeHidden chrome(*window, rect);
        pixmap = window->grab();
    }
    // The grab draws at once, yet the widgets it paints may lay themselves
    // out anew: the image stands only for the layout it was asked for.
    const QPointer<SnapshotAnchor> still(anchor);
    if (!still || anchor->window() != window || rectInWindow(*anchor, *window) != rect || window->size() != size)
        throw ImportError(layoutChanged);

    const QImage image = pixmap.toImage();
    // The rectangle is in widget points and the image in device pixels: at a ratio of 2, an anchor
    // of 300 by 200 points stands for about 600 by 400 pixels.
    const std::optional<QRect> crop = snapshotCrop(rect, pixmap.devicePixelRatio(), image.size());
    if (image.isNull() || !crop)
        throw ImportError(cannotCrop);
    QImage cropped = image.copy(*crop);
    // With the ratio back at 1, users of the image see its full pixel size and do not scale it
    // down.
    cropped.setDevicePixelRatio(1);
    return cropped;
}
