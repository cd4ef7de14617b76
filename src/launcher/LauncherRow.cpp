#include "launcher/LauncherRow.h"

#include "base/TextOrder.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>
#include <array>
#include <numeric>
#include <variant>

QString LauncherRow::id() const
{
    if (series)
        return record().id + QStringLiteral("|series|") + series->id;
    if (acquisition)
        return record().id + QStringLiteral("|acq|") + acquisition->id;
    return record().id;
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
    if (!statusName || statusName->isEmpty())
        return QStringLiteral("6");
    static const std::array<QString, 4> builtIn{QStringLiteral("Read"), QStringLiteral("Reviewed"),
                                                QStringLiteral("Pending"), QStringLiteral("Signed")};
    for (std::size_t i = 0; i < builtIn.size(); ++i)
        if (sameIgnoringCase(*statusName, builtIn[i]))
            return QString::number(i);
    // Case and accents folded: "Été" and "ete" sort as one name.
    const QString decomposed = statusName->normalized(QString::NormalizationForm_KD);
    QString folded;
    folded.reserve(decomposed.size());
    for (const QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing && c.category() != QChar::Mark_Enclosing)
            folded.append(c);
    return QStringLiteral("5") + folded.toCaseFolded().normalized(QString::NormalizationForm_C);
}

namespace launcherrow_sort {

// One comparator's key of every row, computed once per sort.
using Key = std::variant<QCollatorSortKey, std::int64_t>;

QString textKey(const LauncherRow &row, LauncherSortKey key)
{
    switch (key) {
    case LauncherSortKey::name: return row.name();
    case LauncherSortKey::modalityText: return row.record().modalityText();
    case LauncherSortKey::patientID: return row.record().patientID;
    case LauncherSortKey::date: return row.record().date;
    case LauncherSortKey::studyType: return row.record().studyType();
    case LauncherSortKey::comment: return row.record().comment;
    case LauncherSortKey::status: return row.statusSortKey();
    case LauncherSortKey::ageInDays: break;
    }
    return {};
}

int compareKeys(const Key &a, const Key &b)
{
    if (const auto *x = std::get_if<std::int64_t>(&a)) {
        const std::int64_t y = std::get<std::int64_t>(b);
        return *x < y ? -1 : (*x > y ? 1 : 0);
    }
    return std::get<QCollatorSortKey>(a).compare(std::get<QCollatorSortKey>(b));
}

} // namespace launcherrow_sort

void sortLauncherRows(std::vector<LauncherRow> &rows, const std::vector<LauncherSort> &order,
                      LauncherSortKeyCache *cache)
{
    using namespace launcherrow_sort;
    if (order.empty() || rows.size() < 2)
        return;
    const QCollator collator = standardCollator();
    std::vector<std::vector<Key>> keys(order.size());
    for (std::size_t k = 0; k < order.size(); ++k) {
        keys[k].reserve(rows.size());
        for (const LauncherRow &row : rows) {
            if (order[k].key == LauncherSortKey::ageInDays)
                keys[k].emplace_back(row.record().ageInDays());
            else if (!cache)
                keys[k].emplace_back(collator.sortKey(textKey(row, order[k].key)));
            else {
                const QString text = textKey(row, order[k].key);
                auto found = cache->constFind(text);
                if (found == cache->cend())
                    found = cache->insert(text, collator.sortKey(text));
                keys[k].emplace_back(*found);
            }
        }
    }
    std::vector<std::size_t> index(rows.size());
    std::iota(index.begin(), index.end(), std::size_t{0});
    std::stable_sort(index.begin(), index.end(), [&](std::size_t a, std::size_t b) {
        for (std::size_t k = 0; k < order.size(); ++k) {
            const int c = compareKeys(keys[k][a], keys[k][b]);
            if (c != 0)
                return order[k].ascending ? c < 0 : c > 0;
        }
        return false;
    });
    std::vector<LauncherRow> sorted;
    sorted.reserve(rows.size());
    for (const std::size_t i : index)
        sorted.push_back(std::move(rows[i]));
    rows = std::move(sorted);
}

std::vector<LauncherRow> launcherChildRows(const std::shared_ptr<const StudyRecord> &shared)
{
    const StudyRecord &record = *shared;
    std::vector<LauncherRow> rows;
    for (const BrowserAcquisition &acquisition : BrowserStudy::acquisitionGroups(record)) {
        rows.push_back({shared, acquisition, std::nullopt});
        std::vector<const ReferenceSeries *> references;
        for (const ReferenceSeries &reference : acquisition.references)
            references.push_back(&reference);
        std::stable_sort(references.begin(), references.end(), [](const ReferenceSeries *a, const ReferenceSeries *b) {
            if (a->name != b->name)
                return plainLess(a->name, b->name);
            return plainLess(a->id, b->id);
        });
        for (const ReferenceSeries *reference : references) {
            if (!record.series)
                break;
            const auto found = record.series->constFind(reference->id);
            if (found != record.series->cend())
                rows.push_back({shared, acquisition, *found});
        }
    }
    return rows;
}

bool canCompare(const std::vector<LauncherRow> &rows)
{
    if (rows.size() != 2)
        return false;
    const bool studies = rows[0].isStudyRow() && rows[1].isStudyRow();
    const bool acquisitions = rows[0].acquisition && !rows[0].series && rows[1].acquisition && !rows[1].series;
    return studies || acquisitions;
}
