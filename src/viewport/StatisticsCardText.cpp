/*
 * Builds the strings, row lists, sizes and leader line of statistics cards from values passed in,
 * as free functions that keep nothing between calls. The SUV test on a unit runs through most of
 * them: it decides whether a title names its unit, whether a threshold counts, and how large a
 * projection card is. Rows are rescaled to the display unit first, then turned into text, then
 * filtered, and the same rows feed the spoken values. SampleKey has two comparisons because
 * restarting a computation and showing its result treat an unusual threshold differently.
 */
#include "viewport/StatisticsCardText.h"

#include "base/RawValue.h"
#include "base/TextFormat.h"
#include "volume/SUVNormalizations.h"
#include "volume/Volume.h"

#include <QStringList>

#include <bit>
#include <cmath>

namespace StatisticsCardText {

namespace {

const QString separator = QStringLiteral(" · ");

// No rows give an empty string, and the separator stands only between rows, so one row reads as
// its label, a blank and its value.
QString joinedRows(const std::vector<StatisticRow> &rows)
{
    QStringList parts;
    for (const StatisticRow &row : rows)
        parts << row.label + QLatin1Char(' ') + row.value;
    return parts.join(QStringLiteral(", "));
}

} // namespace

QString title(const ImageMeasurement &mark, const QString &unit)
{
    QString text = mark.seriesNumber < 1 ? rawValue(mark.tool) : mark.label();
    if (isKnownSUVNormalization(unit))
        text += separator + unit;
    return text;
}

QString accessibilityValue(bool collapsed, const QString &unit, const std::vector<StatisticRow> &rows)
{
    if (collapsed)
        return isKnownSUVNormalization(unit) ? QStringLiteral("Collapsed") + separator + unit
                                             : QStringLiteral("Collapsed");
    return joinedRows(rows);
}

// Comparing bits gives a NaN threshold equality with itself, which == would deny, so an unchanged
// NaN does not look like a new computation. Conversely 0.0 and -0.0 differ here but are equal in
// showsValuesOf.
bool SampleKey::sameComputation(const SampleKey &other) const
{
    return volumeID == other.volumeID && region == other.region &&
           std::bit_cast<std::uint32_t>(threshold) == std::bit_cast<std::uint32_t>(other.threshold);
}

bool SampleKey::showsValuesOf(const SampleKey &other) const
{
    return volumeID == other.volumeID && region == other.region && threshold == other.threshold;
}

// With the threshold forced to 0 off SUV volumes, keys made at 2.5 and 4.0 for the same volume and
// region compare equal under both comparisons.
SampleKey sampleKey(const Volume &volume, const Region &region, float threshold)
{
    return {volume.id, region, isKnownSUVNormalization(volume.unit) ? threshold : 0.0f};
}

std::vector<StatisticRow> rows(const ImageMeasurement &mark, const std::optional<Measurements> &values,
                               const Volume::DisplayUnit &unit, const QString &modality,
                               const StationConfiguration &station)
{
    // Absent values become an empty Measurements and take the same path, so the card keeps its
    // rows while nothing is computed yet.
    const Measurements shown = values ? values->rescaled(unit.scale, unit.calibration) : Measurements{};
    return station.displayMetrics(mark.statisticsRows(shown, unit.unit, station), modality);
}

// A collapsed card is wider with an SUV unit because mipTitle then appends that unit to its single
// line.
QSizeF mipCardSize(bool collapsed, const QString &displayUnit, const QString &storedUnit, bool hasTLG)
{
    if (collapsed)
        return isKnownSUVNormalization(displayUnit) ? QSizeF(135, 19) : QSizeF(87, 19);
    if (isKnownSUVNormalization(storedUnit))
        return hasTLG ? QSizeF(118, 87) : QSizeF(118, 76);
    return {118, 98};
}

QString mipMaximumText(const Measurements &stats, float factor)
{
    if (!stats.distribution)
        return QStringLiteral("—");
    return formatFixed(stats.distribution->maximum * double(factor), 1);
}

QString mipTitle(const ImageMeasurement &mark, bool collapsed, const QString &maximumText, const QString &displayUnit)
{
    QString text = mark.label();
    if (collapsed)
        text += separator + maximumText;
    if (isKnownSUVNormalization(displayUnit))
        text += QLatin1Char(' ') + displayUnit;
    return text;
}

QString mipAccessibilityValue(bool collapsed, const QString &maximumText, const QString &displayUnit,
                              const std::vector<StatisticRow> &rows)
{
    if (collapsed)
        return QStringLiteral("Collapsed, maximum ") + maximumText + QLatin1Char(' ') + displayUnit;
    return joinedRows(rows);
}

// m is the larger of the two offsets measured in half card sizes, so dividing d by it lands on the
// border. A 100 by 50 card centred at (0, 0) with the mark at (100, 25) gives max(2, 1) = 2 and an
// end at (50, 12.5), on the right edge.
std::optional<QLineF> mipLeader(QPointF markCenter, const QRectF &card)
{
    const QPointF d = markCenter - card.center();
    const double m = std::max(std::abs(d.x()) / (card.width() / 2), std::abs(d.y()) / (card.height() / 2));
    // The components of d are tested on their own because std::max returns its first argument when
    // the second is NaN, so a NaN y offset would not show in m.
    if (!std::isfinite(m) || !std::isfinite(d.x()) || !std::isfinite(d.y()) || !(m > 1))
        return std::nullopt;
    return QLineF(markCenter, card.center() + d / m);
}

} // namespace StatisticsCardText
