#include "dicom/FileBytes.h"

#include "base/ImportError.h"
#include "platform/FileDescriptor.h"
#include "platform/FileSystem.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <vector>

namespace {

[[noreturn]] void cannotRead()
{
    throw ImportError(QStringLiteral("Cannot read file"));
}

// A mapped file whose pages vanish under us (a network share that drops, a
// file truncated by another program) raises SIGBUS on access. Map only on file
// systems that live on this machine; read everything else.
bool isLocalFileSystem(int fd)
{
    struct statfs info {};
    if (::fstatfs(fd, &info) != 0)
        return false;
    switch (static_cast<unsigned long>(info.f_type)) {
    case EXT4_SUPER_MAGIC: // also ext2 and ext3
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case 0x2FC12FC1: // zfs
    case 0x5346544E: // ntfs3
    case 0x4D44: // vfat
    case 0x2011BAB0: // exfat
        return true;
    default:
        return false;
    }
}

SharedBytes readAll(int fd, std::size_t sizeHint)
{
    std::vector<std::uint8_t> bytes;
    bytes.reserve(sizeHint);
    std::uint8_t buffer[1 << 16];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count == 0)
            break;
        if (count < 0) {
            if (errno == EINTR)
                continue;
            cannotRead();
        }
        bytes.insert(bytes.end(), buffer, buffer + count);
    }
    return SharedBytes::adopt(std::move(bytes));
}

} // namespace

SharedBytes readFileBytes(const QString &path)
{
    const QByteArray encoded = FileSystem::encodedPath(path);
    if (encoded.isEmpty())
        cannotRead();
    FileDescriptor file(::open(encoded.constData(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0)
        cannotRead();
    struct stat status {};
    if (::fstat(file.get(), &status) != 0 || S_ISDIR(status.st_mode))
        cannotRead();

    const bool regular = S_ISREG(status.st_mode);
    const auto size = static_cast<std::size_t>(regular && status.st_size > 0 ? status.st_size : 0);
    if (!regular || size == 0 || !isLocalFileSystem(file.get()))
        return readAll(file.get(), size);

    void *mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file.get(), 0);
    if (mapped == MAP_FAILED)
        return readAll(file.get(), size);
    std::shared_ptr<const void> owner(mapped, [size](const void *address) {
        ::munmap(const_cast<void *>(address), size);
    });
    return SharedBytes(std::move(owner), static_cast<const std::uint8_t *>(mapped), size);
}
