#pragma once

// A folder on a file system of its own, so small that a test fills it: a
// tmpfs mounted there where the test may mount (the tests run as root). Where
// it may not, the test's writes while it fills are held below a file size
// limit instead, which a large file passes over just as a full disk stops it
// (the write fails with EFBIG rather than ENOSPC).

#include <QDir>
#include <QFile>
#include <QString>

#include <csignal>
#include <cstddef>

#include <sys/mount.h>
#include <sys/resource.h>

namespace dicomtest {

class SmallFileSystem
{
public:
    SmallFileSystem(const QString &folder, std::size_t megabytes) : folder_(folder)
    {
        QDir().mkpath(folder);
        const QByteArray options = "size=" + QByteArray::number(qulonglong(megabytes)) + "m,mode=0700";
        mounted_ = ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, options.constData()) == 0;
    }
    ~SmallFileSystem()
    {
        if (mounted_)
            ::umount2(QFile::encodeName(folder_).constData(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem &) = delete;
    SmallFileSystem &operator=(const SmallFileSystem &) = delete;

    bool mounted() const { return mounted_; }

    // Runs the work that fills it; without the mount no file may grow past
    // limit bytes meanwhile.
    template <typename Work>
    void filling(std::size_t limit, Work work) const
    {
        if (mounted_) {
            work();
            return;
        }
        const auto handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit previous{};
        ::getrlimit(RLIMIT_FSIZE, &previous);
        rlimit limited = previous;
        limited.rlim_cur = rlim_t(limit);
        ::setrlimit(RLIMIT_FSIZE, &limited);
        work();
        ::setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, handler);
    }

private:
    QString folder_;
    bool mounted_ = false;
};

} // namespace dicomtest
