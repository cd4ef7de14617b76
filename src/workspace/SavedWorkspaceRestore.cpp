#include "workspace/Workspace.h"

#include "base/ImportError.h"
#include "database/StudyDatabase.h"
#include "import/StudyImport.h"
#include "platform/FileSystem.h"
#include "platform/RegularFile.h"
#include "mar/MetalReduction.h"
#include "volume/Volume.h"


#include <algorithm>
#include <cstdint>
#include <deque>

#include <sys/stat.h>

// Bringing back a study's saved workspace. Everything that can fail (the
// file, its study, the comparison studies, every stack and series it names)
// is settled before the window changes; from the first change on, the
// restore runs to its end.

namespace {

const char *const cancelledMessage = "Restoring the workspace was cancelled because the open studies changed.";
const char *const unavailableMessage = "A series used by this saved workspace is unavailable.";
const char *const restoreObjectName = "savedWorkspaceRestore";

// A saved workspace is a few hundred kilobytes; a file far beyond that is not
// one and is not read into memory.
constexpr std::uint64_t largestFile = std::uint64_t(256) << 20;

// Whether anything, a dangling symbolic link included, has the file's name.
bool isPresent(const QString &path)
{
    struct stat status {};
    return ::lstat(FileSystem::encodedPath(path).constData(), &status) == 0;
}

// Read as the annotation files are: only a regular file under its own name,
// never through a symbolic link, never a FIFO (which would block) or a device
// (which would never end), never beyond the limit. Such a thing in the
// file's place is a damaged workspace; a file the system cannot read says why.
Workspace::Session readSession(const QString &path)
{
    int error = 0;
    const std::optional<SharedBytes> bytes = RegularFile::readWhole(path, RegularFile::Links::refuse, largestFile, error);
    if (!bytes && (error == RegularFile::notRegular || error == RegularFile::tooLarge))
        throw ImportError(QStringLiteral("The saved workspace is damaged (file: %1).").arg(RegularFile::reason(error)));
    if (!bytes)
        throw ImportError(QStringLiteral("The saved workspace could not be read (%1).").arg(RegularFile::reason(error)));
    return Workspace::Session::fromBinary(
        QByteArrayView(reinterpret_cast<const char *>(bytes->data()), qsizetype(bytes->size())));
}

bool showsStudy(const std::vector<BrowserStudy> &studies, const QString &id)
{
    return std::any_of(studies.begin(), studies.end(), [&](const BrowserStudy &study) { return study.id == id; });
}

// The records of the comparison studies that are not open, in the file's
// order, each once.
std::vector<StudyRecord> comparisonRecords(const Workspace::Session &session, const std::vector<BrowserStudy> &open,
                                           const std::vector<StudyRecord> &worklist)
{
    std::vector<StudyRecord> records;
    for (const QString &id : session.studies) {
        if (showsStudy(open, id))
            continue;
        if (std::any_of(records.begin(), records.end(), [&](const StudyRecord &r) { return r.id == id; }))
            continue;
        const auto found =
            std::find_if(worklist.begin(), worklist.end(), [&](const StudyRecord &r) { return r.id == id; });
        if (found == worklist.end())
            throw ImportError(QStringLiteral("A comparison study is missing from the database."));
        records.push_back(*found);
    }
    return records;
}

bool hasDatabaseFolder(const MeasurementSession &marks)
{
    if (!marks.patientNotes || !marks.patientNotes->annotationFiles.databaseFolder)
        return false;
    return !marks.patientNotes->annotationFiles.databaseFolder().isEmpty();
}

} // namespace

// One restore in progress, owned by the workspace it restores: when the
// workspace goes, so does the restore, and a study that finishes loading
// afterwards is dropped with its context.
class SavedWorkspaceRestore final : public QObject
{
public:
    struct Loaded {
        StudyImport import;
        QString folder;
    };

    SavedWorkspaceRestore(Workspace &workspace, Workspace::Session session, std::vector<StudyRecord> pending,
                          Workspace::RestoreDone done)
        : QObject(&workspace), workspace_(workspace), session_(std::move(session)),
          pending_(pending.begin(), pending.end()), token_(workspace.studies().browserSession), done_(std::move(done))
    {
        setObjectName(QLatin1String(restoreObjectName));
    }

    // Loads the next comparison study, or finishes when none is left. Loads
    // run one at a time: the next starts only when the previous arrived.
    void next()
    {
        if (pending_.empty()) {
            finish();
            return;
        }
        const StudyRecord record = pending_.front();
        pending_.pop_front();
        const auto arrived = [this, folder = record.folder](StudyImport import) {
            // A load of a restore already ended, waiting for its deletion.
            if (ended_)
                return;
            loaded_.push_back({std::move(import), folder});
            next();
        };
        if (workspace_.comparisonStudyLoader)
            workspace_.comparisonStudyLoader(record, this, arrived);
        else
            loadStudyInBackground(record, this, arrived);
    }

    // Ends the restore unapplied, telling its caller.
    void cancel() { end(QString::fromLatin1(cancelledMessage)); }

private:
    void finish()
    {
        if (workspace_.studies().browserSession != token_) {
            cancel();
            return;
        }
        Workspace::SeriesTable references;
        Workspace::StackTable volumes;
        collect(references, volumes);
        std::set<Workspace::StackKey> stacks;
        for (const auto &[key, volume] : volumes)
            stacks.insert(key);
        try {
            Workspace::validateSavedPane(session_.root, stacks, references);
        } catch (const ImportError &error) {
            end(error.message);
            return;
        }
        apply(references, volumes);
        end(std::nullopt);
    }

    // The series and volumes the saved tree may name: the window's, then each
    // loaded study's, then the planar volumes of every series; the first of
    // equal names wins.
    void collect(Workspace::SeriesTable &references, Workspace::StackTable &volumes) const
    {
        for (const ReferenceSeries &series : workspace_.studies().references())
            references.emplace(series.id, series);
        for (const Loaded &study : loaded_)
            for (const ReferenceSeries &series : study.import.references)
                references.emplace(series.id, series);
        const auto addVolume = [&volumes](const std::shared_ptr<Volume> &volume) {
            if (volume)
                volumes.emplace(Workspace::stackKey(*volume), volume);
        };
        for (const std::shared_ptr<Volume> &volume : workspace_.volumes())
            addVolume(volume);
        for (const Loaded &study : loaded_)
            for (const std::shared_ptr<Volume> &volume : study.import.volumes)
                addVolume(volume);
        for (const auto &[id, series] : references)
            for (const ReferenceCapture &capture : series.frames)
                addVolume(capture.planarVolume);
    }

    void apply(const Workspace::SeriesTable &references, const Workspace::StackTable &volumes)
    {
        Workspace &w = workspace_;
        for (const Loaded &study : loaded_)
            w.studies().applyImport(study.import, study.folder, true);
        for (Workspace *member : w.workspaceTree())
            member->marks().resetMeasurements();

        Workspace::SavedPairs pairs;
        Workspace::applySavedPane(session_.root, volumes, references, w.tabs().batchPreferences, pairs, w);

        // The display state of every workspace, after the tree exists and
        // before its marks; a focus written here reports to the window, so
        // the saved slot choices are put back last.
        for (const auto &[member, pane] : pairs)
            member->applyViewState(pane->view);
        for (const auto &[member, pane] : pairs) {
            member->rows().activeAssignment.set(pane->active);
            member->rows().maximizedAssignment.set(pane->maximized);
        }

        for (const auto &[member, pane] : pairs)
            if (hasDatabaseFolder(member->marks()))
                member->marks().reloadMeasurements(std::set<QUuid>(pane->marks.begin(), pane->marks.end()), {});

        std::set<QUuid> loaded;
        for (const auto &[member, pane] : pairs)
            for (const ImageMeasurement &mark : member->marks().measurements())
                loaded.insert(mark.id);
        for (const auto &[member, pane] : pairs) {
            if (hasDatabaseFolder(member->marks()))
                member->marks().reloadMeasurements(std::nullopt, loaded);
            std::set<QUuid> held;
            for (const ImageMeasurement &mark : member->marks().measurements()) {
                loaded.insert(mark.id);
                held.insert(mark.id);
            }
            std::vector<QUuid> selected;
            for (const QUuid &id : pane->selected)
                if (held.count(id))
                    selected.push_back(id);
            member->marks().selectedIDs.set(std::move(selected));
            member->marks().inspectedID.set(pane->inspected);
        }

        for (const Workspace::Session::MetalDisplay &entry : session_.metal) {
            const auto volume = volumes.find(entry.stack);
            const std::optional<MARStrength> strength = fromRawValue<MARStrength>(entry.strength);
            if (volume == volumes.end() || !volume->second || !strength)
                continue;
            metalReductionOf(*volume->second).select(entry.enabled, *strength, volume->second);
        }
        w.studies().browserVisible.set(session_.browserVisible);
    }

    // Tells the caller once and goes.
    void end(const std::optional<QString> &failure)
    {
        if (ended_)
            return;
        ended_ = true;
        setObjectName(QString());
        Workspace::RestoreDone done = std::move(done_);
        done_ = nullptr;
        deleteLater();
        if (done)
            done(failure);
    }

    Workspace &workspace_;
    Workspace::Session session_;
    std::deque<StudyRecord> pending_;
    std::vector<Loaded> loaded_;
    QUuid token_;
    Workspace::RestoreDone done_;
    bool ended_ = false;
};

void Workspace::restoreWorkspace(const StudyDatabase &database, bool silentWhenMissing, RestoreDone done)
{
    const auto fail = [&done](const QString &message) {
        if (done)
            done(message);
    };
    // One restore at a time: a new request supersedes one still loading.
    if (auto *running = findChild<SavedWorkspaceRestore *>(QLatin1String(restoreObjectName),
                                                           Qt::FindDirectChildrenOnly))
        running->cancel();

    if (studies().browserStudies->empty())
        return fail(QStringLiteral("Open a study first."));
    const QString study = studies().browserStudies->front().id;
    std::vector<StudyRecord> pending;
    std::optional<Session> session;
    try {
        if (!marks().patientNotes)
            throw ImportError(QStringLiteral("Open a study before saving the workspace."));
        const QString path = marks().patientNotes->annotationFiles.workspaceURL(study);
        if (!isPresent(path)) {
            if (silentWhenMissing) {
                if (done)
                    done(std::nullopt);
                return;
            }
            throw ImportError(QStringLiteral("This study has no saved workspace yet."));
        }
        session = readSession(path);
        if (session->version != 1 || session->studies.isEmpty() || session->studies.front() != study)
            throw ImportError(QStringLiteral("This workspace belongs to another study or version."));
        pending = comparisonRecords(*session, studies().browserStudies(), database.worklist());
    } catch (const ImportError &error) {
        return fail(error.message);
    }

    auto *restore = new SavedWorkspaceRestore(*this, std::move(*session), std::move(pending), std::move(done));
    restore->next();
}

void Workspace::validateSavedPane(const SavedPane &pane, const std::set<StackKey> &stacks,
                                  const SeriesTable &references)
{
    const auto unavailable = [] { return ImportError(QString::fromLatin1(unavailableMessage)); };
    for (const std::optional<StackKey> *key : {&pane.anatomy, &pane.nuclear, &pane.fusionCandidate, &pane.marLink})
        if (*key && !stacks.count(**key))
            throw unavailable();
    for (const std::optional<QString> *id : {&pane.reference, &pane.planar}) {
        if (!*id)
            continue;
        const auto series = references.find(**id);
        if (series == references.end())
            throw unavailable();
        if (pane.frame < 0 || std::size_t(pane.frame) >= series->second.frames.size())
            throw unavailable();
    }
    for (const auto &[slot, child] : pane.assigned)
        validateSavedPane(child, stacks, references);
    for (const auto &[name, child] : pane.tabs)
        validateSavedPane(child, stacks, references);
}
