#pragma once

// The files that keep what the user adds to a study beyond its images, below
// the database folder D:
//
//   D/Annotations Ovira/S/Workspace.plist   the study's saved workspace
//   D/Annotations Ovira/S/K/I.mark          one mark (SavedAnnotation)
//   D/Annotations Ovira/S/K/I.boxes         its statistics cards and callouts
//   D/Annotations Ovira/S/K/Tracer.plist    the stack's tracer edit (SavedTracer)
//
// S is sha256Hex of the study key (a volume's annotationStudy), K that of the
// stack key (Volume::annotationKey()), I the mark's upper-case identifier.
// Every file is a binary property list, written whole and atomically after
// its folder has been made. Anything else in these folders is left alone.
//
// The store runs on the main thread and does its file work synchronously.
// Several programs may use one database: every write of a study's files holds
// the study's lock file (S/.lock) while it is made. A write that a kill cut
// short leaves "<file>.XXXXXX" behind; those older than the running process
// are removed when the study's marks are loaded and by removeAll.
// Until databaseFolder is set no volume has a folder: the quiet operations do
// nothing and say nothing, the throwing ones throw. The quiet operations send
// failures to reportError as "Study annotations: " followed by the
// description, and return normally.

#include "base/PropertyList.h"
#include "measure/SavedAnnotation.h"
#include "pane/Pane.h"
#include "volume/TracerAdministration.h"

#include <QPointF>
#include <QString>
#include <QUuid>

#include <functional>
#include <map>
#include <optional>
#include <set>

struct ImageMeasurement;
struct Volume;

// The content of "Tracer.plist": the administration as read from DICOM when
// the user edited it, and the edit. Both keys are required.
struct SavedTracer {
    TracerAdministration original;
    TracerAdministration edited;

    PropertyList toPropertyList() const;
    // Throws ImportError naming the key that cannot be read.
    static SavedTracer fromPropertyList(const PropertyList &value);

    friend bool operator==(const SavedTracer &, const SavedTracer &) = default;
};

class StudyAnnotations
{
public:
    // The remembered state of one statistics card or projection callout of a
    // mark on one pane.
    struct Box {
        std::optional<QPointF> center; // view points; absent when the caller has none
        bool collapsed = false;

        PropertyList toPropertyList() const;
        // Throws ImportError naming the key that cannot be read.
        static Box fromPropertyList(const PropertyList &value);

        friend bool operator==(const Box &, const Box &) = default;
    };

    // A ".boxes" file: "MPR/<pane title>" for the card on a pane's slices,
    // "MIP/<pane title>" for the callout on its projection.
    using Boxes = std::map<QString, Box>;
    // Takes each loaded record; may throw, which is reported like a file error.
    using MarkHandler = std::function<void(const SavedAnnotation &)>;

    StudyAnnotations() = default;
    StudyAnnotations(const StudyAnnotations &) = delete;
    StudyAnnotations &operator=(const StudyAnnotations &) = delete;

    // Yields the database folder; asked afresh by every operation, so a moved
    // database is followed. An empty answer counts as no folder.
    std::function<QString()> databaseFolder;
    // Receives the failure messages of the quiet operations.
    std::function<void(const QString &message)> reportError;

    // Every ".mark" path this store wrote with success or loaded a record from
    // that its handler accepted, as built from the folder and the file name.
    // writeMark without commit leaves these files alone. Never cleared.
    const std::set<QString> &committedDestinations() const { return committedDestinations_; }

    // The stack folder of a volume; none without a database folder or when the
    // volume's study or source stack is empty. Not created here.
    std::optional<QString> folder(const Volume &volume) const;
    // Where the study's workspace is saved. Throws ImportError "Open a study
    // before saving the workspace." without a database folder or study key.
    QString workspaceURL(const QString &study) const;

    // Files the mark under the volume. Throws ImportError "A measurement has no
    // source series in the database." when the volume has no folder, and the
    // write's error when it fails (the old file then stays as it was). Without
    // commit, a file already in committedDestinations is left as it is.
    void writeMark(const ImageMeasurement &mark, const Volume &volume, bool commit);
    // writeMark with commit; quiet, and silent for a volume without a folder.
    void saveMark(const ImageMeasurement &mark, const Volume &volume);

    // Hands every ".mark" record of the volume's stack folder to each, in
    // file-name order. Files named by an identifier are passed over when it is
    // in excluding, or when only is given and lacks it (an empty only passes
    // over all of them); other names are always read. A file that cannot be
    // read, or whose record each refuses, is reported and the next one taken.
    void loadMarks(const Volume &volume, const std::optional<std::set<QUuid>> &only,
                   const std::set<QUuid> &excluding, const MarkHandler &each);

    // The mark's ".boxes" file; empty when there is none. Throws ImportError
    // when it cannot be read.
    Boxes boxes(const QUuid &mark, const Volume &volume) const;
    // The mark's cards as a view shows them: boxes(), but a file that cannot
    // be read counts as none and is reported (once), so the mark still shows.
    Boxes shownBoxes(const QUuid &mark, const Volume &volume);
    // Replaces the one entry of the pane in the mark's ".boxes" file and keeps
    // the others; the file is read again under the study's lock, so another
    // program's cards saved meanwhile stay. Quiet; a file that cannot be read
    // is left as it is.
    void saveBox(const Box &box, const QUuid &mark, Pane pane, bool mip, const Volume &volume);

    // Removes the mark's ".mark" file, then its ".boxes" file. Quiet; when the
    // first removal fails the second is not tried.
    void removeMark(const QUuid &mark, const Volume &volume);
    // Removes every ".mark" and ".boxes" file at any depth below the study's
    // folder. Symbolic links are removed as links and never followed; tracer
    // files, saved workspaces, other files and folders stay. Quiet; a failure
    // is reported and the others are still removed.
    void removeAll(const QString &study);

    // Stores the tracer edit of the volume's stack; nothing for a volume
    // without a folder. Throws the write's error.
    void saveTracer(const TracerAdministration &original, const TracerAdministration &edited,
                    const Volume &volume);
    // Puts a stored tracer edit in force on the volume's calibration, when the
    // stored original still equals the calibration's (exactly: doubles and
    // microsecond instants); otherwise the file is ignored without a word.
    // The SUV multiplier is that of the edit for a volume in an SUV unit,
    // 1 for any other unit. Quiet.
    void restoreTracer(const Volume &volume);

private:
    std::optional<QString> databaseRoot() const;
    std::optional<QString> markPath(const QUuid &mark, const Volume &volume, const char *extension) const;
    void report(const QString &description) const;
    // report() for a failure of one file, once for each version of the file:
    // the several workspaces that open one study load the same files.
    void reportOnce(const QString &path, const QString &description);
    // The study folder S of a file S/K/name.
    static QString studyFolderOf(const QString &filePath);

    std::set<QString> committedDestinations_;
    std::set<QString> reportedFiles_;
};
