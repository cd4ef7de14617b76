/*
 * Shows a file in the desktop's file manager over the session bus, with opening its folder as the
 * fallback. Both reveal forms check the path and the bus, send ShowItems without waiting and treat
 * the reply in a watcher's handler on a later turn of the event loop. The plain form answers as
 * soon as the call is sent, while the watched form reports through done. Folders go to
 * DesktopOpener::standard().
 */
#include "platform/ui/FileManagerOpener.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QUrl>

bool FileManagerOpener::openFolder(const QString &path)
{
    return DesktopOpener::standard().openFolder(path);
}

bool FileManagerOpener::reveal(const QString &file)
{
    const QFileInfo info(file);
    // exists() follows links, so a link whose target is gone is refused as well.
    if (!info.isAbsolute() || !info.exists())
        return false;
    const QString folder = info.absolutePath();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return openFolder(folder);
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(info.absoluteFilePath()).toString(QUrl::FullyEncoded)} << QString();
    // The handler deletes the watcher; the application object as parent covers a reply that never
    // comes before the program ends.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), QCoreApplication::instance());
    // The fallback is called through this, so the opener must still exist when the reply arrives.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [this, watcher, folder] {
        watcher->deleteLater();
        if (watcher->isError())
            openFolder(folder);
    });
    // True says only that the call was sent; a later error opens the folder but cannot change this
    // answer.
    return true;
}

void FileManagerOpener::openFolderWatched(const QString &path, std::function<void(bool shown)> done)
{
    DesktopOpener::standard().openFolderWatched(path, std::move(done));
}

void FileManagerOpener::revealWatched(const QString &file, std::function<void(bool shown)> done)
{
    const QFileInfo info(file);
    if (!info.isAbsolute() || !info.exists()) {
        // Called before revealWatched() returns, so the caller must be ready for an answer at
        // once.
        done(false);
        return;
    }
    const QString folder = info.absolutePath();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolderWatched(folder, std::move(done));
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(info.absoluteFilePath()).toString(QUrl::FullyEncoded)} << QString();
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), QCoreApplication::instance());
    // The lambda is mutable so that done can be moved on to the fallback. One reply takes one
    // branch, so done is either handed on or called, not both.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [this, watcher, folder, done = std::move(done)]() mutable {
                         watcher->deleteLater();
                         if (watcher->isError())
                             openFolderWatched(folder, std::move(done));
                         else
                             done(true);
                     });
}
