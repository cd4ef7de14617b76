#pragma once

// Watches the mount table of this process's mount namespace. The kernel marks
// /proc/self/mountinfo with an exceptional condition on every mount and
// unmount; each time, the mounted volumes are listed again and the roots
// that came or went are announced. Main thread.

#include <QObject>
#include <QSet>
#include <QString>

#include <functional>

class QSocketNotifier;

class MountWatcher final : public QObject
{
    Q_OBJECT

public:
    // Lists the mount roots to compare; the mounted volumes by default.
    using Listing = std::function<QSet<QString>()>;

    explicit MountWatcher(Listing listing, QObject *parent = nullptr,
                          const QString &mountTable = QStringLiteral("/proc/self/mountinfo"));
    ~MountWatcher() override;

    // Whether the table could be opened; without it nothing is announced.
    bool watching() const { return fd_ >= 0; }
    // Lists again and announces the difference (also what a change of the
    // table runs).
    void refresh();

Q_SIGNALS:
    void mounted(const QString &root);
    void unmounted(const QString &root);

private:
    void drain();

    Listing listing_;
    int fd_ = -1;
    QSocketNotifier *notifier_ = nullptr;
    QSet<QString> roots_;
};
