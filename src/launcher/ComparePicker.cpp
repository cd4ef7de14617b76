/*
 * Filters and orders the studies offered for comparison, words their two list lines and looks up
 * the selected one. The functions keep no state: the list from candidates is meant to be handed
 * back to pick, so a selection the query has filtered out finds nothing.
 */
#include "launcher/ComparePicker.h"

#include "base/TextOrder.h"

#include <QStringList>

#include <algorithm>

std::vector<StudyRecord> ComparePicker::candidates(const StudyRecord &current, const std::vector<StudyRecord> &studies,
                                                   const QString &query)
{
    std::vector<StudyRecord> kept;
    for (const StudyRecord &study : studies) {
        if (study.id == current.id)
            continue;
        // An empty query keeps every study but the current one. Otherwise one matching field is
        // enough, and the query is matched whole, not word by word.
        if (!query.isEmpty()) {
            const bool found = containsIgnoringCase(study.patient, query)
                               || containsIgnoringCase(study.patientID, query)
                               || containsIgnoringCase(study.date, query) || containsIgnoringCase(study.title, query)
                               || containsIgnoringCase(study.modalityText(), query);
            if (!found)
                continue;
        }
        kept.push_back(study);
    }
    const QString &patientID = current.patientID;
    std::stable_sort(kept.begin(), kept.end(), [&patientID](const StudyRecord &a, const StudyRecord &b) {
        // Without this test, a current study that has no patient ID would put all other studies
        // lacking one first, as if they shared a patient.
        if (!patientID.isEmpty()) {
            const bool aSame = a.patientID == patientID;
            const bool bSame = b.patientID == patientID;
            if (aSame != bSame)
                return aSame;
        }
        // Dates are "yyyy-MM-dd" texts: their plain order is the calendar's.
        if (const int byDate = comparePlainOrder(a.date, b.date))
            return byDate > 0;
        // Ids settle equal dates, so the order does not depend on the input's unless two ids are
        // equal too. An empty date sorts after every real one, since the order is descending.
        return comparePlainOrder(a.id, b.id) > 0;
    });
    return kept;
}

QString ComparePicker::patientLine(const StudyRecord &study)
{
    return study.patient.isEmpty() ? QStringLiteral("Unknown patient") : study.patient;
}

QString ComparePicker::detailLine(const StudyRecord &study)
{
    QStringList parts;
    for (const QString &part : {study.date, study.modalityText(), study.title})
        if (!part.isEmpty())
            parts.append(part);
    return parts.join(QStringLiteral(" \u00B7 "));
}

std::optional<StudyRecord> ComparePicker::pick(const std::vector<StudyRecord> &candidates,
                                               const std::optional<QString> &selected)
{
    if (!selected)
        return std::nullopt;
    for (const StudyRecord &study : candidates)
        if (study.id == *selected)
            return study;
    return std::nullopt;
}
