/*
 * Opens a file, checks through its descriptor that it is a regular one, and reads it into a
 * malloc'd block that a SharedBytes then owns. readWhole() runs the full path: open(), a check of
 * the size at opening, readRest(), and a second check of what was really read. readRest() fills
 * its block through readAt() and reports failure in errno, while open() and readWhole() report
 * through error, where the negative notRegular and tooLarge stand beside errno values.
 */
#include "platform/RegularFile.h"

#include "platform/FileSystem.h"
#include "platform/HugePages.h"

#include <cerrno>
#include <algorithm>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

RegularFile RegularFile::open(const QString &path, Links links, int &error)
{
    RegularFile file;
    const QByteArray encoded = FileSystem::encodedPath(path);
    if (encoded.isEmpty()) {
        error = ENOENT;
        return file;
    }
    const int noFollow = links == Links::refuse ? O_NOFOLLOW : 0;
    FileDescriptor fd(::open(encoded.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | noFollow));
    if (fd.get() < 0) {
        // O_NOFOLLOW makes a link at the end of the path fail with ELOOP. When links are followed,
        // ELOOP keeps its system meaning, too many links.
        error = errno == ELOOP && links == Links::refuse ? notRegular : errno;
        return file;
    }
    struct stat status {};
    // Asks the descriptor, not the path, so the type checked is that of the very file read later,
    // even if the path is replaced meanwhile.
    if (::fstat(fd.get(), &status) != 0) {
        error = errno;
        return file;
    }
    if (!S_ISREG(status.st_mode)) {
        error = notRegular;
        return file;
    }
    // Handed over only after every check, so isOpen() is false on each failure return above.
    file.fd_ = std::move(fd);
    file.size_ = status.st_size > 0 ? std::uint64_t(status.st_size) : 0;
    error = 0;
    return file;
}

QString RegularFile::reason(int error)
{
    if (error == notRegular)
        return QStringLiteral("Not a regular file");
    if (error == tooLarge)
        return QStringLiteral("The file is too large");
    return FileSystem::reason(error);
}

ssize_t RegularFile::readAt(void *into, std::size_t count, std::uint64_t offset) const
{
    auto *next = static_cast<std::uint8_t *>(into);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = ::pread(fd_.get(), next + done, count - done, off_t(offset + done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            // Bytes already read in this call are not reported when a later pread fails.
            return -1;
        }
        if (got == 0)
            break;
        done += std::size_t(got);
    }
    return ssize_t(done);
}

std::optional<SharedBytes> RegularFile::readRest(std::uint64_t offset, std::uint64_t limit) const
{
    // Not zero-filled first: pread writes every byte that is kept, and a file
    // of hundreds of megabytes would otherwise be written twice.
    struct FreeBlock {
        void operator()(std::uint8_t *block) const { std::free(block); }
    };
    // One byte beyond the size seen at open shows at once whether the file grew.
    const std::uint64_t bound = std::min<std::uint64_t>(limit, std::numeric_limits<std::size_t>::max() - 1) + 1;
    // A 100-byte file with a limit of 1000 gets 101 bytes; the first read returns 100 and the loop
    // ends. Had it grown to 250, the block would go from 101 to 202 to 404.
    std::size_t capacity = std::size_t(std::min<std::uint64_t>(size_ > offset ? size_ - offset : 0, limit)) + 1;
    std::unique_ptr<std::uint8_t, FreeBlock> block(static_cast<std::uint8_t *>(std::malloc(capacity)));
    if (!block) {
        errno = ENOMEM;
        return std::nullopt;
    }
    adviseHugePages(block.get(), capacity);
    std::size_t filled = 0;
    for (;;) {
        if (filled == capacity) {
            if (filled >= bound)
                break;
            if (capacity > std::numeric_limits<std::size_t>::max() / 2) {
                errno = ENOMEM;
                return std::nullopt;
            }
            const std::size_t grownCapacity = std::size_t(std::min<std::uint64_t>(capacity * 2, bound));
            // When realloc fails the old block is still valid and still owned by block, which
            // frees it. When it succeeds the old pointer is dead, so it is released, not freed,
            // before the new one is taken over.
            auto *grown = static_cast<std::uint8_t *>(std::realloc(block.get(), grownCapacity));
            if (!grown) {
                errno = ENOMEM;
                return std::nullopt;
            }
            (void)block.release();
            block.reset(grown);
            capacity = grownCapacity;
        }
        const ssize_t got = readAt(block.get() + filled, capacity - filled, offset + filled);
        if (got < 0)
            return std::nullopt;
        filled += std::size_t(got);
        // readAt() comes back short only at the end of the file, so room left over means
        // everything was read.
        if (filled < capacity)
            break;
    }
    try {
        // Taken before release() below leaves block empty.
        const std::uint8_t *data = block.get();
        // The shared owner frees the block, also when making it fails.
        std::shared_ptr<const void> owner(block.release(), [](const void *bytes) {
            std::free(const_cast<void *>(bytes));
        });
        return SharedBytes(std::move(owner), data, filled);
    } catch (const std::bad_alloc &) {
        errno = ENOMEM;
        return std::nullopt;
    }
}

std::optional<SharedBytes> RegularFile::readWhole(const QString &path, Links links, std::uint64_t limit, int &error)
{
    const RegularFile file = open(path, links, error);
    if (!file.isOpen())
        return std::nullopt;
    // Turns away a file already known to be too large before any memory is allocated for it.
    if (file.size() > limit) {
        error = tooLarge;
        return std::nullopt;
    }
    std::optional<SharedBytes> bytes = file.readRest(0, limit);
    if (!bytes) {
        error = errno;
        return std::nullopt;
    }
    if (bytes->size() > limit) { // it grew while it was read
        error = tooLarge;
        return std::nullopt;
    }
    return bytes;
}
