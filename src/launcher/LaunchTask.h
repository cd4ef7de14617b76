#pragma once

// One launch of worklist rows into the window's workspace: the studies are
// read one after another off the main thread, checked for something to
// show, handed to the workspace, then the comparison or the one series is
// set up and, for a whole single study, its saved workspace restored. It
// ends in exactly one way: a status message with the launcher still shown,
// or the workstation shown. It is never cancelled; it lives as a child of
// the launcher state, so results arriving after the launcher is gone are
// dropped.

#include "import/StudyImport.h"
#include "launcher/LauncherRow.h"
#include "browser/ScanChoice.h"

#include <QObject>
#include <QPointer>

#include <optional>
#include <vector>

class LauncherState;
class StudyDatabase;
class Workspace;

class LaunchTask final : public QObject
{
    Q_OBJECT

public:
    static constexpr const char *nothingToShow = "No displayable series found. Check the original folder.";
    static constexpr const char *acquisitionsMissing = "The selected acquisitions could not both be reconstructed.";
    static constexpr const char *seriesMissing = "The selected series could not be decoded.";

    // Does nothing while the state is busy, or for several rows that are not
    // a comparable pair.
    static void start(LauncherState &state, const std::vector<LauncherRow> &rows,
                      const std::optional<QString> &seriesID);

    // The studies a launch reads: the worklist's records of the rows, each
    // once, by date ascending, then id ascending.
    static std::vector<StudyRecord> studiesToLoad(const std::vector<StudyRecord> &worklist,
                                                  const std::vector<LauncherRow> &rows);

    // A notice of the study's load, told so that the user can find the
    // image: "Source image unavailable: " and the name of a file the record
    // lists, which for a copy in the database's store is its content hash,
    // becomes the file it was imported from with the series it belongs to.
    // Any other notice stays as it is.
    static QString namedNotice(const StudyRecord &record, const QString &notice);

    // The series a loaded volume was built from: the first non-empty piece of
    // its source stack split at "/".
    static QString seriesKey(const Volume &volume);

    // Which of two acquisitions of a comparison is the current scan: a
    // "delayed" one before a "blood pool" one (any letter case), else the
    // later day, the later minute (none counting as -1), then the larger id.
    // Decides one pair; not a strict weak ordering for a sort.
    static bool scanChoiceFirst(const ScanChoice &a, const ScanChoice &b);

private:
    LaunchTask(LauncherState &state, std::vector<StudyRecord> records, std::vector<LauncherRow> rows,
               std::optional<QString> seriesID);
    void loadNext();
    void loaded(StudyImport import);
    void handOver();
    // Ends with the message on the launcher, which stays shown.
    void fail(const QString &message);
    void done();

    LauncherState &state_;
    QPointer<Workspace> workspace_;
    QPointer<StudyDatabase> database_;
    StudyLoader loader_;
    std::vector<StudyRecord> records_;
    std::vector<LauncherRow> rows_;
    std::optional<QString> seriesID_;
    std::vector<StudyImport> imports_;
};
