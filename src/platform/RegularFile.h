#pragma once

// A user's file opened for reading only when it is a regular file, read with
// pread into memory the program owns. Nothing is mapped: a file that another
// program truncates or rewrites while it is read (removable media, network
// shares) then costs a failed or short read, never SIGBUS. The file is opened
// without blocking, so a FIFO or device named like a file is refused at once
// instead of hanging the reader.

#include "base/SharedBytes.h"
#include "platform/FileDescriptor.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <sys/types.h>

class RegularFile
{
public:
    // The error of open() for something that is not a regular file (a
    // folder, FIFO, device, socket, or a symbolic link that is not followed).
    static constexpr int notRegular = -1;
    // The error of readWhole() for a file beyond its limit.
    static constexpr int tooLarge = -2;
    enum class Links { follow, refuse };

    RegularFile() = default;

    // Opens path; on failure the file is not open and error holds the errno
    // value or notRegular.
    static RegularFile open(const QString &path, Links links, int &error);

    // The system's text for an error of open() or read(), "Not a regular
    // file" for notRegular, "The file is too large" for tooLarge.
    static QString reason(int error);

    bool isOpen() const { return fd_.get() >= 0; }
    int descriptor() const { return fd_.get(); }
    // The size when the file was opened.
    std::uint64_t size() const { return size_; }

    // Reads up to count bytes at offset, going on after interruptions and
    // short reads: fewer only at the end of the file. -1 with errno on failure.
    ssize_t readAt(void *into, std::size_t count, std::uint64_t offset) const;

    // The bytes from offset on, to the end of the file as it is now (a file
    // may be longer than it said, like those of /proc), but never more than
    // limit + 1 of them: one byte beyond the limit tells a file that is too
    // large without reading it. Nothing with errno on failure.
    std::optional<SharedBytes> readRest(std::uint64_t offset,
                                        std::uint64_t limit = std::numeric_limits<std::uint64_t>::max() - 1) const;

    // The one way a stored file of a known format is read: opened as above
    // (never a FIFO, device or folder; a symbolic link only when links is
    // follow), read whole up to the format's limit. Nothing on failure, with
    // error set to the errno value, notRegular, or tooLarge for a file beyond
    // the limit.
    static std::optional<SharedBytes> readWhole(const QString &path, Links links, std::uint64_t limit, int &error);

private:
    FileDescriptor fd_;
    std::uint64_t size_ = 0;
};
