#include "workspace/Workspace.h"

#include "import/StudyImport.h"
#include "platform/FolderChooser.h"
#include "preferences/StationPreferences.h"

#include <QDir>
#include <QFileInfo>

#include <set>

namespace {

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

} // namespace

void StudyBrowserState::chooseFolder(bool asComparison)
{
    if (loading())
        return;
    FolderChooser::Request request;
    request.filesToo = StationPreferences::current().archives;
    if (asComparison)
        request.confirmLabel = QStringLiteral("Add Comparison");
    const std::optional<QString> chosen = importer.choose(request);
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
    // This workspace is the context: a result that arrives after it is gone
    // is dropped with it.
    importer.read(folder, StationPreferences::current(), &workspace(),
                  [this, folder, asComparison](StudyImport result) {
                      applyImport(result, folder, asComparison);
                      loading.set(false);
                  });
}
