#include "platform/ui/SheetFocus.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace {

bool isSheet(const QWidget &widget)
{
    return widget.isWindow() && widget.windowModality() == Qt::WindowModal && widget.parentWidget();
}

// The visible sheet whose parent is the window, if any; the last one shown
// wins when there are several.
QWidget *sheetOver(QWidget *window)
{
    QWidget *found = nullptr;
    for (QWidget *candidate : QApplication::topLevelWidgets())
        if (candidate != window && candidate->isVisible() && isSheet(*candidate) &&
            candidate->parentWidget()->window() == window)
            found = candidate;
    return found;
}

QWidget *widgetOf(QWindow *window)
{
    for (QWidget *candidate : QApplication::topLevelWidgets())
        if (candidate->windowHandle() == window)
            return candidate;
    return nullptr;
}

void bringSheetForward(QWindow *focused)
{
    QWidget *window = focused ? widgetOf(focused) : nullptr;
    QWidget *sheet = window ? SheetFocus::frontSheet(window) : nullptr;
    if (!sheet)
        return;
    sheet->raise();
    sheet->activateWindow();
}

// Hands the focus of a sheet that closes to the window it covered, once the
// sheet has let go of its modality and unless something took the focus
// meanwhile. Qt drops the focus of a closed window without a word.
class SheetCloser final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Hide || !watched->isWidgetType())
            return false;
        auto *sheet = static_cast<QWidget *>(watched);
        // By its hide event the sheet is no longer the active window, but its
        // window still has the focus when it had it.
        const bool focused = QApplication::activeWindow() == sheet ||
                             (sheet->windowHandle() && QGuiApplication::focusWindow() == sheet->windowHandle());
        if (!isSheet(*sheet) || !focused)
            return false;
        const QPointer<QWidget> under = sheet->parentWidget()->window();
        QTimer::singleShot(0, under, [under] {
            if (under && under->isVisible() && !QApplication::activeWindow())
                under->activateWindow();
        });
        return false;
    }
};

} // namespace

QWidget *SheetFocus::frontSheet(QWidget *window)
{
    // A sheet's own sheet, and so on: parents form no cycle.
    QWidget *front = nullptr;
    for (QWidget *over = sheetOver(window); over; over = sheetOver(over))
        front = over;
    return front;
}

void SheetFocus::install()
{
    static QPointer<QObject> installed;
    auto *application = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!application || installed == application)
        return;
    installed = application;
    QObject::connect(application, &QGuiApplication::focusWindowChanged, application, &bringSheetForward);
    application->installEventFilter(new SheetCloser(application));
}
