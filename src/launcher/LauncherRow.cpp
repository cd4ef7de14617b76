/*
 * Builds the worklist's rows, names them and puts them in order. Every constructor ends in the one
 * taking shared pointers, which fixes the row's id once. An expanded study's child rows share its
 * record and their acquisition, while sorting goes through a temporary LauncherSortKeys that works
 * on row indices.
 */
#include "launcher/LauncherRow.h"

#include "base/TextOrder.h"
#include "launcher/LauncherSortKeys.h"

#include <algorithm>
#include <array>
#include <numeric>

LauncherRow::LauncherRow(std::shared_ptr<const StudyRecord> record, std::shared_ptr<const BrowserAcquisition> acquisition,
                         std::shared_ptr<const SeriesIndex> series)
    : record_(std::move(record)), acquisition(std::move(acquisition)), series(std::move(series))
{
    // The members need this-> because the parameters of the same names have already been moved
    // from. The series is tested first, since a series row usually carries its acquisition too.
    // The record is dereferenced in each branch, so it must not be null.
    if (this->series)
        id_ = record_->id + QStringLiteral("|series|") + this->series->id;
    else if (this->acquisition)
        id_ = record_->id + QStringLiteral("|acq|") + this->acquisition->id;
    else
        id_ = record_->id;
}

// An absent optional becomes a null pointer, which is what isStudyRow() and name() test for.
LauncherRow::LauncherRow(std::shared_ptr<const StudyRecord> record, std::optional<BrowserAcquisition> acquisition,
                         std::optional<SeriesIndex> series)
    : LauncherRow(std::move(record),
                  acquisition ? std::make_shared<const BrowserAcquisition>(std::move(*acquisition)) : nullptr,
                  series ? std::make_shared<const SeriesIndex>(std::move(*series)) : nullptr)
{
}

QString LauncherRow::name() const
{
    if (series)
        return series->name;
    if (acquisition)
        return acquisition->title;
    return record().patient;
}

QString LauncherRow::statusSortKey() const
{
    return statusSortKeyOf(record().statusName);
}

QString statusSortKeyOf(const std::optional<QString> &statusName)
{
    // An empty name counts as no status, exactly like a missing one.
    if (!statusName || statusName->isEmpty())
        return QStringLiteral("6");
    static const std::array<QString, 4> builtIn{QStringLiteral("Read"), QStringLiteral("Reviewed"),
                                                QStringLiteral("Pending"), QStringLiteral("Signed")};
    for (std::size_t i = 0; i < builtIn.size(); ++i)
        if (sameIgnoringCase(*statusName, builtIn[i]))
            return QString::number(i);
    // Case and accents folded: "Été" and "ete" sort as one name.
    const QString decomposed = statusName->normalized(QString::NormalizationForm_KD);
    // The decomposition splits "é" into "e" and a combining mark, and the loop drops the mark.
    // "Été" thus becomes "Ete" and ends as "5ete".
    QString folded;
    folded.reserve(decomposed.size());
    for (const QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing && c.category() != QChar::Mark_Enclosing)
            folded.append(c);
    return QStringLiteral("5") + folded.toCaseFolded().normalized(QString::NormalizationForm_C);
}

void sortLauncherRows(std::vector<LauncherRow> &rows, const std::vector<LauncherSort> &order)
{
    if (order.empty() || rows.size() < 2)
        return;
    LauncherSortKeys keys;
    // The rows move into the keys object, so from here on they are read through keys.rows() and
    // the caller's vector is refilled. An index of {2, 0, 1} puts held row 2 first.
    keys.setRows(std::move(rows));
    std::vector<std::size_t> index(keys.rows().size());
    std::iota(index.begin(), index.end(), std::size_t{0});
    keys.sort(index, order);
    rows.clear();
    rows.reserve(index.size());
    for (const std::size_t i : index)
        rows.push_back(keys.rows()[i]);
}

std::vector<LauncherRow> launcherChildRows(const std::shared_ptr<const StudyRecord> &shared)
{
    const StudyRecord &record = *shared;
    std::vector<LauncherRow> rows;
    for (BrowserAcquisition &group : BrowserStudy::acquisitionGroups(record)) {
        // One copy of the acquisition for its row and all its series rows.
        const auto acquisition = std::make_shared<const BrowserAcquisition>(std::move(group));
        rows.emplace_back(shared, acquisition, nullptr);
        // The pointers lead into the shared acquisition, which stays alive and unchanged while
        // they are sorted.
        std::vector<const ReferenceSeries *> references;
        for (const ReferenceSeries &reference : acquisition->references)
            references.push_back(&reference);
        std::stable_sort(references.begin(), references.end(), [](const ReferenceSeries *a, const ReferenceSeries *b) {
            if (a->name != b->name)
                return plainLess(a->name, b->name);
            return plainLess(a->id, b->id);
        });
        for (const ReferenceSeries *reference : references) {
            // Without a series index the acquisition row stands alone.
            if (!record.series)
                break;
            const auto found = record.series->constFind(reference->id);
            if (found != record.series->cend())
                rows.emplace_back(shared, acquisition, std::make_shared<const SeriesIndex>(*found));
        }
    }
    return rows;
}

bool canCompare(const std::vector<LauncherRow> &rows)
{
    if (rows.size() != 2)
        return false;
    const bool studies = rows[0].isStudyRow() && rows[1].isStudyRow();
    // A series row may hold an acquisition as well, so having one is not enough to be an
    // acquisition row.
    const bool acquisitions = rows[0].acquisition && !rows[0].series && rows[1].acquisition && !rows[1].series;
    return studies || acquisitions;
}
