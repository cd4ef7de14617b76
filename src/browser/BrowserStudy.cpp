/*
 * Sorts a study's volumes and reference series into acquisition groups. group() wraps each one in
 * a Row, splits the rows by day, then by gaps in time, then by phase label, and builds a
 * BrowserAcquisition from each resulting set. The earlier groups are kept until the end of that
 * pass, because the open or closed state of the new ones is derived from them. acquisitionGroups()
 * takes the same path with a temporary study filled from a catalogue record.
 */
#include "browser/BrowserStudy.h"

#include "base/TextFormat.h"
#include "base/TextOrder.h"
#include "catalog/StudyRecord.h"
#include "volume/Volume.h"

#include <algorithm>
#include <map>

namespace {

// One series of the study while grouping: a volume or a reference series.
struct Row {
    // info and modality point into the volume or reference series the row stands for, so that
    // object must outlive the row. group() sets exactly one of volume and reference, and
    // makeAcquisition() relies on this when it dereferences reference.
    const AcquisitionInfo *info = nullptr;
    const QString *modality = nullptr;
    std::shared_ptr<Volume> volume;
    const ReferenceSeries *reference = nullptr;

    const std::optional<std::int64_t> &minute() const { return info->minute; }
    const QString &label() const { return info->label; }
};

using Cluster = std::vector<const Row *>;

// Code-point order after canonical normalisation: not locale-aware, case-sensitive.
bool textLess(const QString &a, const QString &b)
{
    // Equal strings skip both normalisations. Strings that differ only in composition, such as é
    // as one character or as e with a combining accent, compare as neither less, so a map ordered
    // by TextLess treats them as one key.
    if (a == b)
        return false;
    const auto left = a.normalized(QString::NormalizationForm_D).toUcs4();
    const auto right = b.normalized(QString::NormalizationForm_D).toUcs4();
    return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end());
}

struct TextLess {
    bool operator()(const QString &a, const QString &b) const { return textLess(a, b); }
};

std::int64_t distance(std::int64_t a, std::int64_t b)
{
    return a > b ? a - b : b - a;
}

// Timed rows in minute order, chained while neighbours are at most 59 minutes
// apart; untimed rows join the one cluster they can be matched to, the rest
// form a last, loose cluster.
std::vector<Cluster> clusters(const std::vector<const Row *> &rows)
{
    std::vector<const Row *> timed;
    for (const Row *row : rows)
        if (row->minute())
            timed.push_back(row);
    // Stable, so rows of the same minute keep the order in which they were passed in.
    std::stable_sort(timed.begin(), timed.end(),
                     [](const Row *a, const Row *b) { return *a->minute() < *b->minute(); });

    std::vector<Cluster> result;
    for (const Row *row : timed) {
        // The gap is measured to the last row of the cluster, not to its first. Minutes 600, 650
        // and 705 form one cluster (gaps 50 and 55) although its ends are 105 apart; a row at 765
        // is 60 later and starts another. Reading the last row's minute is valid because untimed
        // rows join only after this loop.
        if (!result.empty() && *row->minute() - *result.back().back()->minute() <= 59)
            result.back().push_back(row);
        else
            result.push_back({row});
    }

    Cluster loose;
    for (const Row *row : rows) {
        if (row->minute())
            continue;
        Cluster *target = nullptr;
        // A single timed cluster takes in untimed rows whether or not they have a label. With
        // several, a row needs a label found in exactly one of them; with none, it goes to the
        // loose cluster.
        if (result.size() == 1) {
            target = &result.front();
        } else if (!row->label().isEmpty()) {
            int matches = 0;
            for (Cluster &cluster : result) {
                const bool contains = std::any_of(cluster.begin(), cluster.end(), [&](const Row *member) {
                    return member->label().compare(row->label(), Qt::CaseInsensitive) == 0;
                });
                if (contains) {
                    ++matches;
                    target = &cluster;
                }
            }
            if (matches != 1)
                target = nullptr;
        }
        if (target)
            target->push_back(row);
        else
            loose.push_back(row);
    }
    // Added after the loop, so that the loose cluster is neither counted nor searched while
    // untimed rows are being placed.
    if (!loose.empty())
        result.push_back(std::move(loose));
    return result;
}

// The sub-key of a row: its phase, or the phase it is nearest to in its cluster.
QString subKey(const Row &row, const Cluster &cluster, const std::set<QString> &labels)
{
    if (!row.label().isEmpty())
        return row.label().toLower();
    // labels holds the lower-case labels of the whole cluster. When there is just one, unlabelled
    // rows take it however far away in time they are.
    if (labels.size() == 1)
        return *labels.begin();
    if (!row.minute())
        return {};
    // An unlabelled row at 620 between "early" at 600 and "delayed" at 650 has gaps of 20 and 30
    // and becomes "early". If "delayed" were at 640, both gaps would be 20, two labels would
    // remain, and the row would get the empty key.
    std::optional<std::int64_t> nearest;
    std::set<QString> nearestLabels;
    for (const Row *member : cluster) {
        if (member->label().isEmpty() || !member->minute())
            continue;
        const std::int64_t gap = distance(*member->minute(), *row.minute());
        // A smaller gap discards the labels collected so far; the test below then adds this
        // member's label, as it does for a member at an equal gap.
        if (!nearest || gap < *nearest) {
            nearest = gap;
            nearestLabels.clear();
        }
        if (gap == *nearest)
            nearestLabels.insert(member->label().toLower());
    }
    return nearestLabels.size() == 1 ? *nearestLabels.begin() : QString();
}

QString seriesKeyOf(const Volume &volume)
{
    // Empty pieces are skipped, so "/a/b" yields "a"; a stack that is empty or only slashes falls
    // back to the volume's id.
    for (const QString &piece : volume.sourceStack.split(u'/'))
        if (!piece.isEmpty())
            return piece;
    return uuidText(volume.id);
}

bool sharesSeries(const QSet<QString> &a, const QSet<QString> &b)
{
    return std::any_of(a.begin(), a.end(), [&](const QString &key) { return b.contains(key); });
}

const QString phaseTitles[] = {QStringLiteral("Blood Pool"), QStringLiteral("Early"), QStringLiteral("Delayed"),
                               QStringLiteral("Late")};

BrowserAcquisition makeAcquisition(const std::vector<const Row *> &rows, const QString &day,
                                   const QString &minuteText, const QString &key, const QString &studyTitle,
                                   const std::vector<BrowserAcquisition> &previous)
{
    BrowserAcquisition acquisition;
    bool hasNM = false;
    bool hasCT = false;
    for (const Row *row : rows) {
        acquisition.info.merge(*row->info);
        hasNM = hasNM || *row->modality == u"NM";
        hasCT = hasCT || *row->modality == u"CT";
        if (row->volume)
            acquisition.volumes.push_back(row->volume);
        else
            acquisition.references.push_back(*row->reference);
    }
    // Built from the cluster's minute and the sub-key, not from the merged info. For minute 600
    // and key "early" the id is the day followed by "/600/early".
    acquisition.id = day + u'/' + minuteText + u'/' + key;
    acquisition.title = acquisition.info.label.isEmpty() ? studyTitle : acquisition.info.label;
    // The title must equal one of the four exactly, case included, and the rows must include both
    // modalities.
    if (hasNM && hasCT && std::find(std::begin(phaseTitles), std::end(phaseTitles), acquisition.title)
                              != std::end(phaseTitles))
        acquisition.title += QStringLiteral(" SPECT/CT");

    const auto same = std::find_if(previous.begin(), previous.end(),
                                   [&](const BrowserAcquisition &old) { return old.id == acquisition.id; });
    // A matching id settles the state alone, open or closed. Otherwise the group opens if an open
    // earlier group shares a series with it, so a group whose id changed because an earlier row
    // moved its minute from 600 to 590 stays open.
    if (same != previous.end()) {
        acquisition.expanded = same->expanded;
    } else {
        const QSet<QString> keys = acquisition.seriesKeys();
        acquisition.expanded = std::any_of(previous.begin(), previous.end(), [&](const BrowserAcquisition &old) {
            return old.expanded && sharesSeries(old.seriesKeys(), keys);
        });
    }
    return acquisition;
}

} // namespace

QSet<QString> BrowserAcquisition::seriesKeys() const
{
    QSet<QString> keys;
    for (const auto &volume : volumes)
        if (volume)
            keys.insert(seriesKeyOf(*volume));
    for (const ReferenceSeries &reference : references)
        keys.insert(reference.id);
    return keys;
}

void BrowserStudy::group()
{
    // The old groups are needed until the new ones are built. A moved-from vector has unspecified
    // contents, hence the clear().
    const std::vector<BrowserAcquisition> previous = std::move(acquisitions);
    acquisitions.clear();

    std::vector<Row> rows;
    for (const auto &volume : volumes)
        if (volume)
            rows.push_back({&volume->acquisition, &volume->modality, volume, nullptr});
    for (const ReferenceSeries &reference : references)
        rows.push_back({&reference.acquisition, &reference.modality, nullptr, &reference});

    // Filled only once rows is complete, because a further push_back could reallocate rows and
    // leave these pointers dangling.
    std::map<QString, std::vector<const Row *>, TextLess> byDay;
    for (const Row &row : rows)
        byDay[row.info->day].push_back(&row);

    for (const auto &[day, dayRows] : byDay) {
        for (const Cluster &cluster : clusters(dayRows)) {
            std::set<QString> labels;
            for (const Row *row : cluster)
                if (!row->label().isEmpty())
                    labels.insert(row->label().toLower());
            std::map<QString, std::vector<const Row *>, TextLess> byKey;
            for (const Row *row : cluster)
                byKey[subKey(*row, cluster, labels)].push_back(row);
            // Timed rows stand before untimed ones in a cluster, in minute order, so the front row
            // carries the earliest minute. It has none only in the loose cluster.
            const auto &first = cluster.front()->minute();
            const QString minuteText = first ? QString::number(*first) : QStringLiteral("unknown");
            for (const auto &[key, members] : byKey)
                acquisitions.push_back(makeAcquisition(members, day, minuteText, key, title, previous));
        }
    }

    std::stable_sort(acquisitions.begin(), acquisitions.end(),
                     [](const BrowserAcquisition &a, const BrowserAcquisition &b) {
                         if (a.info.day != b.info.day)
                             return textLess(a.info.day, b.info.day);
                         // Two absent minutes compare equal and fall through to the title.
                         if (a.info.minute != b.info.minute) {
                             if (!a.info.minute || !b.info.minute)
                                 return bool(a.info.minute); // an absent minute sorts last
                             return *a.info.minute < *b.info.minute;
                         }
                         return textLess(a.title, b.title);
                     });

    // Opens the first group on a first grouping only. Later, a list the user closed completely
    // stays closed, because previous is then not empty.
    if (previous.empty() && !acquisitions.empty())
        acquisitions.front().expanded = true;
}

bool BrowserStudy::includesStudy(const QString &key) const
{
    if (key == id)
        return true;
    // Volumes and reference series carry a study key of their own, so more than one key can match.
    const bool inVolumes = std::any_of(volumes.begin(), volumes.end(),
                                       [&](const auto &volume) { return volume && volume->study == key; });
    return inVolumes
        || std::any_of(references.begin(), references.end(),
                       [&](const ReferenceSeries &reference) { return reference.study == key; });
}

std::vector<BrowserAcquisition> BrowserStudy::acquisitionGroups(const StudyRecord &record)
{
    BrowserStudy study;
    study.id = record.id;
    study.title = record.title.isEmpty() ? QStringLiteral("Acquisition") : record.title;
    study.expanded = true;
    if (record.series) {
        // Sorting pointers leaves the record's own order untouched and copies no entries.
        std::vector<const SeriesIndex *> sorted;
        for (const SeriesIndex &entry : *record.series)
            sorted.push_back(&entry);
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const SeriesIndex *a, const SeriesIndex *b) { return plainLess(a->id, b->id); });
        for (const SeriesIndex *entry : sorted) {
            ReferenceSeries reference;
            reference.id = entry->id;
            reference.name = entry->name;
            reference.study = record.id;
            reference.acquisition = entry->info;
            reference.modality = entry->modality;
            study.references.push_back(std::move(reference));
        }
    }
    // The study has no earlier groups, so the first group, if there is one, comes back expanded.
    study.group();
    return study.acquisitions;
}
