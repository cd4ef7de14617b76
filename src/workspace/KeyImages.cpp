#include "workspace/Workspace.h"

#include "base/ImportError.h"
#include "database/KeyImageSeries.h"
#include "database/StudyDatabase.h"
#include "import/StudyImport.h"
#include "platform/FileSystem.h"
#include "platform/RegularFile.h"
#include "platform/SaveChooser.h"
#include "volume/Volume.h"
#include "workspace/ViewportCapture.h"

#include <QTimer>

#include <algorithm>
#include <cerrno>

// The Snapshot command and what follows from it: the key image of the pane as
// the screen shows it, its status message and "Save Copy…".

namespace {

const QString notLoaded = QStringLiteral("Select a loaded viewport first.");
const QString notVisible = QStringLiteral("Select a visible viewport first.");
const QString changedDuringCapture = QStringLiteral("The selected study or viewport changed during capture.");

// What a key image of a pane records besides its pixels, and the
// acquisition it shows.
struct Subject {
    QString study;
    ClinicalMetadata info;
    AcquisitionInfo acquisition;
};

// The shown frame of a reference series, else the slice of the pane's volume.
std::optional<Subject> subjectOf(const Workspace &target, Pane pane)
{
    if (const std::optional<ReferenceSeries> &series = target.referenceSeries()) {
        const int frame = target.referenceFrame();
        if (frame >= 0 && std::size_t(frame) < series->frames.size())
            return Subject{series->study, series->frames[std::size_t(frame)].clinical, series->acquisition};
    }
    if (const std::shared_ptr<Volume> volume = target.volume(pane))
        return Subject{volume->study, volume->clinicalMetadata(target.views().sliceLocationFor(pane)), volume->acquisition};
    return std::nullopt;
}

// What a pane showed when its pixels were asked for; the image stands only
// if the pane shows the same once they are taken.
struct Shown {
    std::shared_ptr<Volume> volume;
    std::optional<QString> series;
    Pane pane;
    bool operator==(const Shown &) const = default;
};

Shown shownBy(const Workspace &target, Pane pane)
{
    const std::optional<ReferenceSeries> &series = target.referenceSeries();
    return {target.volume(pane), series ? std::optional<QString>(series->id) : std::nullopt, target.focusedPane()};
}

bool isOpenIn(const StudyBrowserState &browser, const QString &study)
{
    const std::vector<BrowserStudy> &studies = browser.browserStudies();
    return std::any_of(studies.begin(), studies.end(),
                       [&](const BrowserStudy &entry) { return entry.includesStudy(study); });
}

// The new image joins its series in the browser (once, by SOP Instance UID).
// A new series is listed with the acquisition it was taken of: without one
// of its own it would stand under a heading of its own, which reads as the
// study listed twice.
void listKeyImage(StudyBrowserState &studies, const SavedKeyImage &saved, const Subject &subject)
{
    const std::vector<ReferenceSeries> &references = studies.references();
    const auto known = std::find_if(references.begin(), references.end(),
                                    [&](const ReferenceSeries &series) { return series.id == saved.series.id; });
    ReferenceSeries series = known == references.end() ? saved.series : *known;
    if (known == references.end())
        series.acquisition = subject.acquisition;
    const bool listed = std::any_of(series.frames.begin(), series.frames.end(),
                                    [&](const ReferenceCapture &frame) { return frame.sop == saved.capture.sop; });
    if (!listed)
        series.frames.push_back(saved.capture);
    StudyImport written;
    written.references = {std::move(series)};
    studies.mergeWrittenSeries(written, subject.study);
}

// The message goes after its lifetime unless a newer key image (or a new
// Snapshot) replaced it meanwhile.
void announceKeyImage(Workspace &window, const SavedKeyImage &saved)
{
    window.lastSnapshot.set(saved.file);
    window.snapshotMessage.set(QStringLiteral("Key image %1 saved").arg(saved.capture.instance));
    Workspace *announcing = &window;
    QTimer::singleShot(window.snapshotMessageLifetime, announcing, [announcing, file = saved.file] {
        if (announcing->lastSnapshot() != file)
            return;
        announcing->snapshotMessage.set(QString());
        announcing->lastSnapshot.set(std::nullopt);
    });
}

} // namespace

void Workspace::captureKeyImage(Workspace &target, StudyDatabase &database, ViewportCapture &capture)
{
    if (snapshotBusy())
        return;
    const Pane pane = target.focusedPane();
    // A playing dynamic cine would move on under the capture.
    const bool resumeCine = target.planarSeries && target.planarSeries->isDynamic() && target.views().isPlaying(pane);
    if (resumeCine)
        target.views().setPlaying(false, pane);
    snapshotBusy.set(true);
    snapshotMessage.set(QString());
    lastSnapshot.set(std::nullopt);

    const QPointer<Workspace> window(this);
    const QPointer<Workspace> shown(&target);
    const QPointer<StudyDatabase> catalogue(&database);
    // However the run ends.
    const auto finish = [window, shown, pane, resumeCine] {
        if (window)
            window->snapshotBusy.set(false);
        if (resumeCine && shown)
            shown->views().setPlaying(true, pane);
    };
    const auto fail = [catalogue, finish](const QString &message) {
        if (catalogue)
            catalogue->setError(message);
        finish();
    };

    Subject subject;
    Bitmap image;
    try {
        const std::optional<Subject> found = subjectOf(target, pane);
        if (!found)
            throw ImportError(notLoaded);
        subject = *found;
        const ViewportCapture::Grab grab = capture.find(target, pane);
        if (!grab)
            throw ImportError(notVisible);
        const Shown before = shownBy(target, pane);
        image = grab();
        if (!window || !shown || shownBy(*shown, pane) != before || !isOpenIn(window->studies(), subject.study))
            throw ImportError(changedDuringCapture);
    } catch (const ImportError &error) {
        fail(error.message);
        return;
    }

    database.saveKeyImage(image, subject.study, subject.info,
                          [window, subject, fail, finish](KeyImageOutcome outcome) {
                              if (!outcome.saved) {
                                  fail(outcome.failure);
                                  return;
                              }
                              if (window) {
                                  listKeyImage(window->studies(), *outcome.saved, subject);
                                  announceKeyImage(*window, *outcome.saved);
                              }
                              finish();
                          });
}

void Workspace::saveCopy(const QString &source, SaveChooser &chooser)
{
    const std::optional<QString> chosen = chooser.choose(FileSystem::displayName(source));
    if (!chosen || chosen->isEmpty())
        return;
    // Read whole and written atomically, a copy onto the file itself would
    // do no harm, but it would do nothing either.
    if (FileSystem::absolutePath(*chosen) == FileSystem::absolutePath(source))
        return;
    try {
        int error = 0;
        const RegularFile file = RegularFile::open(source, RegularFile::Links::follow, error);
        std::optional<SharedBytes> bytes;
        if (file.isOpen()) {
            bytes = file.readRest(0);
            error = errno;
        }
        if (!bytes)
            throw ImportError(QStringLiteral("The file \u201C%1\u201D could not be read (%2).")
                                  .arg(FileSystem::displayName(source), RegularFile::reason(error)));
        FileSystem::writeAtomically(*chosen, QByteArray::fromRawData(reinterpret_cast<const char *>(bytes->data()),
                                                                    qsizetype(bytes->size())));
    } catch (const ImportError &failure) {
        snapshotMessage.set(failure.message);
    }
}
