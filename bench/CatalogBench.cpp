// tarnwell-bench catalog N [--one-thread]: a synthetic catalogue of N studies
// with 300 instances each (three series of 100), every tenth study merged into
// the one before it. Prints one line per step, "<step>\t<wall seconds>\t<CPU
// seconds>": encode (records to Studies.json text), decode (back), worklist
// (fold merged studies) and filter (a modality and date-range filter over the
// worklist). Encoding and decoding use the thread pool unless --one-thread is
// given; the CPU time is the process's, summed over its threads, so on a
// loaded machine it tells what the work costs where the wall time cannot.
// Then the catalogue as the workstation opens it from Studies.json in a
// temporary folder: open (what the opening thread spends before it goes on),
// arrive (until the records read on the pool are there), publish (what the
// opening thread spends taking them), save (what the calling thread spends
// asking for a save of the same records, which are written on the pool) and
// written (until that write is done and published).

#include "BenchCommand.h"

#include "catalog/StudyFilters.h"
#include "database/StudyDatabase.h"
#include "platform/UserDefaults.h"
#include "catalog/StudyRecord.h"
#include "catalog/Worklist.h"
#include "base/TextFormat.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>

#include <cstdio>
#include <ctime>

namespace {

constexpr int seriesPerStudy = 3;
constexpr int instancesPerSeries = 100;

StudyRecord syntheticStudy(int index)
{
    const QString studyUID = QStringLiteral("1.2.826.0.1.3680043.8.498.%1").arg(index);
    StudyRecord record;
    record.id = studyUID;
    record.patient = QStringLiteral("PATIENT %1").arg(index % 997);
    record.age = QStringLiteral("%1Y").arg(20 + index % 70, 3, 10, QLatin1Char('0'));
    record.patientID = QStringLiteral("ID%1").arg(index % 997);
    record.date = QStringLiteral("20%1-%2-%3")
                      .arg(10 + index % 15)
                      .arg(1 + index % 12, 2, 10, QLatin1Char('0'))
                      .arg(1 + index % 28, 2, 10, QLatin1Char('0'));
    record.title = QStringLiteral("PET/CT Whole Body");
    record.folder = QStringLiteral("/data/studies/%1").arg(index);
    record.modalities = {QStringLiteral("CT"), QStringLiteral("PT")};
    record.comment = index % 5 == 0 ? QStringLiteral("Follow-up") : QString();
    record.detectedType = QStringLiteral("FDG");
    record.importedAt = 7.5e8 + index * 0.125;
    record.classificationVersion = StudyRecord::currentClassificationVersion;
    record.sex = QStringLiteral("F");
    if (index % 10 == 9)
        record.mergedInto = QStringLiteral("1.2.826.0.1.3680043.8.498.%1").arg(index - 1);

    SeriesTable table;
    for (int s = 0; s < seriesPerStudy; ++s) {
        SeriesIndex series;
        series.id = studyUID + QStringLiteral(".%1").arg(s + 1);
        series.name = s == 0 ? QStringLiteral("CT WB") : QStringLiteral("PET WB AC %1").arg(s);
        series.modality = s == 0 ? QStringLiteral("CT") : QStringLiteral("PT");
        series.info = AcquisitionInfo(QStringLiteral("20240301"), 600 + s, QString());
        for (int i = 0; i < instancesPerSeries; ++i) {
            const QString file = record.folder + QStringLiteral("/S%1/IM%2.dcm").arg(s + 1).arg(i + 1);
            series.images.insert(series.id + QStringLiteral(".%1").arg(i + 1), {file, i + 1, 1});
            record.files.insert(file);
        }
        table.insert(series.id, series);
    }
    record.series = std::move(table);
    return record;
}

double processSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Wall and CPU time of one step.
class StepTimer
{
public:
    StepTimer() { restart(); }
    void restart()
    {
        wall_.start();
        cpu_ = processSeconds();
    }
    void print(const char *step) const
    {
        printLine(QString::fromLatin1(step) + u'\t' + formatFixed(double(wall_.nsecsElapsed()) / 1e9, 4) + u'\t' +
                  formatFixed(processSeconds() - cpu_, 4));
    }

private:
    QElapsedTimer wall_;
    double cpu_ = 0;
};

int runCatalog(const QStringList &arguments)
{
    QStringList rest = arguments;
    const bool oneThread = rest.removeAll(QStringLiteral("--one-thread")) > 0;
    QThreadPool *pool = oneThread ? nullptr : QThreadPool::globalInstance();
    bool ok = false;
    const int count = rest.value(0).toInt(&ok);
    if (!ok || count < 1 || count > 1000000 || rest.size() != 1) {
        std::fprintf(stderr, "usage: tarnwell-bench catalog N [--one-thread] (1...1000000 studies)\n");
        return 2;
    }
    std::vector<StudyRecord> records;
    records.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i)
        records.push_back(syntheticStudy(i));
    sortRecords(records);

    StepTimer timer;
    const QByteArray json = StudyRecord::encodeCatalogue(records, pool);
    timer.print("encode");

    timer.restart();
    const std::vector<StudyRecord> decoded = StudyRecord::decodeCatalogue(json, pool);
    timer.print("decode");

    timer.restart();
    const std::vector<StudyRecord> worklist = buildWorklist(decoded);
    timer.print("worklist");

    StudyFilters filters;
    filters.modality = QStringLiteral("ptct");
    filters.since = QStringLiteral("2015-01-01");
    filters.until = QStringLiteral("2020-12-31");
    timer.restart();
    std::size_t matching = 0;
    for (const StudyRecord &record : worklist)
        matching += filters.matches(record) ? 1 : 0;
    timer.print("filter");

    // Not timed: the figures mean nothing if the catalogue did not survive.
    if (decoded != records || matching == 0) {
        std::fprintf(stderr, "catalog: the decoded catalogue differs from the encoded one\n");
        return 1;
    }

    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("Studies.json"));
    QFile out(file);
    if (!folder.isValid() || !out.open(QIODevice::WriteOnly) || out.write(json) != json.size()) {
        std::fprintf(stderr, "catalog: cannot write %s\n", qPrintable(file));
        return 1;
    }
    out.close();
    UserDefaults defaults(folder.filePath(QStringLiteral("defaults.ini")));
    QThreadPool::globalInstance()->waitForDone();
    timer.restart();
    StudyDatabase database(file, defaults, nullptr, StudyDatabase::Opening::inBackground,
                           StudyDatabase::Saving::inBackground);
    timer.print("open");
    timer.restart();
    QThreadPool::globalInstance()->waitForDone();
    timer.print("arrive");
    timer.restart();
    database.finishLoading();
    timer.print("publish");
    // The list a change hands over is the caller's to build.
    std::vector<StudyRecord> asked = records;
    bool saved = false;
    timer.restart();
    database.save(std::move(asked), [&saved](bool written) { saved = written; });
    timer.print("save");
    timer.restart();
    database.finishSaving();
    timer.print("written");
    if (database.records() != records || !saved) {
        std::fprintf(stderr, "catalog: the opened catalogue differs from the encoded one\n");
        return 1;
    }
    return 0;
}

} // namespace

TARNWELL_BENCH_COMMAND("catalog", "N [--one-thread]", runCatalog);
