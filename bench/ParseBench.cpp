/*
 * Reads and parses DICOM files one after another and prints what each holds, then the totals. A
 * file that raises ImportError gets an error line and the run goes on, so the exit code is 0 even
 * then.
 */
#include "BenchCommand.h"

#include "dicom/DICOMReader.h"
#include "dicom/FileBytes.h"
#include "base/ImportError.h"
#include "base/TextFormat.h"

#include <QElapsedTimer>

// tarnwell-bench parse FILE...
// One line per file: file, transfer syntax UID, number of top-level values,
// number of compressed frames; or file, "error", message.
static int runParse(const QStringList &arguments)
{
    if (arguments.isEmpty()) {
        std::fprintf(stderr, "usage: tarnwell-bench parse FILE...\n");
        return 2;
    }
    QElapsedTimer timer;
    timer.start();
    std::size_t totalBytes = 0;
    for (const QString &path : arguments) {
        try {
            DICOMReader reader(readFileBytes(path));
            // Counted before parsing, so a file that was read but fails to parse still adds its
            // bytes.
            totalBytes += reader.size();
            const Dataset dataset = reader.parse();
            printLine(QStringList{path, rawValue(reader.syntax), QString::number(dataset.values.size()),
                                  QString::number(dataset.compressedFrames.size())}
                          .join(u'\t'));
        } catch (const ImportError &error) {
            printLine(QStringList{path, QStringLiteral("error"), error.message}.join(u'\t'));
        }
    }
    // Covers reading the files and printing their lines as well as parsing.
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    printLine(QStringLiteral("parsed %1 files (%2 bytes) in %3 s")
                  .arg(QString::number(arguments.size()), QString::number(quint64(totalBytes)),
                       formatFixed(seconds, 3)));
    return 0;
}

TARNWELL_BENCH_COMMAND("parse", "FILE...", runParse);
