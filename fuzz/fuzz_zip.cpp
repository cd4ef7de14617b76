// extractZipArchiveWithin of arbitrary bytes into a fresh folder inside a
// sandbox folder. Anything that appears in the sandbox outside the destination (or a
// link inside the destination pointing anywhere) is a finding.

#include "dicom/codec/CodecLayer.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <clocale>
#include <cstdio>
#include <cstdlib>

namespace {

void failWith(const QString &what)
{
    std::fprintf(stderr, "fuzz_zip: %s\n", qPrintable(what));
    std::abort();
}

QStringList entriesBelow(const QString &folder)
{
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries.append(it.next());
    return entries;
}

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
    QTemporaryDir sandbox;
    if (!sandbox.isValid())
        failWith(QStringLiteral("no temporary folder"));
    const QString root = QFileInfo(sandbox.path()).canonicalFilePath();
    const QString archive = root + QStringLiteral("/archive.zip");
    const QString destination = root + QStringLiteral("/out");
    QDir().mkpath(destination);
    QDir().mkpath(root + QStringLiteral("/side"));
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
    (void)extractZipArchiveWithin(QFile::encodeName(archive).constData(), QFile::encodeName(destination).constData(),
                                  &limits);

    const QStringList expectedOutside{archive, destination, root + QStringLiteral("/side")};
    for (const QString &entry : entriesBelow(root)) {
        const QFileInfo info(entry);
        if (info.isSymLink())
            failWith(QStringLiteral("link written: ") + entry);
        if (!entry.startsWith(destination + QLatin1Char('/')) && !expectedOutside.contains(entry))
            failWith(QStringLiteral("written outside the destination: ") + entry);
    }
    // The one file outside must be the archive, unchanged.
    if (QFileInfo(archive).size() != qint64(size))
        failWith(QStringLiteral("archive changed"));
    return 0;
}
