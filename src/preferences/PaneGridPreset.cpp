/*
 * Describes pane grids: the offered presets, their labels, the frame of each pane and their JSON
 * form. Presets are found again by comparing labels, so each label must be unique; the split grid
 * gets its own text for that reason. Reading JSON checks only that the members have the right
 * form, so paneCount and cellFrame deal with zero, negative and very large counts themselves.
 */
#include "preferences/PaneGridPreset.h"

#include <QHashFunctions>

#include <cmath>
#include <limits>

namespace {

// Zero for NaN, infinities and negative sizes: a grid area never has them, and
// they must not reach the callers' integer conversions.
double nonNegative(double value)
{
    return std::isfinite(value) && value > 0 ? value : 0.0;
}

std::optional<std::int64_t> integerMember(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isDouble())
        return std::nullopt;
    // toInteger returns its argument when the number is no whole value in range. So 2.5 gives 0
    // and 1 and is refused, while a stored 0 gives 0 twice and is kept.
    const qint64 a = value.toInteger(0);
    const qint64 b = value.toInteger(1);
    if (a != b)
        return std::nullopt; // a fraction or out of range
    return a;
}

} // namespace

const std::vector<QString> &startupLayoutGroups()
{
    static const std::vector<QString> groups{
        QString::fromLatin1(StartupLayoutGroup::petCT), QString::fromLatin1(StartupLayoutGroup::nmSPECT),
        QString::fromLatin1(StartupLayoutGroup::ct),    QString::fromLatin1(StartupLayoutGroup::mr),
        QString::fromLatin1(StartupLayoutGroup::us),    QString::fromLatin1(StartupLayoutGroup::xr)};
    return groups;
}

const std::vector<PaneGridPreset> &PaneGridPreset::all()
{
    static const std::vector<PaneGridPreset> presets{
        {1, 1, false}, {1, 2, false}, {2, 1, false}, {2, 2, false}, {2, 2, true},
        {1, 3, false}, {2, 3, false}, {3, 3, false}, {3, 1, false}, {3, 2, false},
        {1, 4, false}, {2, 4, false}, {2, 5, false}, {2, 6, false},
    };
    return presets;
}

std::optional<PaneGridPreset> PaneGridPreset::fromLabel(const QString &label)
{
    for (const PaneGridPreset &preset : all())
        if (preset.label() == label)
            return preset;
    return std::nullopt;
}

QString PaneGridPreset::label() const
{
    if (splitLeft)
        return QStringLiteral("2+1");
    return QString::number(rows) + QChar(0x00D7) + QString::number(columns);
}

std::int64_t PaneGridPreset::paneCount() const
{
    if (splitLeft)
        return 3;
    if (rows <= 0 || columns <= 0)
        return 0;
    std::int64_t count = 0;
    // Both factors are positive here, so an overflow can only be upwards and the largest value
    // stands in for the product.
    if (__builtin_mul_overflow(rows, columns, &count))
        return std::numeric_limits<std::int64_t>::max();
    return count;
}

PaneRect PaneGridPreset::cellFrame(std::int64_t index, double width, double height, double gap) const
{
    // Counts come from saved workspaces unchecked: a grid without rows or
    // columns has no cells, and must not divide by zero below.
    if (rows <= 0 || columns <= 0)
        return {};
    const double area[2] = {nonNegative(width), nonNegative(height)};
    const double spacing = nonNegative(gap);
    // The gaps come off before the division: height 100 with 2 rows and a gap of 4 gives cells of
    // 48, the second starting at 52. Gaps wider than the area give cells of size 0.
    const double cellHeight = nonNegative((area[1] - double(rows - 1) * spacing) / double(rows));
    const double cellWidth = nonNegative((area[0] - double(columns - 1) * spacing) / double(columns));

    std::int64_t row = 0;
    std::int64_t column = 0;
    double paneHeight = cellHeight;
    if (!splitLeft) {
        row = index / columns;
        column = index % columns;
    } else if (index == 1) {
        row = 1;
    } else if (index == 2) {
        // Pane 2 fills the right column from top to bottom. Pane 0 takes neither branch and keeps
        // the top left cell.
        column = 1;
        paneHeight = area[1];
    }
    return {(cellWidth + spacing) * double(column), (cellHeight + spacing) * double(row), cellWidth,
            paneHeight};
}

QJsonObject PaneGridPreset::toJson() const
{
    return QJsonObject{{"rows", qint64(rows)}, {"columns", qint64(columns)}, {"splitLeft", splitLeft}};
}

std::optional<PaneGridPreset> PaneGridPreset::fromJson(const QJsonObject &object)
{
    const auto rows = integerMember(object, "rows");
    const auto columns = integerMember(object, "columns");
    const QJsonValue split = object.value(QLatin1String("splitLeft"));
    if (!rows || !columns || !split.isBool())
        return std::nullopt;
    return PaneGridPreset{*rows, *columns, split.toBool()};
}

size_t qHash(const PaneGridPreset &preset, size_t seed)
{
    // Covers the same three fields as operator==, so equal presets hash alike.
    return qHashMulti(seed, preset.rows, preset.columns, quint8(preset.splitLeft));
}
