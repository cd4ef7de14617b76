/*
 * Picks two scans out of the series browser's choices and lays out a comparison around them.
 * startComparison sorts the choices newest first, settles the current scan and then the prior one,
 * whose search depends on the current, resets the grid through arrange and fills rows 0 and 1. For
 * either row, a scan handed in by the caller wins over one remembered from a running comparison,
 * and that wins over the newest match. matchingScanChoice stands apart from this path and finds
 * the counterpart of one acquisition within a given study by comparing series keys.
 */
#include "workspace/Workspace.h"

#include "volume/Volume.h"

#include <algorithm>

// Entering comparison: which scan the current row shows and which the prior
// row, picked from the series browser's acquisitions.

namespace {

// Newest first by day, then by minute (an unknown minute before every known
// one of its day); equal keys keep browser order.
std::vector<ScanChoice> newestFirst(std::vector<ScanChoice> choices)
{
    std::stable_sort(choices.begin(), choices.end(), [](const ScanChoice &a, const ScanChoice &b) {
        const AcquisitionInfo &x = a.acquisition.info;
        const AcquisitionInfo &y = b.acquisition.info;
        if (x.day != y.day)
            return x.day > y.day;
        // An unknown minute counts as -1, so it sorts behind the known ones of its day: 600, 0,
        // unknown.
        return x.minute.value_or(-1) > y.minute.value_or(-1);
    });
    return choices;
}

template <typename Keep>
std::optional<ScanChoice> firstWhere(const std::vector<ScanChoice> &choices, Keep keep)
{
    const auto found = std::find_if(choices.begin(), choices.end(), keep);
    if (found == choices.end())
        return std::nullopt;
    return *found;
}

std::optional<ScanChoice> withID(const std::vector<ScanChoice> &choices, const QString &id)
{
    // rowSources begins as two empty strings, so an empty id is ordinary input and selects
    // nothing.
    if (id.isEmpty())
        return std::nullopt;
    return firstWhere(choices, [&id](const ScanChoice &choice) { return choice.id() == id; });
}

// Reads the key from the first volume only. No volumes, or a null first one, gives an empty key,
// which priorChoice treats as unknown rather than as a mismatch.
QString patientKeyOf(const ScanChoice &choice)
{
    const auto &volumes = choice.acquisition.volumes;
    return !volumes.empty() && volumes.front() ? volumes.front()->patientKey : QString();
}

// The remembered scan is looked up among all the choices, so it is kept even when its study is not
// in the studies list. Only the last step filters by study, and it gives nothing when no choice
// belongs to one of them.
std::optional<ScanChoice> currentChoice(const std::vector<ScanChoice> &ordered, const QStringList &studies,
                                        const std::vector<ScanChoice> &given, const QStringList &remembered)
{
    if (!given.empty())
        return given.front();
    if (!remembered.isEmpty())
        if (auto kept = withID(ordered, remembered.front()))
            return kept;
    if (studies.isEmpty())
        return ordered.empty() ? std::nullopt : std::optional<ScanChoice>(ordered.front());
    return firstWhere(ordered, [&studies](const ScanChoice &choice) { return studies.contains(choice.study.id); });
}

std::optional<ScanChoice> priorChoice(const std::vector<ScanChoice> &ordered, const QStringList &studies,
                                      const std::vector<ScanChoice> &given, const QStringList &remembered,
                                      const std::optional<ScanChoice> &current)
{
    // A single given choice fixes only the current scan; the prior one is then still searched for
    // below.
    if (given.size() >= 2)
        return given[1];
    if (!remembered.isEmpty())
        if (auto kept = withID(ordered, remembered.back()))
            return kept;
    const QString currentKey = current ? patientKeyOf(*current) : QString();
    // This search skips the current scan's whole study. With studies A and B and the current scan
    // in A, it yields the newest scan of B. Without a studies list the patient keys decide, and an
    // unknown key on either side counts as a match.
    return firstWhere(ordered, [&](const ScanChoice &choice) {
        if (current && choice.study.id == current->study.id)
            return false;
        if (!studies.isEmpty())
            return studies.contains(choice.study.id);
        const QString key = patientKeyOf(choice);
        return key.isEmpty() || currentKey.isEmpty() || key == currentKey;
    });
}

} // namespace

std::optional<ScanChoice> GridRows::matchingScanChoice(const QString &study, const BrowserAcquisition &reference,
                                                       const std::vector<ScanChoice> &choices)
{
    const QSet<QString> referenceKeys = reference.seriesKeys();
    std::vector<ScanChoice> kept;
    for (const ScanChoice &choice : choices) {
        if (choice.study.id != study)
            continue;
        const QSet<QString> keys = choice.acquisition.seriesKeys();
        // A set inside contains tests for a subset: against reference keys {a, b}, a choice with
        // {a} fits and one with {a, c} does not. The empty set is a subset of any set, so it has
        // to be excluded separately.
        if (!keys.isEmpty() && referenceKeys.contains(keys))
            kept.push_back(choice);
    }
    if (auto same = firstWhere(kept, [&reference](const ScanChoice &choice) {
            return choice.acquisition.id == reference.id;
        }))
        return same;
    if (kept.size() == 1)
        return kept.front();
    return std::nullopt;
}

void GridRows::startComparison(const PaneGridPreset &grid, const QStringList &studies,
                                const std::vector<ScanChoice> &choices)
{
    // Copies: the arguments may be this workspace's own preset or lists.
    const PaneGridPreset chosen = grid;
    const QStringList wanted = studies;
    const std::vector<ScanChoice> given = choices;
    const std::int64_t count = chosen.paneCount();
    // The panes are split evenly over two rows, which rules out odd counts, and a count beyond the
    // default order would ask for slots that paneOrder does not list.
    if (count < 2 || count > std::int64_t(GridRows::defaultPaneOrder().size()) || count % 2 != 0)
        return;

    // Has to be read before arrange, which ends the running comparison. Outside a comparison the
    // stored sources are ignored.
    const QStringList remembered = comparing() ? rowSources() : QStringList();
    const std::vector<ScanChoice> ordered = newestFirst(scanChoices());
    const std::optional<ScanChoice> current = currentChoice(ordered, wanted, given, remembered);
    std::optional<ScanChoice> prior = priorChoice(ordered, wanted, given, remembered, current);
    // A single study compares two of its own acquisitions.
    if (!prior && wanted.isEmpty() && current)
        prior = firstWhere(ordered, [&current](const ScanChoice &choice) {
            return choice.study.id == current->study.id && choice.id() != current->id();
        });

    arrange(GridLayout::clinical);
    // arrange drops only the slots below 4 and puts the quad preset in place, so the remaining
    // slots are cleared here and the chosen preset is set after it.
    assignedPanes.set({});
    comparing.set(true);
    workspace().views().synchronized.set(true);
    preset.set(chosen);
    loadComparisonRow(current, 0);
    loadComparisonRow(prior, 1);
    activeAssignment.set(std::nullopt);
}
