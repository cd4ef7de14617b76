/*
 * Merges an import into browserStudies and then either extends the running comparison or resets
 * the window and lays the new study out. applyImport drives it all: the study keys come first,
 * because they decide whether there is anything to show and which browser entry each volume or
 * series joins. The flat lists volumes and references are rebuilt from browserStudies, and
 * pairing, expansion and layout follow, so that order must hold. An import without keys ends in
 * showNothingFound instead of disturbing an open study.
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
    // cleanPath drops a trailing slash first: "/data/ct/" gives "ct", where fileName() alone would
    // give an empty string.
    return QFileInfo(QDir::cleanPath(folder)).fileName();
}

// The study keys of an import: the volumes' studies, then the series', each
// at its first appearance; everything under the group id of a merged study.
QStringList studyKeys(const StudyImport &import)
{
    QStringList keys;
    // A volume or series without a study still yields a key, the empty string, so it counts as
    // something to show; applyImport then files it under the folder path.
    const auto note = [&keys](const QString &study) {
        if (!keys.contains(study))
            keys.push_back(study);
    };
    for (const auto &volume : import.volumes)
        if (volume)
            note(volume->study);
    for (const ReferenceSeries &series : import.references)
        note(series.study);
    // The group id stands in only when something was found. An import with a group id but no
    // volumes or series still returns an empty list, which applyImport takes as nothing to show.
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
    // PT is tested before NM and before the first volume's modality, so a CT listed ahead of its
    // PET still selects the PET/CT grid.
    if (has("PT"))
        return QString::fromLatin1(StartupLayoutGroup::petCT);
    if (has("NM"))
        return QString::fromLatin1(StartupLayoutGroup::nmSPECT);
    QString primary = QString::fromLatin1(StartupLayoutGroup::ct);
    // Series are consulted only when there are no volumes at all. If the first volume is null, the
    // CT default stands.
    if (!import.volumes.empty() && import.volumes.front())
        primary = import.volumes.front()->modality;
    else if (import.volumes.empty() && !import.references.empty())
        primary = import.references.front().modality;
    if (primary == QLatin1String("CR") || primary == QLatin1String("DX"))
        return QString::fromLatin1(StartupLayoutGroup::xr);
    return primary;
}

// Starts from the current grid, which survives when the station has no entry for the group or its
// label cannot be parsed. A planar study, recognised by the first frame of the first series
// carrying counts, overrides both by its number of images.
PaneGridPreset chosenPreset(const StudyImport &import, const QString &group, const StationConfiguration &station,
                            const PaneGridPreset &current)
{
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
    std::int64_t images = 0;
    // Images are summed over the series, so two series of one image each also give the
    // side-by-side grid. A negative count adds nothing, and a total of zero or above two ends in
    // the quad grid.
    for (const ReferenceSeries &series : import.references)
        images += std::max<std::int64_t>(series.imageCount(), 0);
    if (images == 1)
        return PaneGridPreset::single();
    if (images == 2)
        return PaneGridPreset{1, 2, false};
    return PaneGridPreset::quad();
}

// Appends the items that belong to the entry and whose key it did not hold yet. An empty key never
// matches, so such items are always appended.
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
        // Only the first `before` items are searched. With A held and A, B, B incoming, the result
        // is A, B, B. begin() is taken anew on each pass because push_back may reallocate the
        // list.
        const bool known = !k.isEmpty() && std::any_of(list.begin(), list.begin() + std::ptrdiff_t(before),
                                                       [&](const Item &held) { return key(held) == k; });
        if (!known)
            list.push_back(item);
    }
}

} // namespace

void Workspace::applyImport(const StudyImport &import, const QString &folder, bool asComparison)
{
    // A comparison import into an empty browser has nothing to be compared with and runs as a
    // fresh load.
    const bool appending = asComparison && !browserStudies->empty();
    const StationConfiguration station = StationPreferences::current();
    const QString name = lastPathComponent(folder);
    const QStringList keys = studyKeys(import);
    // An import that brings nothing to show (a broken archive, a folder of
    // other files) keeps the study on screen with its panes, marks and
    // views: replacing it by an empty workstation would lose the reader's
    // work for nothing. Its notices join the list as an added folder's do.
    const bool keepsOpenStudy = keys.isEmpty() && !browserStudies->empty();

    if (patientNotes)
        for (const auto &volume : import.volumes)
            if (volume)
                patientNotes->annotationFiles.restoreTracer(*volume);

    // The window's hand-off to the database; its failure must not lose the
    // study on screen, so it becomes a notice like any other.
    QStringList handOffNotices;
    if (didImport) {
        try {
            didImport(import, folder);
        } catch (const ImportError &error) {
            handOffNotices.push_back(error.message);
        } catch (const std::exception &error) {
            handOffNotices.push_back(QString::fromUtf8(error.what()));
        }
    }

    // Cleared before the notices and entries below are added, so that a fresh load ends up with
    // its own alone.
    if (!appending && !keepsOpenStudy) {
        browserStudies.set({});
        importedFolders.clear();
        issues.set({});
        fusionDropReview.set(std::nullopt);
    }

    const QStringList brought = import.issues + handOffNotices;
    if (!brought.isEmpty()) {
        QStringList notices = issues();
        // Notices joining an existing list carry the folder name in front, since the list may then
        // cover several folders.
        for (const QString &notice : brought)
            notices.push_back(appending || keepsOpenStudy ? name + noticeSeparator + notice : notice);
        issues.set(std::move(notices));
    }

    if (keepsOpenStudy) {
        showNothingFound(import, handOffNotices, name);
        return;
    }

    std::set<QString> browserKeys;
    if (!keys.isEmpty()) {
        // The merge works on a copy that is published once after the loop, so browserStudies never
        // shows a half-merged import.
        std::vector<BrowserStudy> studies = browserStudies();
        for (qsizetype n = 0; n < keys.size(); ++n) {
            const QString &key = keys[n];
            // Studies without a key are told apart by folder path, so two such folders do not fall
            // into one entry. The filters below still compare with the original, empty key.
            const QString browserKey = key.isEmpty() ? folder : key;
            browserKeys.insert(browserKey);

            const auto existing = std::find_if(studies.begin(), studies.end(),
                                               [&](const BrowserStudy &study) { return study.id == browserKey; });
            BrowserStudy entry;
            if (existing != studies.end()) {
                entry = *existing;
            } else {
                entry.id = browserKey;
                // A stored title wins. Otherwise the folder name serves, numbered from 1 when the
                // import has several keys: the second study of "ct" becomes "ct · 2". An entry
                // already in the browser keeps its title and expanded state.
                const auto stored = import.studyTitles.find(key);
                if (stored != import.studyTitles.end() && !stored->second.isEmpty())
                    entry.title = stored->second;
                else if (keys.size() >= 2)
                    entry.title = name + noticeSeparator + QString::number(n + 1);
                else
                    entry.title = name;
                entry.expanded = true;
            }

            const bool everything = import.launcherGroupID.has_value();
            // Volumes are recognised by sourceStack and series by id, so importing the same data
            // again does not duplicate them. With a group id the study filter is bypassed and the
            // single entry takes everything.
            appendNew<std::shared_ptr<Volume>>(
                entry.volumes, import.volumes,
                [&](const std::shared_ptr<Volume> &v) { return v && (everything || v->study == key); },
                [](const std::shared_ptr<Volume> &v) { return v->sourceStack; });
            appendNew<ReferenceSeries>(
                entry.references, import.references,
                [&](const ReferenceSeries &s) { return everything || s.study == key; },
                [](const ReferenceSeries &s) { return s.id; });
            // Grouping waits for both appends, so that it works on the complete lists.
            entry.group();

            const auto slot = std::find_if(studies.begin(), studies.end(),
                                           [&](const BrowserStudy &study) { return study.id == browserKey; });
            if (slot != studies.end())
                *slot = std::move(entry);
            else
                studies.push_back(std::move(entry));
        }
        browserStudies.set(std::move(studies));
        importedFolders[folder] = browserKeys;
    }

    // Rebuilt from all browser studies rather than from the import, so an added folder keeps the
    // earlier studies' volumes. layOutImport reads both lists and needs them published first.
    std::vector<std::shared_ptr<Volume>> allVolumes;
    std::vector<ReferenceSeries> allReferences;
    for (const BrowserStudy &study : browserStudies()) {
        allVolumes.insert(allVolumes.end(), study.volumes.begin(), study.volumes.end());
        allReferences.insert(allReferences.end(), study.references.begin(), study.references.end());
    }
    volumes.set(std::move(allVolumes));
    references.set(std::move(allReferences));
    browserVisible.set(true);

    if (appending) {
        // Fills only a second comparison row that is open and still empty, with the first scan
        // from the studies of this import that the first row is not already showing.
        if (comparing() && rowSources->size() >= 2 && rowSources()[1].isEmpty()) {
            const QString current = rowSources()[0];
            for (const ScanChoice &choice : scanChoices()) {
                if (browserKeys.count(choice.study.id) && choice.id() != current) {
                    loadComparisonRow(choice, 1);
                    break;
                }
            }
        }
    } else {
        copiedRegions.clear();
        showingObliqueTab.set(false);
        obliqueTab.set(nullptr);
        showingExport.set(false);
        exportTab.set(nullptr);
        orthogonalRows.set(false);
        // Must precede chosenPreset, which falls back on preset(): after a comparison that
        // fallback is the quad grid.
        if (comparing()) {
            endComparison();
            preset.set(PaneGridPreset::quad());
        }
        folderName.set(name);

        const QString group = modalityGroup(import);
        const PaneGridPreset chosen = chosenPreset(import, group, station, preset());

        // The study key, never the folder path: the launcher finds the
        // study by it at the next start.
        if (!keys.isEmpty()) {
            // Takes from keys, not browserKeys, where a missing key has been replaced by the
            // folder path. For a merged study this is the group id.
            UserDefaults::standard().setString(QStringLiteral("lastStudyUID"), keys.front());
        }

        browserSession = QUuid::createUuid();
        sharedCursor.set(std::nullopt);
        clearedFusion.set({});
        paneOrder.set(defaultPaneOrder());
        projectionOverrides.set({});
        projectionAngles.set({});
        projectionPlaying.set({});
        // Emptied before layOutImport, which would otherwise reuse the panes of the previous study
        // for the same slots.
        assignedPanes.set({});
        activeAssignment.set(std::nullopt);
        maximizedAssignment.set(std::nullopt);

        // Expansion follows pairing because it opens the browser rows of whatever anatomy() and
        // nuclear() return at that point.
        pairVolumes();
        expandShownAcquisitions();
        layOutImport(chosen);

        if (group == QLatin1String("MR") && station.mrGrid)
            chooseInitialLayout();
    }

    if (keys.isEmpty())
        showNothingFound(import, handOffNotices, name);
}

void Workspace::showNothingFound(const StudyImport &import, const QStringList &handOffNotices, const QString &name)
{
    // The general notice is added only when neither the import nor the hand-off gave a reason of
    // its own; details is turned on in both cases.
    if (import.issues.isEmpty() && handOffNotices.isEmpty())
        issues.modify([&](QStringList &notices) {
            notices.push_back(name + noticeSeparator + QStringLiteral("No supported image series found in this folder."));
        });
    details.set(true);
}

// Opens the acquisitions holding the shown anatomy or emission volume, matched by id, and closes
// all others, along with studies that contain neither. When nothing is shown, the browser's
// expansion stays as it is.
void Workspace::expandShownAcquisitions()
{
    const std::shared_ptr<Volume> shownAnatomy = anatomy();
    const std::shared_ptr<Volume> shownEmission = nuclear();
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

void Workspace::layOutImport(const PaneGridPreset &chosen)
{
    // With volumes, or with nothing at all, an unchanged grid of up to four panes is left alone. A
    // larger one is applied again even if unchanged, as applyImport has just emptied
    // assignedPanes.
    if (!volumes->empty() || references->empty()) {
        if (chosen != preset() || chosen.paneCount() > 4)
            applyPreset(chosen);
        return;
    }

    applyPreset(chosen);
    // The series spread over the slots in order, one image per slot, until
    // the grid is full.
    const std::int64_t count = chosen.paneCount();
    std::int64_t used = 0;
    const std::vector<ReferenceSeries> series = references();
    for (const ReferenceSeries &shown : series) {
        if (used >= count)
            break;
        // With four slots and series of 3 and 5 images, the first takes slots 0 to 2 and the
        // second gets min(4 - 3, 5) = 1, its frame 0 in slot 3.
        const std::int64_t images = std::min(count - used, std::max<std::int64_t>(shown.imageCount(), 0));
        for (std::int64_t k = 0; k < images; ++k) {
            const int slot = int(used + k);
            std::shared_ptr<Workspace> target;
            if (const auto row = assignedPanes->find(slot); row != assignedPanes->end())
                target = row->second;
            if (!target)
                target = makeAssignedPane(slot, nullptr);
            // k counts within the series while slot counts across the grid, so each series starts
            // at its own first frame.
            target->showReferenceSeries(shown, int(k));
        }
        used += images;
    }
    activeAssignment.set(0);
    if (chosen == PaneGridPreset::single()) {
        maximizedAssignment.set(0);
        maximizedPane.set(std::nullopt);
    }
}
