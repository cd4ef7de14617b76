#pragma once

// A real full disk for a test: a small tmpfs mounted on a folder of the
// test's own and filled to the last block, unmounted when it goes. Mounting
// needs the privilege to mount (the tests run as root); where it is missing
// the test skips this case and relies on the injected failure instead.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cerrno>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace dicomtest {

class FullFileSystem
{
public:
    // Mounts 256 kB on folder (made if missing); mounted() tells whether it worked.
    explicit FullFileSystem(QString folder) : folder_(std::move(folder))
    {
        QDir().mkpath(folder_);
        mounted_ = ::mount("tmpfs", QFile::encodeName(folder_).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                           "size=256k,mode=0700") == 0;
    }
    ~FullFileSystem()
    {
        if (mounted_)
            ::umount2(QFile::encodeName(folder_).constData(), MNT_DETACH);
    }
    FullFileSystem(const FullFileSystem &) = delete;
    FullFileSystem &operator=(const FullFileSystem &) = delete;

    bool mounted() const { return mounted_; }
    const QString &folder() const { return folder_; }

    // Takes every block that is left with one filler file; true when the
    // file system then refuses even one more byte.
    bool fill() const
    {
        const QByteArray path = QFile::encodeName(folder_ + QStringLiteral("/.filler"));
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const QByteArray block(4096, 'x');
        while (::write(fd, block.constData(), std::size_t(block.size())) > 0) {
        }
        while (::write(fd, block.constData(), 1) > 0) {
        }
        const bool full = errno == ENOSPC;
        ::close(fd);
        return full;
    }

private:
    QString folder_;
    bool mounted_ = false;
};

} // namespace dicomtest
