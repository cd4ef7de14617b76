#pragma once

// How a window's workspace opens a folder and files what it opened. The
// folder is asked of the chooser the window gives; its files are read once
// on the thread pool, the one pass giving the catalogue's records, the
// volumes and the reference series (and the copies in the store that the
// records name, where the import mode or an archive asks for them); the
// workspace takes the result, and hands it back here, as it does every
// import it takes (a catalogued study, a restored workspace), for the
// catalogue the importer was given.
//
// Without services it asks for nothing and files nothing: a workspace on its
// own, as in a process without windows. Main thread, except readFolder.

#include "platform/FolderChooser.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QObject;
class StudyDatabase;
struct StationConfiguration;
struct StudyImport;

class StudyImporter
{
public:
    struct Services {
        // Asks for a folder or, with archives on, a file.
        std::shared_ptr<FolderChooser> chooser;
        // The catalogue imports go into, while it stays the database's file.
        StudyDatabase *database = nullptr;
        // Replaces the database's ingest where given (tests); may throw.
        std::function<void(const StudyImport &import)> ingest;
    };

    StudyImporter() = default;
    explicit StudyImporter(Services services);

    // The chosen path; none without a chooser or when the user cancelled.
    std::optional<QString> choose(const FolderChooser::Request &request) const;

    // Runs readFolder on the thread pool and hands the result to done on the
    // thread of context; nothing is delivered once context is gone.
    void read(const QString &folder, const StationConfiguration &configuration, QObject *context,
              std::function<void(StudyImport)> done) const;
    // One chosen item (a folder, a file, a ZIP archive or a DICOMDIR) read
    // for the catalogue and the panes at once. Never fails: a failure becomes
    // "No DICOM studies found." followed by its reason, and a run that finds
    // no study starts its notices with the same headline.
    static StudyImport readFolder(const QString &folder, const StationConfiguration &configuration);

    // Files the records of an import that a workspace took. The copies it
    // made stay even when they cannot be catalogued (the study on screen came
    // from that run), until a later start finds that nothing names them.
    // Nothing is ingested once the database is gone or names another file
    // than when the services were given: a study of an earlier database
    // folder never reaches the next one. May throw what the ingest throws.
    void catalogue(const StudyImport &import) const;

private:
    std::shared_ptr<FolderChooser> chooser_;
    QPointer<StudyDatabase> database_;
    QString catalogueFile_;
    std::function<void(const StudyImport &)> ingest_;
    bool files_ = false; // whether any catalogue was given
};
