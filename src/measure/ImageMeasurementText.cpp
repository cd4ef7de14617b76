// The texts beside a mark and on its statistics card. Numbers are written
// without a locale (always a decimal point); a value that cannot be computed,
// or is not finite, reads "—".

#include "measure/ImageMeasurement.h"

#include "base/TextFormat.h"
#include "volume/Volume.h"

#include <cmath>

namespace {

// Stands alone, without a unit after it, wherever a value is missing.
const QString dash = QStringLiteral("\u2014");

// "%.*f": none for NaN or an infinity.
std::optional<QString> fixed(double value, int decimals)
{
    if (!std::isfinite(value))
        return std::nullopt;
    return formatFixed(value, decimals);
}

QString withUnit(double value, int decimals, const QString &unit)
{
    const auto number = fixed(value, decimals);
    return number ? *number + u' ' + unit : dash;
}

// One bad value blanks the whole text, so half a pair is not shown. The shared unit is written
// once, as in "30.0 × 12.5 mm".
QString pair(double first, double second, const QString &unit)
{
    const auto p = fixed(first, 1);
    const auto q = fixed(second, 1);
    if (!p || !q)
        return dash;
    return *p + QStringLiteral(" \u00D7 ") + *q + u' ' + unit;
}

QString lengthText(const StationConfiguration &station, float millimetres)
{
    return std::isfinite(millimetres) ? station.formatLength(millimetres) : dash;
}

// The distance between the two ends, which is the strip's length only when it is straight, as both
// perpendicular strips are. The strip must not be empty.
float stripLength(const std::vector<Vec3> &strip)
{
    return (strip.back() - strip.front()).length();
}

// A missing volume, or one without a detector view, gives false, and the mark then gets the
// ordinary texts.
bool isUncalibratedDetectorView(const std::shared_ptr<Volume> &volume)
{
    return volume && volume->detectorView && !volume->detectorView->calibratedSpacing;
}

// Lengths on a planar detector view without a calibrated pixel spacing are
// pixel counts; tools without a length fall through to the general texts.
std::optional<QString> detectorText(const ImageMeasurement &mark)
{
    const QString px = QStringLiteral("px");
    switch (mark.tool) {
    case DrawTool::measure:
    case DrawTool::roi:
        return withUnit(mark.length(), 1, px);
    case DrawTool::perpendicular: {
        const auto strips = mark.polylines();
        // Returning none sends valueText on to its general branch, which makes the same check and
        // shows the dash.
        if (strips.size() != 2)
            return std::nullopt;
        return pair(stripLength(strips[0]), stripLength(strips[1]), px);
    }
    case DrawTool::openPolygon:
        return withUnit(mark.pathLength(), 1, px);
    case DrawTool::closedPolygon:
    case DrawTool::square:
    case DrawTool::freehand:
        return withUnit(mark.area(), 1, QStringLiteral("px\u00B2"));
    default:
        return std::nullopt;
    }
}

// A statistics row before formatting. Its value stays in the unit named beside it until formatted
// converts both together; an absent value becomes a dash.
struct MeasuredRow {
    QString label;
    std::optional<double> value;
    QString unit;
};

// Millimetre units shown in centimetres are divided by this.
double centimetreDivisor(const QString &unit)
{
    if (unit == u"mm")
        return 10;
    if (unit == u"mm\u00B2")
        return 100;
    if (unit == u"mm\u00B3")
        return 1000;
    // Units that are not plain millimetre powers, such as px or cm³, keep their value.
    return 1;
}

StatisticRow formatted(const MeasuredRow &row, bool centimetres)
{
    std::optional<double> value = row.value;
    QString unit = row.unit;
    if (centimetres) {
        // The divisor must be looked up before the unit is rewritten; after the replacement the
        // unit would no longer match and the value would stay undivided. 250 mm² becomes 2.50 cm².
        if (value)
            *value /= centimetreDivisor(unit);
        unit.replace(QStringLiteral("mm"), QStringLiteral("cm"));
    }
    return {row.label, value ? withUnit(*value, 2, unit) : dash};
}

// The member pointer lets one function serve every statistic. When the distribution is absent,
// each row built from it shows a dash.
std::optional<double> field(const std::optional<RegionStatistics> &d, double RegionStatistics::*member)
{
    if (!d)
        return std::nullopt;
    return (*d).*member;
}

} // namespace

QString ImageMeasurement::label() const
{
    return labelPrefix(tool) + QString::number(seriesNumber);
}

QString ImageMeasurement::valueText(const StationConfiguration &station) const
{
    // Comes before the station's unit is considered, so pixel counts are not turned into
    // centimetres.
    if (isUncalibratedDetectorView(targetVolume))
        if (const auto text = detectorText(*this))
            return *text;

    const bool centimetres = station.lengthUnit == u"cm";
    switch (tool) {
    case DrawTool::annotate:
        return note;
    case DrawTool::arrow:
        return {};
    case DrawTool::angle:
    case DrawTool::circleAngle: {
        const auto degrees = angle();
        // angle returns finite values only, so fixed has a number here and can be dereferenced.
        return degrees ? *fixed(*degrees, 1) + QStringLiteral("\u00B0") : dash;
    }
    case DrawTool::perpendicular: {
        const auto strips = polylines();
        if (strips.size() != 2)
            return dash;
        // Dividing before formatting keeps one decimal in either unit: 32 and 15 mm read "3.2 ×
        // 1.5 cm".
        const float divisor = centimetres ? 10.f : 1.f;
        return pair(stripLength(strips[0]) / divisor, stripLength(strips[1]) / divisor, station.lengthUnit);
    }
    case DrawTool::openPolygon:
        return lengthText(station, pathLength());
    case DrawTool::closedPolygon:
    case DrawTool::square:
    case DrawTool::freehand:
        // Centimetres get a second decimal because the numbers are a hundred times smaller: 1234
        // mm² reads "12.34 cm²" or "1234.0 mm²".
        return centimetres ? withUnit(area() / 100, 2, QStringLiteral("cm\u00B2"))
                           : withUnit(area(), 1, QStringLiteral("mm\u00B2"));
    // For a sphere or circle, length is the distance from the centre to the rim, so the text shows
    // the radius, not the diameter.
    default:
        return lengthText(station, length());
    }
}

std::vector<StatisticRow> ImageMeasurement::statisticsRows(const Measurements &measurements, const QString &unit,
                                                           const StationConfiguration &station) const
{
    const auto &d = measurements.distribution;
    std::vector<MeasuredRow> rows;
    // The size row has to be pushed first, since the detector branch below changes its unit
    // through rows.front().
    if (tool == DrawTool::openPolygon)
        rows.push_back({QStringLiteral("Length"), extent(), QStringLiteral("mm")});
    else if (tool == DrawTool::voi)
        rows.push_back({QStringLiteral("Volume"), extent(), QStringLiteral("mm\u00B3")});
    else
        rows.push_back({QStringLiteral("Area"), extent(), QStringLiteral("mm\u00B2")});

    if (targetVolume && targetVolume->detectorView) {
        // Only the unit changes, not the number. Because the new unit holds no "mm", formatted
        // also leaves the value alone on a centimetre station.
        if (!targetVolume->detectorView->calibratedSpacing)
            rows.front().unit = tool == DrawTool::openPolygon ? QStringLiteral("px") : QStringLiteral("px\u00B2");
        // Only the row titles depend on this; the values and their order are the same for any
        // unit.
        const bool counts = unit.toLower() == u"counts";
        rows.push_back({counts ? QStringLiteral("Total Counts") : QStringLiteral("Total"),
                        field(d, &RegionStatistics::sum), unit});
        rows.push_back({counts ? QStringLiteral("Mean Counts") : QStringLiteral("Mean"),
                        field(d, &RegionStatistics::mean), unit});
        rows.push_back({counts ? QStringLiteral("Max Counts") : QStringLiteral("Max"),
                        field(d, &RegionStatistics::maximum), unit});
        rows.push_back({QStringLiteral("SD"), field(d, &RegionStatistics::sd), unit});
    } else if (isKnownSUVNormalization(unit)) {
        rows.push_back({QStringLiteral("SUVmax"), field(d, &RegionStatistics::maximum), unit});
        rows.push_back({QStringLiteral("SUVmean"), field(d, &RegionStatistics::mean), unit});
        rows.push_back({QStringLiteral("SUVpeak"), measurements.peak, unit});
        // Already in cm³, so the centimetre conversion at the end does not touch it.
        rows.push_back({QStringLiteral("MTV"), measurements.mtv, QStringLiteral("cm\u00B3")});
        // A missing TLG leaves its row out, while the other missing values keep their row and show
        // a dash.
        if (measurements.tlg)
            rows.push_back({QStringLiteral("TLG"), measurements.tlg, QStringLiteral("g")});
    } else {
        rows.push_back({QStringLiteral("Mean"), field(d, &RegionStatistics::mean), unit});
        rows.push_back({QStringLiteral("Median"), field(d, &RegionStatistics::median), unit});
        rows.push_back({QStringLiteral("SD"), field(d, &RegionStatistics::sd), unit});
        rows.push_back({QStringLiteral("Min"), field(d, &RegionStatistics::minimum), unit});
        rows.push_back({QStringLiteral("Max"), field(d, &RegionStatistics::maximum), unit});
        rows.push_back({QStringLiteral("Sum"), field(d, &RegionStatistics::sum), unit});
    }

    const bool centimetres = station.lengthUnit == u"cm";
    std::vector<StatisticRow> result;
    result.reserve(rows.size());
    // Conversion happens once, here, so the branches above must push unconverted values with their
    // own units.
    for (const MeasuredRow &row : rows)
        result.push_back(formatted(row, centimetres));
    return result;
}
