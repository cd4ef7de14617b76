#include "BenchCommand.h"

#include "base/TextFormat.h"
#include "import/StudyImport.h"
#include "platform/FileSystem.h"
#include "support/SliceFixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <unistd.h>

namespace {

long peakResidentKilobytes()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Bytes the process read through read() and pread() so far.
quint64 bytesRead()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : io.readAll().split('\n'))
        if (line.startsWith("rchar: "))
            return line.mid(7).toULongLong();
    return 0;
}

} // namespace

// tarnwell-bench sparse [GIB]
// One CT slice whose valid header is followed by GIB gibibytes of zeros (a
// sparse file, 1 by default), catalogued and loaded as the import does:
//   sparse <tail GiB> catalogue <s> load <s> read <bytes> peak-growth <MiB>
// Goal: under a second and no more memory than the header, whatever the tail.
static int runSparse(const QStringList &arguments)
{
    const int gibibytes = arguments.isEmpty() ? 1 : arguments.first().toInt();
    if (gibibytes <= 0) {
        std::fprintf(stderr, "usage: tarnwell-bench sparse [GIB]\n");
        return 2;
    }
    QTemporaryDir folder;
    dicomtest::Slice slice;
    slice.columns = 64;
    slice.rows = 64;
    const dicomtest::Bytes header = dicomtest::sliceFile(slice);
    const QString path = folder.filePath(QStringLiteral("IM0001"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)
        || file.write(reinterpret_cast<const char *>(header.data()), qint64(header.size())) != qint64(header.size())
        || !file.resize(qint64(header.size()) + (qint64(gibibytes) << 30))) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 1;
    }
    file.close();

    const long peakBefore = peakResidentKilobytes();
    const quint64 readBefore = bytesRead();
    StudyImport::Request request;
    request.files = QStringList{path};
    request.catalogOnly = true;
    QElapsedTimer timer;
    timer.start();
    const StudyImport catalogued = StudyImport::load(folder.path(), request);
    const double catalogueSeconds = double(timer.nsecsElapsed()) / 1e9;
    request.catalogOnly = false;
    timer.restart();
    const StudyImport loaded = StudyImport::load(folder.path(), request);
    const double loadSeconds = double(timer.nsecsElapsed()) / 1e9;

    printLine(QStringList{QStringLiteral("sparse"), QString::number(gibibytes), QStringLiteral("catalogue"),
                          formatFixed(catalogueSeconds, 3), QStringLiteral("load"), formatFixed(loadSeconds, 3),
                          QStringLiteral("read"), QString::number(bytesRead() - readBefore),
                          QStringLiteral("peak-growth"),
                          formatFixed(double(peakResidentKilobytes() - peakBefore) / 1024.0, 1)}
                  .join(u'\t'));
    for (const QString &issue : catalogued.issues + loaded.issues)
        printLine(QStringLiteral("notice\t") + issue);
    return 0;
}

TARNWELL_BENCH_COMMAND("sparse", "[GIB]", runSparse);
