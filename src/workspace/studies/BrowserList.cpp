/*
 * Changes entries of browserStudies found by id, and does nothing when no entry matches. The
 * toggles look an entry up in the read-only list and carry its position into modify(), which hands
 * out the writable one. mergeWrittenSeries reworks a copy of the entry, publishes it once and then
 * gathers references anew from the whole list, so that both stay in step.
 */
#include "workspace/studies/StudyBrowserState.h"

#include "import/StudyImport.h"

#include <algorithm>

// The disclosure state of the series browser and the series the program
// writes into an open study (exports, snapshots, key images).

void StudyBrowserState::toggleStudyExpanded(const QString &study)
{
    const auto &studies = browserStudies();
    const auto found =
        std::find_if(studies.begin(), studies.end(), [&](const BrowserStudy &entry) { return entry.id == study; });
    if (found == studies.end())
        return;
    const auto index = std::size_t(found - studies.begin());
    browserStudies.modify([index](std::vector<BrowserStudy> &list) { list[index].expanded = !list[index].expanded; });
}

// The acquisition is looked up within the named study, so both ids must match.
void StudyBrowserState::toggleAcquisitionExpanded(const QString &acquisition, const QString &study)
{
    const auto &studies = browserStudies();
    const auto entry =
        std::find_if(studies.begin(), studies.end(), [&](const BrowserStudy &candidate) { return candidate.id == study; });
    if (entry == studies.end())
        return;
    const auto &groups = entry->acquisitions;
    const auto group = std::find_if(groups.begin(), groups.end(),
                                    [&](const BrowserAcquisition &candidate) { return candidate.id == acquisition; });
    if (group == groups.end())
        return;
    const auto studyIndex = std::size_t(entry - studies.begin());
    const auto groupIndex = std::size_t(group - groups.begin());
    browserStudies.modify([&](std::vector<BrowserStudy> &list) {
        bool &expanded = list[studyIndex].acquisitions[groupIndex].expanded;
        expanded = !expanded;
    });
}

void StudyBrowserState::mergeWrittenSeries(const StudyImport &written, const QString &study)
{
    const auto &studies = browserStudies();
    // includesStudy is asked instead of comparing ids, as the entry of a merged study bears the
    // group id.
    const auto found = std::find_if(studies.begin(), studies.end(),
                                    [&](const BrowserStudy &entry) { return entry.includesStudy(study); });
    if (found == studies.end())
        return;
    const auto index = std::size_t(found - studies.begin());

    std::set<QString> writtenIDs;
    for (const ReferenceSeries &series : written.references)
        writtenIDs.insert(series.id);

    BrowserStudy entry = *found;
    // Older copies go first and the written series join at the end: with A, B, C held, writing B
    // gives A, C, B.
    std::erase_if(entry.references, [&](const ReferenceSeries &series) { return writtenIDs.count(series.id) != 0; });
    entry.references.insert(entry.references.end(), written.references.begin(), written.references.end());
    // Grouping comes before the loop, which searches the acquisitions for the written series to
    // open them.
    entry.group();
    entry.expanded = true;
    for (BrowserAcquisition &acquisition : entry.acquisitions)
        if (std::any_of(acquisition.references.begin(), acquisition.references.end(),
                        [&](const ReferenceSeries &series) { return writtenIDs.count(series.id) != 0; }))
            acquisition.expanded = true;

    browserStudies.modify([&](std::vector<BrowserStudy> &list) { list[index] = std::move(entry); });

    std::vector<ReferenceSeries> all;
    for (const BrowserStudy &each : browserStudies())
        all.insert(all.end(), each.references.begin(), each.references.end());
    references.set(std::move(all));
    browserVisible.set(true);
}
