#include "database/StudyImporter.h"

#include "base/Cancelled.h"
#include "base/ImportError.h"
#include "database/DatabaseFiles.h"
#include "database/StudyDatabase.h"
#include "import/StudyImport.h"
#include "platform/BackgroundTask.h"
#include "platform/FileClaim.h"

#include <QThreadPool>

#include <exception>

namespace {

// The headline of a run whose files gave the database no study at all: the
// reasons (each file's, the archive's, the system's) follow it.
const QString nothingFound = QStringLiteral("No DICOM studies found.");

StudyImport nothingImported(const QString &reason)
{
    StudyImport failed;
    failed.issues = QStringList{nothingFound, reason};
    return failed;
}

} // namespace

StudyImporter::StudyImporter(Services services)
    : chooser_(std::move(services.chooser)), database_(services.database),
      ingest_(std::move(services.ingest)), files_(services.database || ingest_)
{
    if (services.database)
        catalogueFile_ = services.database->file();
}

std::optional<QString> StudyImporter::choose(const FolderChooser::Request &request) const
{
    if (!chooser_)
        return std::nullopt;
    return chooser_->choose(request);
}

void StudyImporter::read(const QString &folder, const StationConfiguration &configuration, QObject *context,
                         std::function<void(StudyImport)> done) const
{
    runInBackground(QThreadPool::globalInstance(), context,
                    [folder, configuration] { return readFolder(folder, configuration); }, std::move(done));
}

StudyImport StudyImporter::readFolder(const QString &folder, const StationConfiguration &configuration)
{
    StudyImport imported;
    try {
        imported = DatabaseFiles::importAndLoadFiles(folder, configuration);
    } catch (const ImportError &error) {
        return nothingImported(error.message);
    } catch (const Cancelled &) {
        // Only SIGTERM or SIGINT stop the import here: the process is ending.
        return {};
    } catch (const std::exception &error) {
        // A work that throws delivers nothing, and the loading would never end.
        return nothingImported(QString::fromLocal8Bit(error.what()));
    }
    if (imported.catalog.empty())
        imported.issues.prepend(nothingFound);
    return imported;
}

void StudyImporter::catalogue(const StudyImport &import) const
{
    if (!files_)
        return;
    if (import.storeClaim)
        import.storeClaim->keep();
    if (ingest_) {
        ingest_(import);
        return;
    }
    if (database_ && database_->file() == catalogueFile_)
        database_->ingest(import, {});
}
