#include "workspace/Workspace.h"

#include "base/Cancelled.h"
#include "base/ImportError.h"
#include "database/DatabaseFiles.h"
#include "import/StudyImport.h"
#include "platform/BackgroundTask.h"
#include "preferences/StationPreferences.h"

#include <QDir>
#include <QFileInfo>
#include <QThreadPool>

#include <algorithm>
#include <set>

namespace {

// How the window asks the user for a folder; installed by the application,
// none in a process without windows.
Workspace::FolderChooser &installedChooser()
{
    static Workspace::FolderChooser chooser;
    return chooser;
}

// The folder as the import records it: absolute, cleaned, links resolved, so
// that a folder reached through a link is found under one path.
QString normalisedFolder(const QString &folder)
{
    const QFileInfo info(folder);
    const QString resolved = info.canonicalFilePath();
    return resolved.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : resolved;
}

} // namespace

void Workspace::setFolderChooser(FolderChooser chooser)
{
    installedChooser() = std::move(chooser);
}

void Workspace::chooseFolder(bool asComparison)
{
    if (loading() || !installedChooser())
        return;
    const std::optional<QString> chosen = installedChooser()(asComparison, StationPreferences::current().archives);
    if (chosen && !chosen->isEmpty())
        loadFolder(*chosen, asComparison);
}

void Workspace::loadFolder(const QString &folder, bool asComparison)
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
    loading.set(true);
    runInBackground(QThreadPool::globalInstance(), this,
                    [normalised] { return importFolderInBackground(normalised); },
                    [this, normalised, asComparison](StudyImport result) {
                        applyImport(result, normalised, asComparison);
                        loading.set(false);
                    });
}

StudyImport Workspace::importFolderInBackground(const QString &folder)
{
    const StationConfiguration configuration = StationPreferences::current();
    StudyImport imported;
    try {
        imported = DatabaseFiles::importFiles(folder, configuration);
    } catch (const ImportError &error) {
        StudyImport failed;
        failed.issues = QStringList{error.message};
        return failed;
    } catch (const Cancelled &) {
        // Only SIGTERM or SIGINT stop the import here: the process is ending.
        return {};
    }
    std::set<QString> unique;
    for (const auto &entry : imported.catalog)
        for (const QString &file : entry.second.files)
            unique.insert(file);
    StudyImport::Request request;
    request.files = QStringList(unique.begin(), unique.end());
    StudyImport scanned = StudyImport::load(folder, request);
    scanned.catalog = std::move(imported.catalog);
    scanned.issues.append(imported.issues);
    return scanned;
}
