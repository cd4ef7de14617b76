#include "dicom/codec/CodecLayer.h"

#include "platform/FileDescriptor.h"
#include "platform/FileSystem.h"
#include "platform/UTF8CharacterLocale.h"

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <locale.h>
#include <strings.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Paths, entry names and every target path are held to this many bytes.
constexpr size_t pathLimit = 1024;
constexpr size_t copyChunk = 65536;

enum class EntryResult { extracted, skipped, failed };

bool isRefusedComponent(const std::string &component)
{
    return component == ".." || component.rfind("._", 0) == 0
        || strcasecmp(component.c_str(), ".DS_Store") == 0
        || strcasecmp(component.c_str(), "__MACOSX") == 0;
}

// Components of an entry path split at "/" and "\", without empty ones and ".".
std::vector<std::string> pathComponents(const char *path)
{
    std::vector<std::string> components;
    std::string current;
    for (const char *c = path;; ++c) {
        if (*c == '/' || *c == '\\' || *c == '\0') {
            if (!current.empty() && current != ".")
                components.push_back(current);
            current.clear();
            if (*c == '\0')
                break;
        } else {
            current.push_back(*c);
        }
    }
    return components;
}

const char *collisionExtension(const char *path)
{
    const char *dot = std::strrchr(path, '.');
    return dot && strcasecmp(dot, ".zip") == 0 ? "zip" : "dcm";
}

// Opens a folder below parent without following a symbolic link, creating it
// first when missing. A symbolic link (even one that points inside) is
// refused: following it could lead the entry outside the destination.
EntryResult openFolder(int parent, const std::string &name, FileDescriptor &folder)
{
    if (::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST)
        return EntryResult::failed;
    struct stat status;
    if (::fstatat(parent, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return EntryResult::failed;
    if (S_ISLNK(status.st_mode))
        return EntryResult::skipped;
    if (!S_ISDIR(status.st_mode)) {
        errno = ENOTDIR;
        return EntryResult::failed;
    }
    folder = FileDescriptor(
        ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.get() >= 0)
        return EntryResult::extracted;
    return errno == ELOOP ? EntryResult::skipped : EntryResult::failed;
}

int createExclusive(int folder, const char *name)
{
    return ::openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

// An entry may write this much before its expansion is judged: the archive
// bytes it was read from are only counted as the decompressor consumes them.
constexpr uint64_t expansionAllowance = uint64_t(1) << 20;
// What an entry shows of itself before it is judged: a preamble and "DICM".
constexpr size_t headLength = 132;

struct Extraction {
    archive *reader = nullptr;
    int destination = -1;
    std::string destinationPath;
    unsigned collisionCounter = 0;
    std::vector<char> buffer = std::vector<char>(copyChunk);
    ZipExtractionLimits limits{};
    uint64_t written = 0; // by the whole extraction
    int stopped = zipStopNone;
    std::string detail;

    EntryResult stop(int why, std::string text = {})
    {
        stopped = why;
        detail = std::move(text);
        return EntryResult::failed;
    }
    EntryResult readFailure()
    {
        const char *text = archive_error_string(reader);
        return stop(zipStopRead, text ? text : "");
    }
    // A write that failed with errno: a full disk is a lack of space like
    // passing the budget.
    EntryResult writeFailure(int error)
    {
        if (error == ENOSPC || error == EDQUOT)
            return stop(zipStopSpace, std::strerror(error));
        return stop(zipStopWrite, std::strerror(error));
    }
};

// A file of an entry being written: removed unless it was finished, so that
// an extraction that ends in its middle leaves only whole files.
struct EntryFile {
    FileDescriptor fd;
    int folder = -1;
    std::string name;
    std::string path; // the destination's path followed by the entry's own
    bool finished = false;

    EntryFile() = default;
    EntryFile(const EntryFile &) = delete;
    EntryFile &operator=(const EntryFile &) = delete;
    ~EntryFile()
    {
        if (finished || name.empty())
            return;
        fd = FileDescriptor();
        ::unlinkat(folder, name.c_str(), 0);
    }
};

// Whether the entry may go on after entryWritten of its bytes: a stop
// request, the budget and the expansion bound end it.
int limitReached(const Extraction &extraction, uint64_t entryWritten, int64_t entryStart)
{
    const ZipExtractionLimits &limits = extraction.limits;
    if (limits.stopRequested && limits.stopRequested(limits.context) != 0)
        return zipStopRequested;
    if (limits.totalBytes != 0 && extraction.written > limits.totalBytes)
        return zipStopSpace;
    if (limits.expansion == 0 || entryWritten <= expansionAllowance)
        return zipStopNone;
    // The position of the archive itself (the last filter), advanced as the
    // entry's compressed bytes are consumed.
    const int64_t position = archive_filter_bytes(extraction.reader, -1);
    const uint64_t consumed = position > entryStart ? uint64_t(position - entryStart) : 0;
    return consumed >= entryWritten / limits.expansion ? zipStopNone : zipStopExpansion;
}

// The data of one entry on its way into its file, written as far as asked:
// the whole entry, or, while it is judged, as far as the judge reads. Never
// beyond the size the archive states, so an entry that carries more than it
// states is cut there.
struct EntryCopy {
    Extraction &extraction;
    int fd = -1;
    int64_t entryStart = 0;
    uint64_t limit = UINT64_MAX; // the stated size, when stated
    uint64_t written = 0;
    bool ended = false; // the data ran out, or reached the stated size

    // Writes bytes (part of the entry's data) already read.
    EntryResult put(const char *bytes, size_t count)
    {
        if (uint64_t(count) > limit - written)
            count = size_t(limit - written);
        written += count;
        extraction.written += count;
        if (const int reached = limitReached(extraction, written, entryStart))
            return extraction.stop(reached);
        if (!FileSystem::writeAll(fd, bytes, count))
            return extraction.writeFailure(errno);
        if (written == limit)
            ended = true;
        return EntryResult::extracted;
    }

    // Reads on until upTo bytes are written or the data ends.
    EntryResult advance(uint64_t upTo)
    {
        std::vector<char> &buffer = extraction.buffer;
        while (!ended && written < upTo) {
            const size_t wanted = size_t(std::min<uint64_t>(buffer.size(), limit - written));
            const la_ssize_t read = archive_read_data(extraction.reader, buffer.data(), wanted);
            if (read < 0)
                return extraction.readFailure();
            if (read == 0) {
                ended = true;
                break;
            }
            if (put(buffer.data(), size_t(read)) == EntryResult::failed)
                return EntryResult::failed;
        }
        return EntryResult::extracted;
    }

    // The judge's more(): 0 when the bytes are there, 1 when the entry ends
    // short of them, -1 when the extraction ends.
    static int more(uint64_t upTo, void *context)
    {
        auto *copy = static_cast<EntryCopy *>(context);
        if (copy->advance(upTo) == EntryResult::failed)
            return -1;
        return copy->written >= std::min(upTo, copy->limit) ? 0 : 1;
    }
};

// A free "import-collision-N" name directly in the destination folder; the
// counter runs on across entries so a name is never reused.
EntryResult createCollisionFile(Extraction &extraction, const char *entryPath, EntryFile &file)
{
    const char *extension = collisionExtension(entryPath);
    for (;;) {
        char path[pathLimit];
        const int written = std::snprintf(path, sizeof path, "%s/import-collision-%u.%s",
                                          extraction.destinationPath.c_str(),
                                          extraction.collisionCounter, extension);
        if (written < 0 || size_t(written) >= sizeof path)
            return extraction.stop(zipStopPath);
        const char *name = path + extraction.destinationPath.size() + 1;
        const int fd = createExclusive(extraction.destination, name);
        if (fd < 0 && errno != EEXIST)
            return extraction.writeFailure(errno);
        if (extraction.collisionCounter == UINT_MAX) {
            if (fd >= 0) {
                ::close(fd); // the next collision would reuse a name
                ::unlinkat(extraction.destination, name, 0);
            }
            return extraction.stop(zipStopPath);
        }
        ++extraction.collisionCounter;
        if (fd >= 0) {
            file.fd = FileDescriptor(fd);
            file.folder = extraction.destination;
            file.name = name;
            file.path = path;
            return EntryResult::extracted;
        }
    }
}

// Reads the entry's first bytes: all of them for a short entry.
EntryResult readHead(Extraction &extraction, char *head, size_t &got)
{
    got = 0;
    while (got < headLength) {
        const la_ssize_t read = archive_read_data(extraction.reader, head + got, headLength - got);
        if (read == 0)
            break;
        if (read < 0)
            return extraction.readFailure();
        got += size_t(read);
    }
    return EntryResult::extracted;
}

// Lets the judge read the entry from its file, extracting as far as it
// reads; extracted when the entry is to be written whole.
EntryResult judgeWritten(Extraction &extraction, EntryFile &file, EntryCopy &copy, const char *judgedPath)
{
    const ZipExtractionLimits &limits = extraction.limits;
    const int verdict = limits.judgeEntry(file.path.c_str(), judgedPath, copy.limit, &EntryCopy::more, &copy,
                                          limits.context);
    if (verdict > 0)
        return EntryResult::extracted;
    if (verdict == 0)
        return EntryResult::skipped;
    if (extraction.stopped == zipStopNone)
        extraction.stop(zipStopRead);
    return EntryResult::failed;
}

// Judges the entry by its first bytes, then writes it into a file made by
// create; nothing is made for an entry passed over or one that would pass
// the budget by its stated size. An entry of a stated size is judged again
// from its file as it is extracted, and written whole only when it passes.
template <typename Create>
EntryResult writeEntry(Extraction &extraction, archive_entry *entry, const char *judgedPath, Create create)
{
    const int64_t entryStart = archive_filter_bytes(extraction.reader, -1);
    char head[headLength];
    size_t headRead = 0;
    if (readHead(extraction, head, headRead) == EntryResult::failed)
        return EntryResult::failed;
    const ZipExtractionLimits &limits = extraction.limits;
    if (limits.acceptEntry
        && limits.acceptEntry(judgedPath, reinterpret_cast<const unsigned char *>(head), headRead, limits.context) == 0)
        return EntryResult::skipped;
    if (limits.totalBytes != 0 && archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0
        && extraction.written + uint64_t(archive_entry_size(entry)) > limits.totalBytes)
        return extraction.stop(zipStopSpace);

    const bool stated = archive_entry_size_is_set(entry) && archive_entry_size(entry) >= 0;
    EntryFile file;
    if (create(file) == EntryResult::failed)
        return EntryResult::failed;
    EntryCopy copy{extraction, file.fd.get(), entryStart};
    if (stated)
        copy.limit = uint64_t(archive_entry_size(entry));
    if (copy.put(head, headRead) == EntryResult::failed)
        return EntryResult::failed;
    if (stated && limits.judgeEntry) {
        const EntryResult judged = judgeWritten(extraction, file, copy, judgedPath);
        if (judged != EntryResult::extracted)
            return judged;
    }
    if (copy.advance(UINT64_MAX) == EntryResult::failed)
        return EntryResult::failed;
    if (::close(file.fd.release()) != 0) // a delayed write error shows here
        return extraction.writeFailure(errno);
    file.finished = true;
    return EntryResult::extracted;
}

// An entry whose name libarchive could not convert has none: the common
// case is a name marked as UTF-8 that holds another encoding's bytes, as
// archivers write on systems with UTF-8 locales from older names. Its data is
// still whole, so it is kept under a numbered name of its own.
EntryResult extractUnnamed(Extraction &extraction, archive_entry *entry)
{
    return writeEntry(extraction, entry, "", [&](EntryFile &file) {
        return createCollisionFile(extraction, "", file);
    });
}

EntryResult extractEntry(Extraction &extraction, archive_entry *entry)
{
    if (archive_entry_filetype(entry) != AE_IFREG || archive_entry_hardlink(entry))
        return EntryResult::skipped;
    const char *entryPath = archive_entry_pathname(entry);
    if (!entryPath)
        return extractUnnamed(extraction, entry);
    if (entryPath[0] == '\0' || entryPath[0] == '/' || entryPath[0] == '\\')
        return EntryResult::skipped;
    if (std::strlen(entryPath) >= pathLimit)
        return extraction.stop(zipStopPath);

    const std::vector<std::string> components = pathComponents(entryPath);
    if (components.empty())
        return EntryResult::skipped;
    for (const auto &component : components)
        if (isRefusedComponent(component))
            return EntryResult::skipped;

    // The target path's length is what the limit holds, though the folders
    // are reached through descriptors.
    size_t targetLength = extraction.destinationPath.size();
    FileDescriptor folder;
    int parent = extraction.destination;
    for (size_t i = 0; i < components.size(); ++i) {
        targetLength += 1 + components[i].size();
        if (targetLength >= pathLimit)
            return extraction.stop(zipStopPath);
        if (i + 1 == components.size())
            break;
        FileDescriptor next;
        const EntryResult opened = openFolder(parent, components[i], next);
        if (opened == EntryResult::failed)
            return extraction.writeFailure(errno);
        if (opened == EntryResult::skipped)
            return opened;
        folder = std::move(next);
        parent = folder.get();
    }

    const std::string &name = components.back();
    return writeEntry(extraction, entry, entryPath, [&](EntryFile &file) {
        struct stat status;
        if (::fstatat(parent, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0)
            return createCollisionFile(extraction, entryPath, file);
        const int fd = createExclusive(parent, name.c_str());
        if (fd < 0)
            return extraction.writeFailure(errno);
        file.fd = FileDescriptor(fd);
        file.folder = parent;
        file.name = name;
        file.path = extraction.destinationPath;
        for (const std::string &component : components)
            file.path += '/' + component;
        return EntryResult::extracted;
    });
}

int extractAll(const char *archivePath, const char *destinationFolder, ZipExtractionLimits *limits)
{
    if (!archivePath || !destinationFolder)
        return -1;
    Extraction extraction;
    if (limits)
        extraction.limits = *limits;
    const auto finish = [&](int result) {
        if (limits) {
            limits->stopped = extraction.stopped;
            std::snprintf(limits->detail, sizeof limits->detail, "%s", extraction.detail.c_str());
        }
        return result;
    };
    extraction.destinationPath = destinationFolder;
    if (extraction.destinationPath.size() >= pathLimit) {
        extraction.stop(zipStopPath);
        return finish(-1);
    }
    const FileDescriptor destination(::open(destinationFolder, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (destination.get() < 0) {
        extraction.writeFailure(errno);
        return finish(-1);
    }
    extraction.destination = destination.get();

    const UTF8CharacterLocale locale;
    archive *reader = archive_read_new();
    if (!reader)
        return finish(-1);
    extraction.reader = reader;
    int result = -1;
    if (archive_read_support_format_zip(reader) == ARCHIVE_OK
        && archive_read_open_filename(reader, archivePath, copyChunk) == ARCHIVE_OK) {
        for (;;) {
            archive_entry *entry = nullptr;
            const int status = archive_read_next_header(reader, &entry);
            if (status == ARCHIVE_EOF) {
                result = 0;
                break;
            }
            // A warning leaves the entry readable (a name that cannot be
            // converted is the usual one); its data is still checked as it is read.
            if ((status != ARCHIVE_OK && status != ARCHIVE_WARN) || !entry) {
                extraction.readFailure();
                break;
            }
            if (extractEntry(extraction, entry) == EntryResult::failed)
                break;
        }
    } else {
        extraction.readFailure();
    }
    archive_read_free(reader);
    return finish(result);
}

} // namespace

extern "C" {

int extractZipArchive(const char *archivePath, const char *destinationFolder)
{
    return extractZipArchiveWithin(archivePath, destinationFolder, nullptr);
}

int extractZipArchiveWithin(const char *archivePath, const char *destinationFolder, ZipExtractionLimits *limits)
{
    try {
        return extractAll(archivePath, destinationFolder, limits);
    } catch (...) {
        return -1;
    }
}

int deflateRaw(const unsigned char *input, size_t length, unsigned char **output, size_t *outputLength)
{
    if (!output || !outputLength || (!input && length > 0))
        return -1;
    if (length >= (size_t(1) << 32))
        return -1;
    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return -1;
    const uLong bound = deflateBound(&stream, uLong(length));
    if (bound >= (uLong(1) << 32)) {
        deflateEnd(&stream);
        return -1;
    }
    auto *buffer = static_cast<unsigned char *>(std::malloc(bound > 0 ? bound : 1));
    if (!buffer) {
        deflateEnd(&stream);
        return -1;
    }
    // zlib never writes through next_in; the cast only satisfies its old signature.
    static const unsigned char empty = 0;
    stream.next_in = const_cast<Bytef *>(input ? input : &empty);
    stream.avail_in = uInt(length);
    stream.next_out = buffer;
    stream.avail_out = uInt(bound);
    const int status = deflate(&stream, Z_FINISH);
    const size_t produced = size_t(stream.total_out);
    deflateEnd(&stream);
    if (status != Z_STREAM_END) {
        std::free(buffer);
        return -1;
    }
    *output = buffer;
    *outputLength = produced;
    return 0;
}

} // extern "C"
