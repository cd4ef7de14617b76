// extractZipArchiveWithin of arbitrary bytes into a fresh folder inside a
// sandbox folder. Anything that appears in the sandbox outside the destination (or a
// link inside the destination pointing anywhere) is a finding. The sandbox
// goes after every input whatever the names in it: entry names are bytes,
// and a name that is not UTF-8 is still removed, through the program's own
// byte-exact walk.

#include "dicom/codec/CodecLayer.h"
#include "platform/FileSystem.h"
#include "platform/FolderWalk.h"

#include <QByteArray>
#include <QFile>
#include <QStringList>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace {

void failWith(const QString &what)
{
    std::fprintf(stderr, "fuzz_zip: %s\n", qPrintable(what));
    std::abort();
}

// Every entry below folder, by path, and whether it is a symbolic link.
std::vector<std::pair<QString, bool>> entriesBelow(const QString &folder)
{
    std::vector<std::pair<QString, bool>> entries;
    FolderWalk::Rules rules;
    rules.followRootLink = false;
    FolderWalk::walk(
        folder, rules,
        [&entries](const FolderWalk::Entry &entry) {
            if (entry.depth > 0)
                entries.emplace_back(entry.path, entry.isLink());
            return FolderWalk::Step::enter;
        },
        [](const QString &, int) {});
    return entries;
}

// The sandbox of one input: made in the temporary folder, removed with
// everything in it when the input is done.
class Sandbox
{
public:
    Sandbox()
    {
        QByteArray pattern = FileSystem::encodedPath(FileSystem::temporaryFolder() + QStringLiteral("/fuzz-zip-XXXXXX"));
        if (::mkdtemp(pattern.data()))
            path_ = FileSystem::decodedPath(pattern);
    }
    ~Sandbox() { FileSystem::discardItem(path_); }
    Sandbox(const Sandbox &) = delete;
    Sandbox &operator=(const Sandbox &) = delete;

    const QString &path() const { return path_; }

private:
    QString path_;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // libarchive decodes entry names through the character type of the locale.
    std::setlocale(LC_CTYPE, "C.UTF-8");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // sandbox/archive.zip, sandbox/out/ (the destination) and sandbox/side/,
    // a sibling that a "../side/x" entry would reach.
    const Sandbox sandbox;
    if (sandbox.path().isEmpty())
        failWith(QStringLiteral("no temporary folder"));
    const QString root = FileSystem::canonicalPath(sandbox.path());
    const QString archive = root + QStringLiteral("/archive.zip");
    const QString destination = root + QStringLiteral("/out");
    ::mkdir(FileSystem::encodedPath(destination).constData(), 0700);
    ::mkdir(FileSystem::encodedPath(root + QStringLiteral("/side")).constData(), 0700);
    QFile file(archive);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
        failWith(QStringLiteral("cannot write the archive"));
    file.close();

    // Within the limits the import sets (total, expansion, a stop that never
    // comes), so that the bounded path runs on every input.
    ZipExtractionLimits limits{};
    limits.totalBytes = std::uint64_t(64) << 20;
    limits.expansion = 1000;
    limits.stopRequested = [](void *) { return 0; };
    // A judge that reads on in growing steps as the reader does, then keeps
    // every other entry, so that entries extracted in part run too.
    limits.judgeEntry = [](const char *, const char *, std::uint64_t stated, int (*more)(std::uint64_t, void *),
                           void *copy, void *) {
        for (std::uint64_t upTo = 132;; upTo *= 8) {
            const int got = more(std::min(upTo, stated), copy);
            if (got < 0)
                return -1;
            if (got > 0 || upTo >= stated)
                break;
        }
        return int(stated % 2);
    };
    (void)extractZipArchiveWithin(FileSystem::encodedPath(archive).constData(),
                                  FileSystem::encodedPath(destination).constData(), &limits);

    const QStringList expectedOutside{archive, destination, root + QStringLiteral("/side")};
    for (const auto &[entry, isLink] : entriesBelow(root)) {
        if (isLink)
            failWith(QStringLiteral("link written: ") + FileSystem::displayText(entry));
        if (!entry.startsWith(destination + QLatin1Char('/')) && !expectedOutside.contains(entry))
            failWith(QStringLiteral("written outside the destination: ") + FileSystem::displayText(entry));
    }
    // The one file outside must be the archive, unchanged.
    struct stat status {};
    if (::lstat(FileSystem::encodedPath(archive).constData(), &status) != 0 || status.st_size != off_t(size))
        failWith(QStringLiteral("archive changed"));
    return 0;
}
