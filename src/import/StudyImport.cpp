#include "import/StudyImport.h"

#include "dicom/Tags.h"
#include "dicom/ClinicalMetadata.h"
#include "dicom/DICOMReader.h"
#include "base/Cancelled.h"
#include "base/ImportError.h"
#include "import/StackKey.h"
#include "platform/BackgroundTask.h"
#include "platform/FileSystem.h"
#include "platform/FolderWalk.h"
#include "platform/ParallelWork.h"
#include "platform/RegularFile.h"
#include "volume/Volume.h"
#include "volume/VolumeBuilder.h"

#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <optional>
#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString separator = QStringLiteral(" \u00B7 ");
const QString secondaryCaptureClass = QStringLiteral("1.2.840.10008.5.1.4.1.1.7");

const QStringList volumeModalities = {QStringLiteral("CT"), QStringLiteral("MR"),
                                      QStringLiteral("PT"), QStringLiteral("NM")};
const QStringList projectionModalities = {
    QStringLiteral("US"), QStringLiteral("CR"), QStringLiteral("DX"), QStringLiteral("XR"),
    QStringLiteral("RF"), QStringLiteral("XA"), QStringLiteral("MG")};

// The file name as notices show it.
QString fileName(const QString &path)
{
    return FileSystem::displayName(path);
}

QString errnoText(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
        return QStringLiteral("Permission denied");
    case ENOENT:
        return QStringLiteral("No such file or folder");
    case ENOTDIR:
        return QStringLiteral("Not a folder");
    case ELOOP:
        return QStringLiteral("Too many levels of symbolic links");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("Too many open files");
    default:
        return QStringLiteral("Unable to read folder");
    }
}

bool exists(const QString &path)
{
    struct stat status {};
    return ::stat(FileSystem::encodedPath(path).constData(), &status) == 0;
}

// Judged from the file's first bytes; an unreadable head passes, and the
// reader names the fault.
// A head that cannot be read passes: the reader then names the fault.
bool mayBeDICOM(const std::optional<SharedBytes> &head)
{
    if (!head)
        return true;
    const std::span<const std::uint8_t> bytes = head->span();
    return DICOMReader::mayBeginFile(bytes.first(std::min(bytes.size(), DICOMReader::headSize)));
}

// Leading white space, an optional sign, then the leading digits; 0 when there
// are none. Saturates instead of overflowing.
std::int64_t leadingInteger(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == u'+' || text.at(i) == u'-')) {
        negative = text.at(i) == u'-';
        ++i;
    }
    std::int64_t value = 0;
    for (; i < text.size() && text.at(i) >= u'0' && text.at(i) <= u'9'; ++i) {
        const int digit = text.at(i).unicode() - u'0';
        if (value > (INT64_MAX - digit) / 10)
            return negative ? INT64_MIN : INT64_MAX;
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

} // namespace

// The types that files read ahead of a load are held in: named, since the
// read-ahead's state (a type of the header) holds them.
namespace studyScan {

// What reading one file gave, before anything of it is used: a notice, a
// parsed data set, or neither for a file that is passed over.
struct FileReading {
    QString notice;
    // What the catalogue takes from a file that parsed, read on the thread
    // that parsed it.
    std::optional<CataloguedInstance> catalogued;
    bool hasRows = false;
    // The parsed data set itself, for a load that builds volumes; a
    // catalogue-only load drops it on the thread that read it.
    std::shared_ptr<Dataset> dataset;
    bool unavailable = false; // a listed file that is not there: noticed even after a stop
};

// A file to read, or a failure of the walk in its place among the files.
struct PendingFile {
    QString path;
    bool listed = false;
    QString walkNotice;
};

// Files read on the pool while the batch before is used; the scan reads what
// is left itself before it waits, so a scan running on a pool thread with no
// thread to spare never waits for helpers that cannot start.
struct ReadBatch {
    std::vector<PendingFile> items;
    std::vector<FileReading> readings;
    // Last, so that it is gone (and no file is being read) before the rest.
    std::optional<ParallelWork> reading;
};

} // namespace studyScan

namespace {

using studyScan::FileReading;
using studyScan::PendingFile;
using studyScan::ReadBatch;

// Opens and parses one file; touches nothing shared, so files are read on
// several threads at once. A listed file must exist; a walked one was just seen.
FileReading readFile(const QString &path, bool listed, bool catalogOnly, const std::stop_token &stop)
{
    FileReading reading;
    const QString name = fileName(path);
    const auto unavailable = [&] {
        reading.unavailable = true;
        reading.notice = QStringLiteral("Source image unavailable: ") + name;
        return reading;
    };
    if (stop.stop_requested()) // what is read is dropped: the load ends with Cancelled
        return listed && !exists(path) ? unavailable() : reading;
    if (name == QLatin1String(".DS_Store"))
        return listed && !exists(path) ? unavailable() : reading;

    // Opened once, without following a link and without blocking on a FIFO;
    // anything but a regular file is passed over like a folder. Only a failed
    // open asks whether a listed file is there at all.
    int error = 0;
    auto file = std::make_shared<RegularFile>(RegularFile::open(path, RegularFile::Links::refuse, error));
    if (!file->isOpen() && listed && !exists(path))
        return unavailable();
    if (error == RegularFile::notRegular)
        return reading;
    if (!file->isOpen()) {
        reading.notice = name + separator + QStringLiteral("Cannot read file");
        return reading;
    }
    // The head read for this look is the reader's first piece too, so a
    // file is read once where its values fit in that piece.
    std::optional<SharedBytes> head = DICOMReader::readHead(*file);
    if (!mayBeDICOM(head)) {
        reading.notice = name + separator + QStringLiteral("Not a DICOM file");
        return reading;
    }
    auto dataset = std::make_shared<Dataset>();
    try {
        DICOMReader reader = head ? DICOMReader(std::move(file), std::move(*head)) : DICOMReader(std::move(file));
        // The catalogue needs nothing from the pixel data on; volumes read
        // each slice's bytes when they decode it, so that a stack never
        // holds its files' pixel bytes beside its voxels.
        reader.stopAtPixelData = catalogOnly;
        reader.deferPixelData = !catalogOnly;
        *dataset = reader.parse();
    } catch (const ImportError &error) {
        reading.notice = name + separator + error.message;
        return reading;
    }
    reading.catalogued.emplace(*dataset);
    reading.hasRows = dataset->uint16(tags::rows).has_value();
    if (!catalogOnly)
        reading.dataset = std::move(dataset);
    return reading;
}

FileReading readFileOrNotice(const QString &path, bool listed, bool catalogOnly, const std::stop_token &stop)
{
    try {
        return readFile(path, listed, catalogOnly, stop);
    } catch (const std::bad_alloc &) {
        // A damaged file can announce more than the machine holds; that
        // costs this file only.
        FileReading reading;
        reading.notice = fileName(path) + separator + QStringLiteral("Not enough memory to read file");
        return reading;
    }
}

enum class Path { skip, flatReference, volumeCandidate };

Path classify(const Dataset &dataset, const QString &modality)
{
    if (ReferenceSeries::isPlanarNM(dataset))
        return Path::flatReference;
    if (volumeModalities.contains(modality))
        return Path::volumeCandidate;
    if (projectionModalities.contains(modality))
        return Path::flatReference;
    const QString sopClass = dataset.string(tags::sopClassUID);
    if (sopClass == secondaryCaptureClass || sopClass.startsWith(secondaryCaptureClass + u'.'))
        return Path::flatReference;
    return Path::skip;
}

// Starts reading the files of items on the pool.
std::unique_ptr<ReadBatch> startReading(std::vector<PendingFile> &items, bool catalogOnly, const std::stop_token &stop)
{
    auto batch = std::make_unique<ReadBatch>();
    batch->items.swap(items);
    batch->readings.resize(batch->items.size());
    ReadBatch *read = batch.get();
    const std::size_t helpers = std::min(std::size_t(StudyImport::scanThreads()), batch->items.size());
    batch->reading.emplace(
        QThreadPool::globalInstance(), batch->items.size(),
        [read, catalogOnly, stop](std::size_t i) {
            const PendingFile &item = read->items[i];
            if (item.walkNotice.isEmpty())
                read->readings[i] = readFileOrNotice(item.path, item.listed, catalogOnly, stop);
        },
        helpers);
    return batch;
}

constexpr std::size_t scanBatchSize = 256;

} // namespace

// The batches started so far, in the order of the files.
struct StudyReadAhead::Batches {
    std::vector<std::unique_ptr<studyScan::ReadBatch>> started;
    std::vector<studyScan::PendingFile> pending;
    std::size_t files = 0; // in started and pending
    bool full = false;     // no further file is taken
};

StudyReadAhead::StudyReadAhead(bool catalogOnly, std::stop_token stop)
    : catalogOnly_(catalogOnly), stop_(std::move(stop)), batches_(std::make_unique<Batches>())
{
}

StudyReadAhead::~StudyReadAhead() = default;

void StudyReadAhead::add(const QString &path)
{
    Batches &batches = *batches_;
    if (batches.full)
        return;
    batches.pending.push_back(PendingFile{path, true, {}});
    ++batches.files;
    if (batches.pending.size() < scanBatchSize)
        return;
    batches.started.push_back(startReading(batches.pending, catalogOnly_, stop_));
    batches.full = batches.started.size() >= (catalogOnly_ ? maximumCatalogueBatches : maximumBatches);
}

bool StudyReadAhead::readsAheadFor(const StudyImport::Request &request) const
{
    const Batches &batches = *batches_;
    if (!request.files || request.catalogOnly != catalogOnly_ || request.stop != stop_
        || batches.files > std::size_t(request.files->size()))
        return false;
    std::size_t i = 0;
    const auto matches = [&](const std::vector<PendingFile> &items) {
        for (const PendingFile &item : items)
            if (item.path != request.files->at(qsizetype(i++)))
                return false;
        return true;
    };
    for (const std::unique_ptr<ReadBatch> &batch : batches.started)
        if (!matches(batch->items))
            return false;
    return matches(batches.pending);
}

namespace {

// One call of StudyImport::load: the result under construction and the
// working tables, all released at the end.
class Scan
{
public:
    Scan(const QString &folder, const StudyImport::Request &request)
        : folder_(folder), request_(request)
    {
    }

    StudyImport result;

    void notice(const QString &text) { result.issues.append(text); }

    // Files are read in batches on the pool's threads and used here one
    // after another in the order they were given, so the records, notices
    // and their order do not depend on the number of threads; a batch bounds
    // the data sets held at once (two batches: one being read while the one
    // before is used). A notice of the walk waits in line with the files.
    void scanListed(const QString &path) { queue(PendingFile{path, true, {}}); }
    void scanFile(const QString &path) { queue(PendingFile{path, false, {}}); }
    void queuedNotice(const QString &text) { queue(PendingFile{{}, false, text}); }

    // Takes over the batches read ahead, which hold the first of the listed
    // files in order; returns how many files they hold. Their files are used
    // exactly as if this scan had read them.
    std::size_t adopt(StudyReadAhead::Batches &ahead)
    {
        // None is used yet: they are used one by one as the batches after
        // them start, so that the pool reads on while they are used.
        for (std::unique_ptr<ReadBatch> &batch : ahead.started)
            reading_.push_back(std::move(batch));
        ahead.started.clear();
        for (PendingFile &item : ahead.pending)
            queue(std::move(item));
        ahead.pending.clear();
        return ahead.files;
    }

    // Starts reading the files queued so far, then uses the batch read
    // before them meanwhile: using is one thread's work, and the pool would
    // otherwise wait for it between batches.
    void flush()
    {
        start(pending_.empty() ? nullptr : startReading(pending_, request_.catalogOnly, request_.stop));
    }

    void finish()
    {
        flush();
        while (!reading_.empty())
            useOldest();
        if (!request_.catalogOnly) {
            StackTable::BuildContext context;
            context.sources = &request_.sources;
            context.overrides = &request_.overrides;
            stacks_.buildVolumes(context, result.volumes, result.issues);
        }
        sortReferences();
    }

private:
    const QString &folder_;
    const StudyImport::Request &request_;
    StackTable stacks_;
    std::map<QString, ReferenceSeries> references_;
    std::set<QString> seen_;

    std::vector<PendingFile> pending_;
    // The batches being read in the background, oldest first: one, or
    // those read ahead while they are used.
    std::deque<std::unique_ptr<ReadBatch>> reading_;
    std::int64_t filesUsed_ = 0;

    // Adds batch (none: nothing new) to those being read, then uses the
    // oldest batch meanwhile: one per call, while another is still being read
    // or when nothing new came.
    void start(std::unique_ptr<ReadBatch> batch)
    {
        const bool added = batch != nullptr;
        if (added)
            reading_.push_back(std::move(batch));
        if (reading_.size() > 1 || (!added && !reading_.empty()))
            useOldest();
    }

    void useOldest()
    {
        const std::unique_ptr<ReadBatch> oldest = std::move(reading_.front());
        reading_.pop_front();
        use(*oldest);
    }

    void use(ReadBatch &batch)
    {
        batch.reading->join();
        for (std::size_t i = 0; i < batch.items.size(); ++i) {
            if (!batch.items[i].walkNotice.isEmpty())
                notice(batch.items[i].walkNotice);
            else
                use(batch.items[i].path, std::move(batch.readings[i]));
            if (request_.fileRead && batch.items[i].walkNotice.isEmpty())
                request_.fileRead(++filesUsed_, request_.files ? std::int64_t(request_.files->size()) : 0);
        }
    }
    void queue(PendingFile item)
    {
        pending_.push_back(std::move(item));
        if (pending_.size() >= scanBatchSize)
            flush();
    }

    void use(const QString &path, FileReading reading)
    {
        if (reading.unavailable) {
            notice(reading.notice);
            return;
        }
        throwIfStopped(request_.stop);
        if (!reading.notice.isEmpty()) {
            notice(reading.notice);
            return;
        }
        if (!reading.catalogued)
            return;
        try {
            useReading(path, std::move(reading));
        } catch (const std::bad_alloc &) {
            notice(fileName(path) + separator + QStringLiteral("Not enough memory to read file"));
        }
    }

    void useReading(const QString &path, FileReading reading)
    {
        const CataloguedInstance &catalogued = *reading.catalogued;
        const QString &modality = catalogued.modality;
        const QString &studyUID = catalogued.studyUID;
        const QString studyKey = studyUID.isEmpty() ? folder_ : studyUID;
        const StudyRecord *source = sourceOf(studyKey);

        if (request_.launcherGroupID && (!source || !source->files.contains(path))) {
            notice(fileName(path) + separator + QStringLiteral("A source image has changed study."));
            return;
        }
        if (request_.expectedStudy && *request_.expectedStudy != studyKey)
            return;
        if (modality.isEmpty() || !reading.hasRows)
            return;

        catalogue(studyKey, source, catalogued, path);
        if (request_.catalogOnly)
            return;

        const QString name = fileName(path);
        std::shared_ptr<Dataset> dataset = std::move(reading.dataset);

        const std::optional<StudyHeaderOverrides> &overrides =
            source && source->metadataOverride ? source->metadataOverride : request_.overrides;
        if (overrides)
            applyOverrides(*dataset, *overrides);
        if (request_.launcherGroupID) {
            const QByteArray group = request_.launcherGroupID->toUtf8();
            dataset->values[tags::studyInstanceUID] = SharedBytes::copyOf(group.constData(), group.size());
            dataset->utf8Overrides.insert(tags::studyInstanceUID);
        }

        const Path path_ = classify(*dataset, modality);
        if (path_ == Path::skip)
            return;

        const QString series = dataset->string(tags::seriesInstanceUID);
        const QString sop = dataset->string(tags::sopInstanceUID);
        const QString seriesNumber = dataset->string(tags::seriesNumber);
        const QString seriesDescription = dataset->string(tags::seriesDescription);
        const QString label = QStringLiteral("Series ") + seriesNumber + u' ' + seriesDescription +
                              separator + name;
        if (series.isEmpty()) {
            notice(label + separator + QStringLiteral("Missing series UID"));
            return;
        }
        if (!sop.isEmpty() && seen_.count(sop))
            return;

        const QString effectiveStudy = request_.launcherGroupID.value_or(studyUID);
        QString &title = result.studyTitles[effectiveStudy];
        if (title.isEmpty())
            title = dataset->string(tags::studyDescription);

        try {
            if (path_ == Path::flatReference || ReferenceSeries::isSurview(*dataset))
                addReference(*dataset, path_ == Path::flatReference, overrides, effectiveStudy,
                             series, seriesNumber, seriesDescription, modality);
            else
                fileFrames(std::move(dataset), series, modality);
        } catch (const ImportError &error) {
            notice(label + separator + error.message);
            return;
        }
        if (!sop.isEmpty())
            seen_.insert(sop);
    }

    const StudyRecord *sourceOf(const QString &studyKey) const
    {
        const auto found = request_.sources.find(studyKey);
        return found == request_.sources.end() ? nullptr : &found->second;
    }

    // The catalogue sees the data set as read, before overrides and rewrites.
    void catalogue(const QString &studyKey, const StudyRecord *source, const CataloguedInstance &instance,
                   const QString &path)
    {
        auto found = result.catalog.find(studyKey);
        if (found == result.catalog.end()) {
            const QString folder = source ? source->folder : folder_;
            found = result.catalog.emplace(studyKey, StudyRecord(studyKey, folder, instance)).first;
        }
        found->second.add(instance, path);
    }

    void addReference(const Dataset &dataset, bool flat,
                      const std::optional<StudyHeaderOverrides> &overrides,
                      const QString &effectiveStudy, const QString &series,
                      const QString &seriesNumber, const QString &seriesDescription,
                      const QString &modality)
    {
        std::vector<ReferenceCapture> captures = ReferenceCapture::decode(dataset, flat, 0, true);
        for (ReferenceCapture &capture : captures) {
            if (overrides && overrides->date)
                capture.clinical.setDate(*overrides->date);
            capture.buildPlanarVolume(dataset);
        }

        auto found = references_.find(series);
        if (found == references_.end()) {
            ReferenceSeries entry;
            entry.id = series;
            entry.number = seriesNumber;
            entry.name = seriesDescription;
            entry.study = effectiveStudy;
            entry.modality = modality;
            found = references_.emplace(series, std::move(entry)).first;
        }
        ReferenceSeries &reference = found->second;
        for (ReferenceCapture &capture : captures)
            reference.frames.push_back(std::move(capture));
        reference.acquisition.merge(AcquisitionInfo(dataset));
    }

    void fileFrames(std::shared_ptr<Dataset> dataset, const QString &series, const QString &modality)
    {
        const QString echo = dataset->string(tags::echoNumbers);
        const std::vector<ImageFrame> frames = ImageFrame::frames(std::shared_ptr<const Dataset>(std::move(dataset)));
        for (const ImageFrame &frame : frames)
            stacks_.file(frame, series, modality, echo);
    }

    void sortReferences()
    {
        std::vector<ReferenceSeries> references;
        references.reserve(references_.size());
        for (auto &[id, reference] : references_)
            references.push_back(std::move(reference));
        references_.clear();

        std::stable_sort(references.begin(), references.end(),
                         [](const ReferenceSeries &a, const ReferenceSeries &b) {
                             const std::int64_t x = leadingInteger(a.number);
                             const std::int64_t y = leadingInteger(b.number);
                             if (x != y)
                                 return x < y;
                             return codePointLess(a.id, b.id);
                         });
        for (ReferenceSeries &reference : references)
            std::stable_sort(reference.frames.begin(), reference.frames.end(),
                             [](const ReferenceCapture &a, const ReferenceCapture &b) {
                                 if (a.instance != b.instance)
                                     return a.instance < b.instance;
                                 if (a.sop != b.sop)
                                     return codePointLess(a.sop, b.sop);
                                 return a.frame < b.frame;
                             });
        result.references = std::move(references);
    }
};

} // namespace

StudyImport StudyImport::load(const QString &folder, const Request &request)
{
    Scan scan(folder, request);
    if (request.files) {
        qsizetype first = 0;
        if (request.readAhead && request.readAhead->readsAheadFor(request))
            first = qsizetype(scan.adopt(*request.readAhead->batches_));
        for (qsizetype i = first; i < request.files->size(); ++i)
            scan.scanListed(request.files->at(i));
        scan.finish();
        return std::move(scan.result);
    }
    // The folder itself may be a link to the folder the user meant; links
    // found inside it are never followed. Hidden entries are read too.
    QString root = folder;
    while (root.size() > 1 && root.endsWith(u'/'))
        root.chop(1);
    bool unreadable = false;
    const auto onEntry = [&](const FolderWalk::Entry &entry) {
        if (entry.depth == 0 && !entry.isFolder()) {
            unreadable = true; // a file where a folder was asked for
            return FolderWalk::Step::stop;
        }
        if (entry.depth > 0 && !entry.isFolder())
            scan.scanFile(entry.path);
        return FolderWalk::Step::enter;
    };
    const auto onError = [&](const QString &path, int error) {
        if (path == root)
            unreadable = true;
        else
            scan.queuedNotice(fileName(path) + separator + errnoText(error));
    };
    if (!FolderWalk::walk(folder, FolderWalk::Rules(), onEntry, onError) && unreadable) {
        StudyImport failed;
        failed.issues.append(QStringLiteral("Unable to open folder"));
        return failed;
    }
    scan.finish();
    return std::move(scan.result);
}

std::shared_ptr<Volume> StudyImport::buildVolume(std::vector<ImageFrame> frames,
                                                 const std::optional<QString> &date)
{
    return VolumeBuilder::build(std::move(frames), date, VolumeBuilder::physicalMemory());
}

int StudyImport::scanThreads()
{
    return std::max(1, QThreadPool::globalInstance()->maxThreadCount());
}

void StudyImport::sortStack(std::vector<ImageFrame> &frames, const ImageFrame &reference, Vec3 normal)
{
    VolumeBuilder::sortStack(frames, reference, normal);
}

StudyImport loadStudy(const StudyRecord &record)
{
    StudyImport::Request request;
    QStringList files(record.files.begin(), record.files.end());
    std::sort(files.begin(), files.end(),
              [](const QString &a, const QString &b) { return codePointLess(a, b); });
    request.files = std::move(files);
    request.catalogOnly = false;

    if (!record.sourceRecords) {
        request.expectedStudy = record.id;
        request.overrides = record.metadataOverride;
        return StudyImport::load(record.folder, request);
    }

    for (const StudyRecord &source : *record.sourceRecords)
        request.sources.emplace(source.id, source); // keeps the first record of an id
    request.launcherGroupID = record.id;
    StudyImport result = StudyImport::load(record.folder, request);
    result.launcherGroupID = record.id;
    return result;
}

QFuture<void> loadStudyInBackground(const StudyRecord &record, QObject *context,
                                    std::function<void(StudyImport)> done)
{
    // A pool of its own: building a volume waits on the global pool for its
    // slices, and a load that held a global thread while waiting could starve it.
    static QThreadPool *loaders = [] {
        auto *pool = new QThreadPool;
        pool->setMaxThreadCount(2);
        return pool;
    }();
    return runInBackground(loaders, context, [record] { return loadStudy(record); }, std::move(done));
}

std::optional<Dataset> representativeHeader(const SeriesIndex &series)
{
    const auto representative = series.representativeInstance();
    if (!representative)
        return std::nullopt;
    int error = 0;
    auto file = std::make_shared<RegularFile>(RegularFile::open(representative->file, RegularFile::Links::follow, error));
    if (!file->isOpen())
        return std::nullopt;
    try {
        DICOMReader reader(std::move(file));
        reader.stopAtPixelData = true;
        return reader.parse();
    } catch (const std::exception &) {
        return std::nullopt; // an unreadable or foreign file
    }
}

QString resolvedSex(const StudyRecord &record)
{
    if (record.sex)
        return *record.sex;
    if (!record.series)
        return {};
    for (const SeriesIndex &entry : *record.series)
        if (const auto dataset = representativeHeader(entry))
            return ClinicalMetadata(*dataset, 0).sex;
    return {};
}
