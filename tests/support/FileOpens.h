#pragma once

// How often each file of one folder is opened, as the kernel saw it. A parse
// of a file starts with an open of its own, and so does the later read of
// pixel bytes that the reader deferred. Only the folder's own files count
// (not the folder, not its subfolders' entries).

#include <QString>
#include <QStringList>

#include <map>
#include <vector>

#include <sys/inotify.h>
#include <unistd.h>

class FileOpens
{
public:
    explicit FileOpens(const QString &folder)
        : descriptor_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (descriptor_ >= 0)
            // Closes are watched too, though not counted: the kernel merges
            // an event into an identical one still unread before it, and two
            // opens of one file always have its close between them.
            watching_ = ::inotify_add_watch(descriptor_, folder.toLocal8Bit().constData(),
                                            IN_OPEN | IN_CLOSE_NOWRITE) >= 0;
    }
    FileOpens(const FileOpens &) = delete;
    FileOpens &operator=(const FileOpens &) = delete;
    ~FileOpens()
    {
        if (descriptor_ >= 0)
            ::close(descriptor_);
    }

    bool watching() const { return watching_; }

    // File name → the opens seen since the watch began.
    const std::map<QString, int> &counts()
    {
        drain();
        return counts_;
    }

    // The counts of names each opened `times` times, to compare counts() with.
    static std::map<QString, int> each(const QStringList &names, int times)
    {
        std::map<QString, int> counts;
        for (const QString &name : names)
            counts[name] = times;
        return counts;
    }

private:
    void drain()
    {
        std::vector<char> buffer(64 * 1024);
        for (;;) {
            const ssize_t got = ::read(descriptor_, buffer.data(), buffer.size());
            if (got <= 0)
                return;
            for (ssize_t at = 0; at < got;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer.data() + at);
                if ((event->mask & IN_OPEN) && !(event->mask & IN_ISDIR) && event->len > 0)
                    ++counts_[QString::fromLocal8Bit(event->name)];
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
    }

    int descriptor_ = -1;
    bool watching_ = false;
    std::map<QString, int> counts_;
};
