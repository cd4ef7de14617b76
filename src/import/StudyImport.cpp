#include "import/StudyImport.h"

#include "dicom/Tags.h"
#include "dicom/ClinicalMetadata.h"
#include "dicom/DICOMReader.h"
#include "dicom/FileBytes.h"
#include "base/ImportError.h"
#include "import/StackKey.h"
#include "platform/BackgroundTask.h"
#include "platform/FileSystem.h"
#include "volume/Volume.h"
#include "volume/VolumeBuilder.h"

#include <QFile>
#include <QThreadPool>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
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

QString fileName(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? path : path.mid(slash + 1);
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

// Depth-first walk of a folder, descending into each subfolder where it is met,
// like the platform's enumerator; hidden entries are not skipped. Symbolic
// links are reported as entries but never followed, so a link cycle cannot
// make the walk endless. Entries of one folder come in name order so that a
// scan of the same folder is always the same scan.
class FolderWalk
{
public:
    // False when the folder itself cannot be opened.
    bool open(const QString &folder)
    {
        QString root = folder;
        while (root.size() > 1 && root.endsWith(u'/'))
            root.chop(1);
        std::vector<QString> names;
        if (!list(root, names, nullptr))
            return false;
        pending_.push_back({root, std::move(names), 0});
        return true;
    }

    // The next entry's path; nothing at the end. Folders that cannot be read
    // on the way report through onError and are passed over.
    template <typename OnError>
    std::optional<QString> next(OnError onError)
    {
        while (!pending_.empty()) {
            Level &level = pending_.back();
            if (level.next >= level.names.size()) {
                pending_.pop_back();
                continue;
            }
            const QString path = level.folder + u'/' + level.names[level.next++];
            struct stat status {};
            const QByteArray encoded = FileSystem::encodedPath(path);
            if (::lstat(encoded.constData(), &status) == 0 && S_ISDIR(status.st_mode)) {
                std::vector<QString> names;
                int error = 0;
                if (list(path, names, &error))
                    pending_.push_back({path, std::move(names), 0});
                else
                    onError(fileName(path) + separator + errnoText(error));
            }
            return path;
        }
        return std::nullopt;
    }

private:
    struct Level {
        QString folder;
        std::vector<QString> names;
        std::size_t next = 0;
    };
    std::vector<Level> pending_;

    static bool list(const QString &folder, std::vector<QString> &names, int *error)
    {
        DIR *directory = ::opendir(FileSystem::encodedPath(folder).constData());
        if (!directory) {
            if (error)
                *error = errno;
            return false;
        }
        while (const dirent *entry = ::readdir(directory)) {
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
                continue;
            names.push_back(QFile::decodeName(entry->d_name));
        }
        ::closedir(directory);
        std::sort(names.begin(), names.end());
        return true;
    }
};

// The regular-file property, without following a symbolic link.
bool isRegularFile(const QString &path)
{
    struct stat status {};
    return ::lstat(FileSystem::encodedPath(path).constData(), &status) == 0 && S_ISREG(status.st_mode);
}

bool exists(const QString &path)
{
    struct stat status {};
    return ::stat(FileSystem::encodedPath(path).constData(), &status) == 0;
}

// A DICOM file starts with a 128-byte preamble and "DICM", or, without them,
// with an element of the meta or an early group in either byte order. Anything
// else is refused from its first bytes, so that a video or disk image of
// gigabytes in a study folder is never read whole or walked element by element.
bool mayBeDICOM(const QString &path)
{
    const int fd = ::open(FileSystem::encodedPath(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return true; // the read that follows reports why
    std::uint8_t head[132];
    std::size_t got = 0;
    while (got < sizeof head) {
        const ssize_t count = ::read(fd, head + got, sizeof head - got);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        got += std::size_t(count);
    }
    ::close(fd);
    if (got < 8)
        return true; // too short to judge; the reader names the fault
    if (got == sizeof head && std::memcmp(head + 128, "DICM", 4) == 0)
        return true;
    const auto plausibleGroup = [](unsigned group) {
        return group >= 0x0002 && group <= 0x0010 && group % 2 == 0;
    };
    return plausibleGroup(head[0] | unsigned(head[1]) << 8) ||
           plausibleGroup(unsigned(head[0]) << 8 | head[1]);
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

    void scanListed(const QString &path)
    {
        if (!exists(path)) {
            notice(QStringLiteral("Source image unavailable: ") + fileName(path));
            return;
        }
        scanFile(path);
    }

    void scanFile(const QString &path)
    {
        try {
            scanFileOrThrow(path);
        } catch (const std::bad_alloc &) {
            // A damaged file can announce more than the machine holds; that
            // costs this file only.
            notice(fileName(path) + separator + QStringLiteral("Not enough memory to read file"));
        }
    }

    void finish()
    {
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

    void scanFileOrThrow(const QString &path)
    {
        if (!isRegularFile(path))
            return;
        const QString name = fileName(path);
        if (name == QLatin1String(".DS_Store"))
            return;
        if (!mayBeDICOM(path)) {
            notice(name + separator + QStringLiteral("Not a DICOM file"));
            return;
        }

        SharedBytes bytes;
        try {
            bytes = readFileBytes(path);
        } catch (const ImportError &error) {
            notice(name + separator + error.message);
            return;
        }
        auto dataset = std::make_shared<Dataset>();
        try {
            DICOMReader reader(std::move(bytes));
            *dataset = reader.parse();
        } catch (const ImportError &error) {
            notice(name + separator + error.message);
            return;
        }

        const QString modality = dataset->string(tags::modality);
        const QString studyUID = dataset->string(tags::studyInstanceUID);
        const QString studyKey = studyUID.isEmpty() ? folder_ : studyUID;
        const StudyRecord *source = sourceOf(studyKey);

        if (request_.launcherGroupID && (!source || !source->files.contains(path))) {
            notice(name + separator + QStringLiteral("A source image has changed study."));
            return;
        }
        if (request_.expectedStudy && *request_.expectedStudy != studyKey)
            return;
        if (modality.isEmpty() || !dataset->uint16(tags::rows))
            return;

        catalogue(studyKey, source, *dataset, path);
        if (request_.catalogOnly)
            return;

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
    void catalogue(const QString &studyKey, const StudyRecord *source, const Dataset &dataset,
                   const QString &path)
    {
        auto found = result.catalog.find(studyKey);
        if (found == result.catalog.end()) {
            const QString folder = source ? source->folder : folder_;
            found = result.catalog.emplace(studyKey, StudyRecord(studyKey, folder, dataset)).first;
        }
        found->second.add(dataset, path);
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
        for (const QString &path : *request.files)
            scan.scanListed(path);
    } else {
        FolderWalk walk;
        if (!walk.open(folder)) {
            StudyImport failed;
            failed.issues.append(QStringLiteral("Unable to open folder"));
            return failed;
        }
        const auto onError = [&scan](const QString &text) { scan.notice(text); };
        while (const std::optional<QString> path = walk.next(onError))
            scan.scanFile(*path);
    }
    scan.finish();
    return std::move(scan.result);
}

std::shared_ptr<Volume> StudyImport::buildVolume(std::vector<ImageFrame> frames,
                                                 const std::optional<QString> &date)
{
    return VolumeBuilder::build(std::move(frames), date, VolumeBuilder::physicalMemory());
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

QString resolvedSex(const StudyRecord &record)
{
    if (record.sex)
        return *record.sex;
    if (!record.series)
        return {};
    for (const SeriesIndex &entry : *record.series) {
        const auto representative = entry.representativeInstance();
        if (!representative)
            continue;
        try {
            DICOMReader reader(readFileBytes(representative->file));
            const Dataset dataset = reader.parse();
            return ClinicalMetadata(dataset, 0).sex;
        } catch (const std::exception &) {
            // A missing, unreadable or foreign file: try the next series.
        }
    }
    return {};
}
