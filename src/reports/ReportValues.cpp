#include "reports/ReportValues.h"

#include "base/Cancelled.h"
#include "base/Hashing.h"
#include "base/ImportError.h"
#include "base/TextOrder.h"
#include "measure/ImageMeasurement.h"
#include "measure/Measurements.h"
#include "measure/SavedAnnotation.h"
#include "measure/StudyAnnotations.h"
#include "platform/FileSystem.h"
#include "platform/FolderWalk.h"
#include "volume/TracerFooter.h"
#include "volume/Volume.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace ReportValues {
namespace {

const QString none = QStringLiteral("\u2014");
const char *const seriesMissing = "A source series for saved measurements could not be loaded.";
// The fields of a tracer line and the lead of its dose field.
const QString tracerSeparator = QStringLiteral("   \u00B7   ");
const QString doseLead = QStringLiteral("Dose ");
// The metabolic tumour volume counts the voxels at or above this value.
constexpr float volumeThreshold = 2.5f;

QString joinedOrNone(const QStringList &lines)
{
    return lines.isEmpty() ? none : lines.join(u'\n');
}

void sortPlain(QStringList &texts)
{
    std::sort(texts.begin(), texts.end(), [](const QString &a, const QString &b) { return plainLess(a, b); });
}

struct FolderEntry {
    QString path;
    QString name;
    bool isFolder = false; // a link to a folder is not one
};

// The entries of one folder in byte order of their names. Throws ImportError
// when the folder cannot be listed.
std::vector<FolderEntry> listFolder(const QString &folder, bool hidden)
{
    std::vector<FolderEntry> entries;
    FolderWalk::Rules rules;
    rules.hiddenEntries = hidden;
    rules.deepestFolder = 0;
    bool failed = false;
    int failure = 0;
    FolderWalk::walk(
        folder, rules,
        [&](const FolderWalk::Entry &entry) {
            if (entry.depth == 0) {
                if (!entry.isFolder()) {
                    failed = true;
                    failure = ENOTDIR;
                }
                return FolderWalk::Step::enter;
            }
            entries.push_back({entry.path, FileSystem::decodedPath(entry.name), entry.isFolder()});
            return FolderWalk::Step::skip;
        },
        [&](const QString &path, int error) {
            if (path == folder) {
                failed = true;
                failure = error;
            }
        });
    if (failed)
        throw ImportError(QStringLiteral("The annotation folder \u201C%1\u201D could not be listed (%2).")
                              .arg(FileSystem::displayName(folder), FileSystem::reason(failure)));
    return entries;
}

bool isPresent(const QString &path)
{
    struct stat status {};
    return ::stat(FileSystem::encodedPath(path).constData(), &status) == 0;
}

// The series key of a stack key: its first non-empty part before a "/".
QString seriesKeyOf(const QString &stack)
{
    const QStringList parts = stack.split(u'/', Qt::SkipEmptyParts);
    return parts.isEmpty() ? QString() : parts.front();
}

using VolumeCache = std::map<QString, std::shared_ptr<Volume>>;

// Loads the series a stack key names and puts every volume it gives into the
// cache under its source stack.
void loadSeries(const StudyRecord &record, const QString &stack, VolumeCache &cache, std::stop_token stop,
                const SeriesLoader &loader)
{
    const QString seriesKey = seriesKeyOf(stack);
    if (seriesKey.isEmpty() || !record.series)
        return;
    const auto series = record.series->constFind(seriesKey);
    if (series == record.series->cend())
        return;
    std::set<QString> unique;
    for (const SeriesIndex::Instance &instance : series->images)
        unique.insert(instance.file);
    QStringList files(unique.begin(), unique.end());
    sortPlain(files);

    StudyImport::Request request;
    request.files = files;
    request.expectedStudy = record.id;
    request.overrides = record.metadataOverride;
    request.stop = stop;
    const StudyImport loaded = loader ? loader(record.folder, request) : StudyImport::load(record.folder, request);
    throwIfStopped(stop);
    for (const std::shared_ptr<Volume> &volume : loaded.volumes)
        cache[volume->sourceStack] = volume;
}

// Label, " — ", then the statistics rows ("SUVmax 4.2 · SUVmean 3.1") or,
// for a mark without a region, its plain value; an empty part goes with its
// separator.
QString measurementLine(const SavedAnnotation &saved, const std::shared_ptr<Volume> &volume,
                        const StationConfiguration &configuration, std::stop_token stop)
{
    ImageMeasurement mark = saved.measurement(volume);
    std::vector<StatisticRow> rows;
    if (const auto region = mark.region()) {
        mark.stats = Measurements::compute(*volume, *region, true, volumeThreshold, stop);
        // A stopped computation gives an empty record, never an error.
        throwIfStopped(stop);
        const Volume::DisplayUnit unit = volume->displayUnit(configuration.normalization);
        rows = mark.statisticsRows(mark.stats.rescaled(unit.scale, unit.calibration), unit.unit, configuration);
    }
    QString value;
    if (rows.empty()) {
        value = mark.valueText(configuration);
    } else {
        QStringList shown;
        for (const StatisticRow &row : rows)
            shown.append(row.label + u' ' + row.value);
        value = shown.join(QStringLiteral(" \u00B7 "));
    }
    QStringList parts;
    for (const QString &part : {mark.label(), value})
        if (!part.isEmpty())
            parts.append(part);
    return parts.join(QStringLiteral(" \u2014 "));
}

struct NumberedLine {
    std::int64_t number = 0;
    QString line;
};

// The lines of one stack folder's marks; nothing when the folder holds no
// mark or its first mark belongs to another study (a folder copied in).
void measureStack(const StudyRecord &record, const QString &folder, VolumeCache &cache,
                  const StationConfiguration &configuration, std::stop_token stop, const SeriesLoader &loader,
                  std::vector<NumberedLine> &lines)
{
    // Every mark of the folder is read before any is used: one damaged file
    // fails the report before a volume is loaded for it.
    std::vector<SavedAnnotation> marks;
    for (const FolderEntry &entry : listFolder(folder, true)) {
        if (entry.name.size() > 5 && entry.name.endsWith(QLatin1String(".mark")))
            marks.push_back(StudyAnnotations::readMark(entry.path));
        throwIfStopped(stop);
    }
    if (marks.empty() || marks.front().study != record.id)
        return;
    const QString stack = marks.front().stack;
    if (!cache.count(stack))
        loadSeries(record, stack, cache, stop, loader);
    const auto volume = cache.find(stack);
    if (volume == cache.end())
        throw ImportError(QString::fromUtf8(seriesMissing));
    for (const SavedAnnotation &mark : marks) {
        if (mark.study != record.id || mark.stack != stack)
            continue;
        lines.push_back({mark.number, measurementLine(mark, volume->second, configuration, stop)});
    }
}

} // namespace

QStringList doses(const StudyRecord &record, std::stop_token stop)
{
    if (!record.series)
        return {};
    QSet<QString> found;
    for (const SeriesIndex &series : *record.series) {
        throwIfStopped(stop);
        if (series.modality != u"PT" && series.modality != u"NM")
            continue;
        // Only the header: the tracer sequence comes long before the pixels.
        const std::optional<Dataset> dataset = representativeHeader(series);
        if (!dataset)
            continue; // an unreadable or foreign file gives no dose
        for (const QString &line : TracerFooter::lines(*dataset, QString())) {
            for (const QString &field : line.split(tracerSeparator)) {
                if (field.startsWith(doseLead)) {
                    found.insert(field.mid(doseLead.size()));
                    break;
                }
            }
        }
    }
    QStringList sorted(found.cbegin(), found.cend());
    sortPlain(sorted);
    return sorted;
}

QStringList measurementLines(const StudyRecord &record, const QString &base,
                             const StationConfiguration &configuration, std::stop_token stop,
                             const SeriesLoader &loader)
{
    const QString studyFolder =
        base + u'/' + QLatin1String(annotationsFolderName) + u'/' + sha256Hex(record.id);
    if (!isPresent(studyFolder))
        return {};
    VolumeCache cache;
    std::vector<NumberedLine> lines;
    for (const FolderEntry &entry : listFolder(studyFolder, false)) {
        throwIfStopped(stop);
        if (entry.isFolder)
            measureStack(record, entry.path, cache, configuration, stop, loader, lines);
    }
    std::stable_sort(lines.begin(), lines.end(), [](const NumberedLine &a, const NumberedLine &b) {
        return a.number != b.number ? a.number < b.number : plainLess(a.line, b.line);
    });
    QStringList result;
    for (const NumberedLine &line : lines)
        result.append(line.line);
    return result;
}

PlaceholderValues reportValues(const StudyRecord &record, const QString &base,
                               const StationConfiguration &configuration, std::stop_token stop,
                               const SeriesLoader &loader)
{
    const QString dose = joinedOrNone(doses(record, stop));
    QStringList measurements;
    if (record.sourceRecords) {
        for (const StudyRecord &source : *record.sourceRecords)
            measurements += measurementLines(source, base, configuration, stop, loader);
    } else {
        measurements = measurementLines(record, base, configuration, stop, loader);
    }
    return {
        {QStringLiteral("PatientName"), record.patient},
        {QStringLiteral("PatientID"), record.patientID},
        {QStringLiteral("Age"), record.age},
        {QStringLiteral("Sex"), resolvedSex(record)},
        {QStringLiteral("ScanDate"), record.date},
        {QStringLiteral("StudyType"), record.studyType()},
        {QStringLiteral("Dose"), dose},
        {QStringLiteral("Modality"), record.modalityText()},
        {QStringLiteral("Comment"), record.comment},
        {QStringLiteral("Measurements"), joinedOrNone(measurements)},
    };
}

} // namespace ReportValues
