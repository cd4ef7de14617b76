/*
 * Keeps one map of noted marks by id, fed by the workspaces through sync and read back as region
 * entries or hottest points. sync edits a copy of the map and publishes it through setEntries, so
 * listeners get one signal per change, not one per mark. The queries compute their answer afresh
 * on each call from the entries and the live maxima.
 */
#include "measure/PatientNotes.h"

#include "volume/Volume.h"

#include <algorithm>

PatientNotes::PatientNotes(QObject *parent) : QObject(parent) {}

void PatientNotes::setFunctionalSelection(std::optional<Selection> selection)
{
    // Stored before the signal, so a slot that reads the getter already sees the new value.
    functionalSelection_ = std::move(selection);
    Q_EMIT functionalSelectionChanged();
}

void PatientNotes::setLiveMaxima(std::map<QUuid, LiveMaximum> maxima)
{
    liveMaxima_ = std::move(maxima);
    Q_EMIT liveMaximaChanged();
}

void PatientNotes::setEntries(std::map<QUuid, Entry> entries)
{
    entries_ = std::move(entries);
    Q_EMIT entriesChanged();
}

bool PatientNotes::isNoted(const ImageMeasurement &mark)
{
    if (mark.tool == DrawTool::annotate)
        return true;
    // An arrow on a projection can still be noted through the two tests below.
    if (mark.tool == DrawTool::arrow && mark.projectionArrow != true)
        return true;
    if (mark.emissionSourceID)
        return true;
    return mark.targetVolume && mark.targetVolume->detectorView.has_value();
}

void PatientNotes::sync(const std::vector<ImageMeasurement> &previous, const std::vector<ImageMeasurement> &current,
                        QObject *owner)
{
    const auto noted = [](const ImageMeasurement &mark) { return isNoted(mark); };
    const bool anyPrevious = std::any_of(previous.begin(), previous.end(), noted);
    const bool anyCurrent = std::any_of(current.begin(), current.end(), noted);
    if (!anyPrevious && !anyCurrent)
        return;

    // entries_ stays untouched until the end because the second loop looks up the earlier orders
    // in it.
    std::map<QUuid, Entry> updated = entries_;
    for (const ImageMeasurement &mark : previous) {
        if (!isNoted(mark))
            continue;
        // The null check on owner matters because the weak pointer of a closed workspace also
        // reads as null and would match.
        const auto found = updated.find(mark.id);
        // Another workspace's entry stays: the mark has moved there.
        if (found != updated.end() && owner && found->second.owner.data() == owner)
            updated.erase(found);
    }
    for (const ImageMeasurement &mark : current) {
        if (!isNoted(mark))
            continue;
        // The order a mark had before this call, so that a mark leaving and
        // re-entering within one change keeps its place.
        const auto before = entries_.find(mark.id);
        // With nextOrder_ at 5, a mark already entered as 3 keeps 3, while a new one takes 5 and
        // moves the counter to 6.
        const std::int64_t order = before != entries_.end() ? before->second.order : nextOrder_;
        if (order == nextOrder_)
            ++nextOrder_;
        // This also takes over another workspace's entry. A moved mark keeps its order only if the
        // receiving workspace syncs before the one it left.
        updated[mark.id] = Entry{owner, mark, order};
    }
    setEntries(std::move(updated));
}

std::vector<PatientNotes::Entry> PatientNotes::regionEntries(const QUuid &volume) const
{
    std::vector<Entry> found;
    for (const auto &[id, entry] : entries_)
        if (!entry.owner.isNull() && entry.mark.emissionSourceID == volume && isRegionTool(entry.mark.tool))
            found.push_back(entry);
    // The map iterates by id, so the order of noting has to be restored here.
    std::stable_sort(found.begin(), found.end(), [](const Entry &a, const Entry &b) { return a.order < b.order; });
    return found;
}

std::vector<Vec3> PatientNotes::maximumPoints(const QUuid &volume) const
{
    std::map<QUuid, Vec3> points;
    for (const Entry &entry : regionEntries(volume)) {
        const auto &distribution = entry.mark.stats.distribution;
        if (distribution && distribution->maximumPoint)
            points[entry.mark.id] = *distribution->maximumPoint;
        else
            points.erase(entry.mark.id);
    }
    // Runs second so that live results win: with stored points for A and B, a pointless live A and
    // a live C leave B and C.
    for (const auto &[id, live] : liveMaxima_) {
        if (live.source != volume)
            continue;
        if (live.point)
            points[id] = *live.point;
        else
            points.erase(id);
    }
    std::vector<Vec3> result;
    result.reserve(points.size());
    for (const auto &[id, point] : points)
        result.push_back(point);
    return result;
}

void PatientNotes::clear()
{
    setEntries({});
    setFunctionalSelection(std::nullopt);
}
