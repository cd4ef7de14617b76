/*
 * Keeps a window's geometry in the user defaults as the byte array Qt's saveGeometry makes.
 * restore() reads it once, while the keeper that remember() attaches writes it again as events
 * reach the window. Both must be given the same key.
 */
#include "platform/ui/WindowFrameMemory.h"

#include "platform/UserDefaults.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace {

// An event filter owned by its window, so it goes when the window does. It only observes: the
// events still reach the window.
class WindowFrameKeeper final : public QObject
{
public:
    WindowFrameKeeper(QWidget &window, UserDefaults &defaults, QString key)
        : QObject(&window), window_(window), defaults_(defaults), key_(std::move(key))
    {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        // Before the window hides, while its frame is still the shown one.
        case QEvent::Close:
            store();
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void store()
    {
        // A hidden window stores nothing, so placing it before its first show does not overwrite
        // the saved frame.
        if (window_.isVisible() && !window_.isMinimized())
            defaults_.setData(key_, window_.saveGeometry());
    }

    QWidget &window_;
    UserDefaults &defaults_;
    QString key_;
};

} // namespace

namespace WindowFrameMemory {

void restore(QWidget &window, const UserDefaults &defaults, const QString &key, QSize defaultSize)
{
    const std::optional<QByteArray> saved = defaults.data(key);
    if (saved && window.restoreGeometry(*saved))
        return;
    // Used when nothing is saved or Qt rejects the bytes; without a screen the window stays at the
    // origin.
    QRect client(QPoint(0, 0), defaultSize);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        client.moveCenter(screen->availableGeometry().center());
    window.setGeometry(client);
}

void remember(QWidget &window, UserDefaults &defaults, const QString &key)
{
    new WindowFrameKeeper(window, defaults, key);
}

} // namespace WindowFrameMemory
