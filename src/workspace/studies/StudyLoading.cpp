/*
 * Turns one import into browser entries, volumes and a laid-out grid. studyKeys() tells what the
 * import holds, and applyImport picks one of three courses: add to the open studies, replace them,
 * or keep them and show notices. mergeIntoBrowser comes before the layout because it fills
 * browserStudies, the workspace's volumes and references, which the later steps read. A comparison
 * then goes on to fillPriorRow; a fresh study goes through resetForFreshStudy, which clears the
 * old view, pairs volumes and lays out the grid.
 */
#include "workspace/Workspace.h"

#include "base/ImportError.h"
#include "import/StudyImport.h"
#include "platform/UserDefaults.h"
#include "preferences/PaneGridPreset.h"
#include "preferences/StationPreferences.h"
#include "volume/Volume.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <exception>

// Every way of opening a study ends here: the launcher, the folder panel,
// the reopening at start-up and the restore of a saved workspace. A fresh
// load replaces the window's studies; a comparison import adds to them and
// keeps what is on screen.

namespace {

const QString noticeSeparator = QStringLiteral(" \u00B7 ");

QString lastPathComponent(const QString &folder)
{
    // cleanPath drops a trailing slash, which would leave fileName() empty: /data/ct/ gives ct.
    return QFileInfo(QDir::cleanPath(folder)).fileName();
}

// The study keys of an import: the volumes' studies, then the series', each
// at its first appearance; everything under the group id of a merged study.
QStringList studyKeys(const StudyImport &import)
{
    QStringList keys;
    const auto note = [&keys](const QString &study) {
        // An empty study text counts as a key too, so series without one still reach the browser,
        // under the folder path.
        if (!keys.contains(study))
            keys.push_back(study);
    };
    for (const auto &volume : import.volumes)
        if (volume)
            note(volume->study);
    for (const ReferenceSeries &series : import.references)
        note(series.study);
    // Only an import that holds something takes the group id; empty keys must keep meaning that
    // nothing was found.
    if (import.launcherGroupID && !keys.isEmpty())
        return {*import.launcherGroupID};
    return keys;
}

// The key of a modality group into the station's grid table.
QString modalityGroup(const StudyImport &import)
{
    const auto has = [&](const char *modality) {
        return std::any_of(import.volumes.begin(), import.volumes.end(), [&](const auto &volume) {
            return volume && volume->modality == QLatin1String(modality);
        });
    };
    // PT, then NM, wins wherever it stands in the list: a CT volume followed by a PT volume gives
    // the petCT group.
    if (has("PT"))
        return QString::fromLatin1(StartupLayoutGroup::petCT);
    if (has("NM"))
        return QString::fromLatin1(StartupLayoutGroup::nmSPECT);
    // Otherwise the first item decides; CT stands when the import is empty or its first volume is
    // null.
    QString primary = QString::fromLatin1(StartupLayoutGroup::ct);
    if (!import.volumes.empty() && import.volumes.front())
        primary = import.volumes.front()->modality;
    else if (import.volumes.empty() && !import.references.empty())
        primary = import.references.front().modality;
    if (primary == QLatin1String("CR") || primary == QLatin1String("DX"))
        return QString::fromLatin1(StartupLayoutGroup::xr);
    return primary;
}

PaneGridPreset chosenPreset(const StudyImport &import, const QString &group, const StationConfiguration &station,
                            const PaneGridPreset &current)
{
    // The current grid stays when the station has no entry for the group or its label gives no
    // preset.
    PaneGridPreset chosen = current;
    if (const auto label = station.grids.find(group); label != station.grids.end())
        if (const auto preset = PaneGridPreset::fromLabel(label->second))
            chosen = *preset;

    // A planar NM study fits its images: one fills the grid, two sit side by side.
    const bool planar = import.volumes.empty() && !import.references.empty() &&
                        !import.references.front().frames.empty() &&
                        import.references.front().frames.front().counts != nullptr;
    if (!planar)
        return chosen;
    // The image count overrides the station's grid: two series of one image each make 2 and get
    // the 1 by 2 grid, while 0 or more than 2 get the quad.
    std::int64_t images = 0;
    for (const ReferenceSeries &series : import.references)
        images += std::max<std::int64_t>(series.imageCount(), 0);
    if (images == 1)
        return PaneGridPreset::single();
    if (images == 2)
        return PaneGridPreset{1, 2, false};
    return PaneGridPreset::quad();
}

template <typename Item, typename Key>
void appendNew(std::vector<Item> &list, const std::vector<Item> &incoming, const std::function<bool(const Item &)> &belongs,
               Key key)
{
    // Judged against what the entry held before: one import may carry two
    // series with equal keys, and both are kept.
    const std::size_t before = list.size();
    for (const Item &item : incoming) {
        if (!belongs(item))
            continue;
        const auto k = key(item);
        // An empty key matches nothing, so such items are added each time. With A held, incoming
        // A, B, B leaves A, B, B.
        const bool known = !k.isEmpty() && std::any_of(list.begin(), list.begin() + std::ptrdiff_t(before),
                                                       [&](const Item &held) { return key(held) == k; });
        if (!known)
            list.push_back(item);
    }
}

} // namespace

void StudyBrowserState::applyImport(const StudyImport &import, const QString &folder, bool asComparison)
{
    // A comparison with no study open is treated as a fresh load.
    const bool appending = asComparison && !browserStudies->empty();
    const StationConfiguration station = StationPreferences::current();
    const QString name = lastPathComponent(folder);
    const QStringList keys = studyKeys(import);
    // An import that brings nothing to show (a broken archive, a folder of
    // other files) keeps the study on screen with its panes, marks and
    // views: replacing it by an empty workstation would lose the reader's
    // work for nothing. Its notices join the list as an added folder's do.
    const bool keepsOpenStudy = keys.isEmpty() && !browserStudies->empty();

    if (workspace().marks().patientNotes)
        for (const auto &volume : import.volumes)
            if (volume)
                workspace().marks().patientNotes->annotationFiles.restoreTracer(*volume);

    // The hand-off to the catalogue; its failure must not lose the study on
    // screen, so it becomes a notice like any other.
    QStringList handOffNotices;
    try {
        importer.catalogue(import);
    } catch (const ImportError &error) {
        handOffNotices.push_back(error.message);
    } catch (const std::exception &error) {
        handOffNotices.push_back(QString::fromUtf8(error.what()));
    }

    // Cleared before the new notices are added, which would otherwise be lost. importedFolders
    // goes with the studies, or loadFolder would take a folder as already read and find no entry
    // to show.
    if (!appending && !keepsOpenStudy) {
        browserStudies.set({});
        importedFolders.clear();
        issues.set({});
        fusionDropReview.set(std::nullopt);
    }
    // Notices that join a list from other folders carry this folder's name in front.
    noteImportNotices(import.issues + handOffNotices,
                      appending || keepsOpenStudy ? std::optional<QString>(name) : std::nullopt);

    if (keepsOpenStudy) {
        showNothingFound(import, handOffNotices, name);
        return;
    }

    const std::set<QString> browserKeys = mergeIntoBrowser(import, folder, keys);
    if (appending)
        fillPriorRow(browserKeys);
    else
        resetForFreshStudy(import, keys, name, station);

    // Reached with no keys when nothing was open before: the fresh reset has run, and the notice
    // list tells why no study appeared.
    if (keys.isEmpty())
        showNothingFound(import, handOffNotices, name);
}

void StudyBrowserState::noteImportNotices(const QStringList &brought, const std::optional<QString> &source)
{
    if (brought.isEmpty())
        return;
    QStringList notices = issues();
    for (const QString &notice : brought)
        notices.push_back(source ? *source + noticeSeparator + notice : notice);
    issues.set(std::move(notices));
}

std::set<QString> StudyBrowserState::mergeIntoBrowser(const StudyImport &import, const QString &folder,
                                              const QStringList &keys)
{
    const QString name = lastPathComponent(folder);
    std::set<QString> browserKeys;
    if (!keys.isEmpty()) {
        std::vector<BrowserStudy> studies = browserStudies();
        for (qsizetype n = 0; n < keys.size(); ++n) {
            const QString &key = keys[n];
            // browserKey identifies the entry, while the raw key still selects title, volumes and
            // series below.
            const QString browserKey = key.isEmpty() ? folder : key;
            browserKeys.insert(browserKey);

            const auto existing = std::find_if(studies.begin(), studies.end(),
                                               [&](const BrowserStudy &study) { return study.id == browserKey; });
            BrowserStudy entry;
            // An entry already in the list keeps its title and disclosure. A new one without a
            // stored title is named after the folder, numbered when there are several keys: folder
            // scans with two gives scans · 1 and scans · 2.
            if (existing != studies.end()) {
                entry = *existing;
            } else {
                entry.id = browserKey;
                const auto stored = import.studyTitles.find(key);
                if (stored != import.studyTitles.end() && !stored->second.isEmpty())
                    entry.title = stored->second;
                else if (keys.size() >= 2)
                    entry.title = name + noticeSeparator + QString::number(n + 1);
                else
                    entry.title = name;
                entry.expanded = true;
            }

            // Under a group id no volume need carry the key as its study, so the one entry takes
            // the whole import.
            const bool everything = import.launcherGroupID.has_value();
            appendNew<std::shared_ptr<Volume>>(
                entry.volumes, import.volumes,
                [&](const std::shared_ptr<Volume> &v) { return v && (everything || v->study == key); },
                [](const std::shared_ptr<Volume> &v) { return v->sourceStack; });
            appendNew<ReferenceSeries>(
                entry.references, import.references,
                [&](const ReferenceSeries &s) { return everything || s.study == key; },
                [](const ReferenceSeries &s) { return s.id; });
            entry.group();

            const auto slot = std::find_if(studies.begin(), studies.end(),
                                           [&](const BrowserStudy &study) { return study.id == browserKey; });
            if (slot != studies.end())
                *slot = std::move(entry);
            else
                studies.push_back(std::move(entry));
        }
        browserStudies.set(std::move(studies));
        // loadFolder looks folders up here. An import without keys is not recorded, so that folder
        // is read again next time.
        importedFolders[folder] = browserKeys;
    }

    // Gathered from the whole list, earlier studies included, and also without keys: after a fresh
    // load has emptied the list, this empties volumes and references as well.
    std::vector<std::shared_ptr<Volume>> allVolumes;
    std::vector<ReferenceSeries> allReferences;
    for (const BrowserStudy &study : browserStudies()) {
        allVolumes.insert(allVolumes.end(), study.volumes.begin(), study.volumes.end());
        allReferences.insert(allReferences.end(), study.references.begin(), study.references.end());
    }
    workspace().volumes.set(std::move(allVolumes));
    references.set(std::move(allReferences));
    browserVisible.set(true);
    return browserKeys;
}

void StudyBrowserState::fillPriorRow(const std::set<QString> &browserKeys)
{
    // Acts while a comparison is open and its second row has no source; a row already filled
    // stays.
    if (!workspace().rows().comparing() || workspace().rows().rowSources->size() < 2 || !workspace().rows().rowSources()[1].isEmpty())
        return;
    const QString current = workspace().rows().rowSources()[0];
    for (const ScanChoice &choice : workspace().rows().scanChoices()) {
        // The scan of row 0 is skipped, as the same source in both rows does not count as a
        // comparison. The first other scan of this import ends the search.
        if (browserKeys.count(choice.study.id) && choice.id() != current) {
            workspace().rows().loadComparisonRow(choice, 1);
            return;
        }
    }
}

void StudyBrowserState::resetForFreshStudy(const StudyImport &import, const QStringList &keys, const QString &name,
                                   const StationConfiguration &station)
{
    workspace().marks().copiedRegions.clear();
    workspace().tabs().showingObliqueTab.set(false);
    workspace().tabs().obliqueTab.set(nullptr);
    workspace().tabs().showingExport.set(false);
    workspace().tabs().exportTab.set(nullptr);
    workspace().rows().orthogonalRows.set(false);
    // Runs before chosenPreset, which falls back to the current grid: a comparison's grid must not
    // carry over to the new study.
    if (workspace().rows().comparing()) {
        workspace().rows().endComparison();
        workspace().rows().preset.set(PaneGridPreset::quad());
    }
    folderName.set(name);

    const QString group = modalityGroup(import);
    const PaneGridPreset chosen = chosenPreset(import, group, station, workspace().rows().preset());

    // The study key, never the folder path: the launcher finds the
    // study by it at the next start.
    if (!keys.isEmpty()) {
        UserDefaults::standard().setString(QStringLiteral("lastStudyUID"), keys.front());
    }

    browserSession = QUuid::createUuid();
    workspace().views().sharedCursor.set(std::nullopt);
    workspace().clearedFusion.set({});
    workspace().rows().paneOrder.set(GridRows::defaultPaneOrder());
    workspace().views().projectionOverrides.set({});
    workspace().views().projectionAngles.set({});
    workspace().views().projectionPlaying.set({});
    // Emptied before layOutImport, which reuses a workspace it finds in a slot and could otherwise
    // keep one of the old study.
    workspace().rows().assignedPanes.set({});
    workspace().rows().activeAssignment.set(std::nullopt);
    workspace().rows().maximizedAssignment.set(std::nullopt);

    // The order matters: pairing settles the shown volumes, expandShownAcquisitions opens the
    // groups that hold them, and the MR layout, if the station wants it, comes after the grid is
    // set.
    pairVolumes();
    expandShownAcquisitions();
    layOutImport(chosen);

    if (group == QLatin1String("MR") && station.mrGrid)
        chooseInitialLayout();
}

void StudyBrowserState::showNothingFound(const StudyImport &import, const QStringList &handOffNotices, const QString &name)
{
    // The general sentence is added when neither the import nor the hand-off gave a notice of its
    // own.
    if (import.issues.isEmpty() && handOffNotices.isEmpty())
        issues.modify([&](QStringList &notices) {
            notices.push_back(name + noticeSeparator + QStringLiteral("No supported image series found in this folder."));
        });
    details.set(true);
}

void StudyBrowserState::expandShownAcquisitions()
{
    const std::shared_ptr<Volume> shownAnatomy = workspace().anatomy();
    const std::shared_ptr<Volume> shownEmission = workspace().nuclear();
    // Without a shown volume the disclosure stays as merged; otherwise it is overwritten both
    // ways, and studies without a shown volume fold.
    if (!shownAnatomy && !shownEmission)
        return;
    const auto isShown = [&](const std::shared_ptr<Volume> &volume) {
        return volume && ((shownAnatomy && volume->id == shownAnatomy->id) ||
                          (shownEmission && volume->id == shownEmission->id));
    };
    browserStudies.modify([&](std::vector<BrowserStudy> &studies) {
        for (BrowserStudy &study : studies) {
            bool any = false;
            for (BrowserAcquisition &acquisition : study.acquisitions) {
                acquisition.expanded = std::any_of(acquisition.volumes.begin(), acquisition.volumes.end(), isShown);
                any = any || acquisition.expanded;
            }
            study.expanded = any;
        }
    });
}

void StudyBrowserState::layOutImport(const PaneGridPreset &chosen)
{
    if (!workspace().volumes->empty() || references->empty()) {
        // With volumes, or with no reference series, setting the grid is enough. An equal preset
        // is skipped up to 4 panes and applied again above that.
        if (chosen != workspace().rows().preset() || chosen.paneCount() > 4)
            workspace().rows().applyPreset(chosen);
        return;
    }

    workspace().rows().applyPreset(chosen);
    // The series spread over the slots in order, one image per slot, until
    // the grid is full.
    const std::int64_t count = chosen.paneCount();
    std::int64_t used = 0;
    const std::vector<ReferenceSeries> series = references();
    for (const ReferenceSeries &shown : series) {
        if (used >= count)
            break;
        // Images take the free slots in order: with 4 slots and series of 3 and 5 images, slots 0
        // to 2 show the first series and slot 3 the first image of the second. A negative count
        // takes no slot.
        const std::int64_t images = std::min(count - used, std::max<std::int64_t>(shown.imageCount(), 0));
        for (std::int64_t k = 0; k < images; ++k) {
            const int slot = int(used + k);
            std::shared_ptr<Workspace> target;
            if (const auto row = workspace().rows().assignedPanes->find(slot); row != workspace().rows().assignedPanes->end())
                target = row->second;
            if (!target)
                target = workspace().rows().makeAssignedPane(slot, nullptr);
            target->showReferenceSeries(shown, int(k));
        }
        used += images;
    }
    workspace().rows().activeAssignment.set(0);
    // The single image is maximised through its slot, so a pane maximised before is cleared.
    if (chosen == PaneGridPreset::single()) {
        workspace().rows().maximizedAssignment.set(0);
        workspace().rows().maximizedPane.set(std::nullopt);
    }
}
