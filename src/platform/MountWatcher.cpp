/*
 * Keeps the last known set of mount roots and compares it with a fresh listing when the mount
 * table changes. The table's text is read only to rearm the notification; the roots come from the
 * listing function. Without an open table, refresh can still be called by hand.
 */
#include "platform/MountWatcher.h"

#include "platform/FileSystem.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

MountWatcher::MountWatcher(Listing listing, QObject *parent, const QString &mountTable)
    : QObject(parent), listing_(std::move(listing))
{
    fd_ = ::open(FileSystem::encodedPath(mountTable).constData(), O_RDONLY | O_CLOEXEC);
    if (fd_ >= 0) {
        // The kernel reports a change once the table was read: it is read to
        // its end now and after every change.
        drain();
        notifier_ = new QSocketNotifier(qintptr(fd_), QSocketNotifier::Exception, this);
        connect(notifier_, &QSocketNotifier::activated, this, [this] {
            drain();
            refresh();
        });
    }
    // Listed after the notifier is set up; roots present now are the baseline and are not
    // announced.
    roots_ = listing_ ? listing_() : QSet<QString>();
}

MountWatcher::~MountWatcher()
{
    // The notifier must go before the descriptor it watches is closed.
    delete notifier_;
    if (fd_ >= 0)
        ::close(fd_);
}

void MountWatcher::drain()
{
    if (::lseek(fd_, 0, SEEK_SET) < 0)
        return;
    std::array<char, 8192> buffer{};
    for (;;) {
        const ssize_t count = ::read(fd_, buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return;
    }
}

void MountWatcher::refresh()
{
    const QSet<QString> now = listing_ ? listing_() : QSet<QString>();
    const QSet<QString> before = roots_;
    // Stored before the signals, so a slot that calls refresh compares with the new set.
    roots_ = now;
    for (const QString &root : before)
        if (!now.contains(root))
            Q_EMIT unmounted(root);
    for (const QString &root : now)
        if (!before.contains(root))
            Q_EMIT mounted(root);
}
