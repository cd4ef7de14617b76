#include "workspace/Workspace.h"

#include "base/Cancelled.h"
#include "base/ImportError.h"
#include "base/TextOrder.h"
#include "database/DatabaseFiles.h"
#include "import/StudyImport.h"
#include "platform/BackgroundTask.h"
#include "platform/FolderChooser.h"
#include "preferences/StationPreferences.h"

#include <QDir>
#include <QFileInfo>
#include <QThreadPool>

#include <algorithm>
#include <exception>
#include <set>

namespace {

std::shared_ptr<FolderChooser> &installedChooser()
{
    static std::shared_ptr<FolderChooser> chooser;
    return chooser;
}

// The folder as the import records it: absolute, cleaned, links resolved, so
// that a folder reached through a link is found under one path. A folder
// that is gone has no canonical path; its cleaned path still names it in
// the notice.
QString normalisedFolder(const QString &folder)
{
    const QFileInfo info(folder);
    const QString resolved = info.canonicalFilePath();
    return resolved.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : resolved;
}

// The files of the database import's records, each once, in the catalogue's
// text order: where the import copied files, the copies are read.
QStringList catalogedFiles(const StudyImport &imported)
{
    std::set<QString> unique;
    for (const auto &entry : imported.catalog)
        for (const QString &file : entry.second.files)
            unique.insert(file);
    QStringList files(unique.begin(), unique.end());
    std::stable_sort(files.begin(), files.end(), [](const QString &a, const QString &b) { return plainLess(a, b); });
    return files;
}

StudyImport failedImport(const QString &notice)
{
    StudyImport failed;
    failed.issues = QStringList{notice};
    return failed;
}

// The headline of a run whose files gave the database no study at all: the
// reasons (each file's, the archive's, the system's) follow it.
const QString nothingFound = QStringLiteral("No DICOM studies found.");

StudyImport nothingImported(const QString &reason)
{
    StudyImport failed = failedImport(reason);
    failed.issues.prepend(nothingFound);
    return failed;
}

} // namespace

void StudyBrowserState::setFolderChooser(std::shared_ptr<FolderChooser> chooser)
{
    installedChooser() = std::move(chooser);
}

void StudyBrowserState::chooseFolder(bool asComparison)
{
    const std::shared_ptr<FolderChooser> chooser = installedChooser();
    if (loading() || !chooser)
        return;
    FolderChooser::Request request;
    request.filesToo = StationPreferences::current().archives;
    if (asComparison)
        request.confirmLabel = QStringLiteral("Add Comparison");
    const std::optional<QString> chosen = chooser->choose(request);
    if (chosen && !chosen->isEmpty())
        loadFolder(*chosen, asComparison);
}

void StudyBrowserState::loadFolder(const QString &folder, bool asComparison)
{
    if (loading())
        return;
    const QString normalised = normalisedFolder(folder);
    if (asComparison) {
        const auto imported = importedFolders.find(normalised);
        if (imported != importedFolders.end()) {
            // Already read into this workspace: show its studies again.
            browserVisible.set(true);
            const std::set<QString> &keys = imported->second;
            browserStudies.modify([&keys](std::vector<BrowserStudy> &studies) {
                for (BrowserStudy &study : studies)
                    if (keys.count(study.id))
                        study.expanded = true;
            });
            return;
        }
    }
    // The sheet of an earlier run must not open over this one's result.
    details.set(false);
    loading.set(true);
    runFolderImport(normalised, asComparison);
}

void StudyBrowserState::runFolderImport(const QString &folder, bool asComparison)
{
    // The watcher belongs to this workspace: a result that arrives after the
    // workspace is gone is dropped with it.
    runInBackground(QThreadPool::globalInstance(), &workspace(), [folder] { return importFolderInBackground(folder); },
                    [this, folder, asComparison](StudyImport result) {
                        applyImport(result, folder, asComparison);
                        loading.set(false);
                    });
}

StudyImport StudyBrowserState::importFolderInBackground(const QString &folder)
{
    const StationConfiguration configuration = StationPreferences::current();
    StudyImport imported;
    try {
        imported = DatabaseFiles::importFiles(folder, configuration);
    } catch (const ImportError &error) {
        return nothingImported(error.message);
    } catch (const Cancelled &) {
        // Only SIGTERM or SIGINT stop the import here: the process is ending.
        return {};
    } catch (const std::exception &error) {
        // A work that throws delivers nothing, and loading would never end.
        return nothingImported(QString::fromLocal8Bit(error.what()));
    }
    if (imported.catalog.empty())
        imported.issues.prepend(nothingFound);

    StudyImport::Request request;
    request.files = catalogedFiles(imported);
    StudyImport scanned;
    try {
        scanned = StudyImport::load(folder, request);
    } catch (const ImportError &error) {
        scanned = failedImport(error.message);
    } catch (const Cancelled &) {
        return {};
    } catch (const std::exception &error) {
        scanned = failedImport(QString::fromLocal8Bit(error.what()));
    }
    scanned.catalog = std::move(imported.catalog);
    scanned.storeClaim = std::move(imported.storeClaim);
    scanned.issues.append(imported.issues);
    return scanned;
}
