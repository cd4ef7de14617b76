/*
 * Works out what the inspector displays for a workspace: texts, slider positions, enabled states,
 * the list of marks and the statistics of the inspected one. Several functions come in pairs,
 * where one overload gathers values from a workspace and passes them to another that decides from
 * plain values. Marks are listed and selected through the shown workspace, while volumes, units
 * and the focused pane come from the active one. Emission figures are stored in one unit and shown
 * in another, so reading multiplies by the display unit's scale and writeThreshold converts back.
 */
#include "app/InspectorText.h"

#include "base/TextFormat.h"
#include "measure/PatientNotes.h"
#include "preferences/StationPreferences.h"
#include "volume/SUVNormalizations.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace InspectorText {

namespace {

const QString dashText = QString::fromUtf8(missing);

// Whether a value fits an int after rounding; false for NaN and infinities.
bool roundsIntoInt(double value)
{
    // The strict bounds are enough: the largest value let through lies below the int maximum, so
    // rounding it gives at most that maximum.
    return std::isfinite(value) && value > double(std::numeric_limits<int>::min())
           && value < double(std::numeric_limits<int>::max());
}

// The member pointer lets one loop in statisticsBox read any figure; a missing distribution
// becomes a missing value, which valueText shows as the dash.
std::optional<double> statisticField(const std::optional<RegionStatistics> &d, double RegionStatistics::*member)
{
    if (!d)
        return std::nullopt;
    return (*d).*member;
}

// Marks of these tools are inspected as one line with their value, without a statistics box.
bool showsValueRow(DrawTool tool)
{
    return isLineTool(tool) || tool == DrawTool::annotate || tool == DrawTool::arrow;
}

QString extentLabel(DrawTool tool)
{
    if (tool == DrawTool::openPolygon)
        return QStringLiteral("Length");
    if (tool == DrawTool::voi)
        return QStringLiteral("Volume");
    return QStringLiteral("Area");
}

// Branches on the same tools as extentLabel; the two must change together, or a label would stand
// beside the wrong unit.
QString extentUnit(DrawTool tool)
{
    if (tool == DrawTool::openPolygon)
        return QStringLiteral("mm");
    if (tool == DrawTool::voi)
        return QStringLiteral("mm\u00B3");
    return QStringLiteral("mm\u00B2");
}

} // namespace

QString hideTextValue(bool textVisible)
{
    // The setting is about hiding, so visible text reads as Off.
    return textVisible ? QStringLiteral("Off") : QStringLiteral("On");
}

QString valueText(std::optional<double> value, const QString &unit)
{
    // NaN and infinities are treated like a missing value. Otherwise 3.14159 with the unit mm
    // gives "3.14 mm".
    if (!value || !std::isfinite(*value))
        return dashText;
    return formatFixed(*value, 2) + u' ' + unit;
}

std::optional<int> sliderPosition(double value, double scale, int maximum)
{
    const double scaled = value * scale;
    if (!roundsIntoInt(scaled))
        return std::nullopt;
    // For example 0.456 at scale 100 is 45.6 and gives 46. A negative maximum is raised to 0,
    // because std::clamp requires its lower bound not to exceed the upper one.
    return std::clamp(int(std::round(scaled)), 0, std::max(maximum, 0));
}

// --- Image display ---------------------------------------------------------------------

Balance balance(bool fusionCleared, double effectiveAlpha, bool hasAnatomy, bool hasEmission)
{
    Balance result;
    // A cleared fusion reads 0% whatever alpha is stored; an alpha of 0.354 reads 35%, and one
    // that is not finite reads as the dash.
    result.value = fusionCleared ? 0.0 : effectiveAlpha;
    const double percent = result.value * 100;
    result.percent = roundsIntoInt(percent) ? QString::number(int(std::round(percent))) + u'%' : dashText;
    result.enabled = !fusionCleared && hasAnatomy == hasEmission;
    return result;
}

Balance balance(const Workspace &active)
{
    return balance(active.isFusionCleared(active.focusedPane()), active.effectiveAlpha(), bool(active.anatomy()),
                   bool(active.nuclear()));
}

QString paletteTitle(bool showsDetectorView)
{
    return showsDetectorView ? QStringLiteral("NM LUT") : QStringLiteral("Fusion LUT");
}

SUVRow suvRow(const std::optional<QString> &storedUnit, const QString &displayUnit,
              const QString &stationNormalization)
{
    SUVRow row;
    row.picker = storedUnit && *storedUnit == u"SUVbw";
    // The note appears when the station asks for another normalization but the volume is still
    // displayed in SUVbw.
    row.note = row.picker && displayUnit == u"SUVbw" && stationNormalization != u"SUVbw";
    return row;
}

SUVRow suvRow(const Workspace &active, const QString &stationNormalization)
{
    const std::optional<QString> stored = active.nuclear() ? std::optional(active.nuclear()->unit) : std::nullopt;
    return suvRow(stored, active.emissionDisplayUnit(), stationNormalization);
}

// --- Metal-artifact reduction -----------------------------------------------------------

bool segmentSelected(bool enabled, MARStrength current, MARStrength segment)
{
    // While the reduction is off no segment is marked, even though a strength is still set.
    return enabled && current == segment;
}

MARStatus marStatus(const std::optional<double> &progress, const QString &message)
{
    // Tests that a progress exists and not its value, so a run at 0.0 already counts and hides an
    // older message.
    if (progress)
        return MARStatus::progress;
    return message.isEmpty() ? MARStatus::none : MARStatus::message;
}

// --- The list of marks --------------------------------------------------------------------

Workspace &clearAllTarget(Workspace &shown, Workspace &windowWorkspace)
{
    // A batch preview clears its own marks; any other shown workspace leaves the clearing to the
    // window's workspace.
    return shown.tabs().isBatchPreview ? shown : windowWorkspace;
}

std::vector<ImageMeasurement> extraMarks(Workspace &shown, Workspace &active, const PatientNotes *notes)
{
    if (!notes)
        return {};
    // Collects the ids that already have a row, in the shown workspace and in those assigned to
    // its panes, so a mark kept in the notes is not listed twice.
    std::set<QUuid> listed;
    for (const ImageMeasurement &mark : shown.marks().measurements())
        listed.insert(mark.id);
    for (const auto &[slot, row] : shown.rows().assignedPanes())
        if (row)
            for (const ImageMeasurement &mark : row->marks().measurements())
                listed.insert(mark.id);

    const std::shared_ptr<Volume> focusedVolume = active.volume(active.focusedPane());
    if (!focusedVolume)
        return {};
    std::vector<ImageMeasurement> extras;
    // Of the remaining notes, only marks that apply to the volume in the active workspace's
    // focused pane are offered.
    for (const auto &[id, entry] : notes->entries())
        if (!listed.count(id) && entry.mark.applies(*focusedVolume))
            extras.push_back(entry.mark);
    std::sort(extras.begin(), extras.end(), [](const ImageMeasurement &a, const ImageMeasurement &b) {
        // Equal series numbers fall back to the id text, which gives the marks a fixed order from
        // one call to the next.
        if (a.seriesNumber != b.seriesNumber)
            return a.seriesNumber < b.seriesNumber;
        return uuidText(a.id) < uuidText(b.id);
    });
    return extras;
}

std::vector<RowGroup> rowGroups(Workspace &shown, const std::vector<ImageMeasurement> &extras)
{
    std::vector<RowGroup> groups;
    // The third value counts the workspace's own marks before the extras are appended: with 3
    // marks and 2 extras the group has 5 rows and a count of 3, so rows from index 3 on are
    // extras.
    RowGroup own{&shown, shown.marks().measurements(), shown.marks().measurements->size()};
    own.marks.insert(own.marks.end(), extras.begin(), extras.end());
    groups.push_back(std::move(own));
    for (const auto &[slot, row] : shown.rows().assignedPanes())
        if (row)
            groups.push_back(RowGroup{row.get(), row->marks().measurements(), row->marks().measurements->size()});
    return groups;
}

std::size_t rowCount(const std::vector<RowGroup> &groups)
{
    std::size_t count = 0;
    for (const RowGroup &group : groups)
        count += group.marks.size();
    return count;
}

int listHeight(std::size_t rows)
{
    // Rows are 25 high and at most four count: 3 rows give 75, 10 rows give 100.
    return int(std::min<std::size_t>(rows, 4) * 25);
}

bool showsList(Workspace &shown, const std::vector<ImageMeasurement> &extras)
{
    return shown.marks().hasMeasurements() || !extras.empty();
}

bool extendsSelection(Qt::KeyboardModifiers modifiers)
{
    return modifiers.testAnyFlags(Qt::ControlModifier | Qt::AltModifier);
}

void activateRow(Workspace &shown, const ImageMeasurement &mark, bool extra, bool extending)
{
    // An extra mark exists only in the notes so far, so the active workspace has to adopt it
    // before it can be revealed by its id.
    if (extra)
        shown.activeWorkspace().marks().adoptMeasurement(mark);
    shown.revealMeasurement(mark.id, extending);
}

// --- The inspected mark ---------------------------------------------------------------------

StatisticsContext StatisticsContext::of(const Workspace &active)
{
    StatisticsContext context;
    context.station = StationPreferences::current();
    context.displayUnit = active.emissionDisplayUnit();
    // Without an emission volume the factors and the modality keep their defaults. The scale
    // serves the figures and the calibration serves the separate TLG factor that rescaled takes.
    if (const std::shared_ptr<Volume> &emission = active.nuclear()) {
        const Volume::DisplayUnit unit = emission->displayUnit(context.station.normalization);
        context.factor = unit.scale;
        context.tlgFactor = unit.calibration;
        context.emissionModality = emission->modality;
    }
    if (const std::shared_ptr<Volume> &anatomy = active.anatomy())
        context.anatomyModality = anatomy->modality;
    return context;
}

// Chooses the unit and title by the mark's source, then fills the rows, the profile and the SUV
// rows from the same figures.
StatisticsBox statisticsBox(const ImageMeasurement &mark, const StatisticsContext &context)
{
    StatisticsBox box;
    QString unit;
    QString suffix;
    // A mark without a CT source was measured on the emission, so its figures are rescaled to the
    // display unit; anatomy figures are used as stored.
    if (!mark.ctSourceID) {
        unit = context.displayUnit;
        suffix = isKnownSUVNormalization(unit) ? QStringLiteral(" SUV") : QString();
        box.title = context.emissionModality == u"PT" ? QStringLiteral("PET") : QStringLiteral("Emission");
        box.shown = mark.stats.rescaled(context.factor, context.tlgFactor);
    } else {
        unit = context.anatomyModality == u"MR" ? QStringLiteral("signal") : QStringLiteral("HU");
        suffix = u' ' + unit;
        box.title = context.anatomyModality.isEmpty() ? QStringLiteral("CT") : context.anatomyModality;
        box.shown = mark.stats;
    }
    box.title += QStringLiteral(" region statistics");

    // Refers into box.shown, so it must be taken after the branch above has assigned that field.
    const std::optional<RegionStatistics> &d = box.shown.distribution;
    // Marks on a detector view bring their own rows, in the unit of the volume they were drawn on.
    if (mark.targetVolume && mark.targetVolume->detectorView) {
        box.detectorRows = true;
        box.rows = mark.statisticsRows(box.shown, mark.targetVolume->unit, context.station);
    } else {
        box.rows.push_back({extentLabel(mark.tool), valueText(mark.extent(), extentUnit(mark.tool))});
        if (mark.tool == DrawTool::voi || mark.tool == DrawTool::roi)
            box.rows.push_back({QStringLiteral("Radius"), valueText(mark.length(), QStringLiteral("mm"))});
        // The flag decides whether the label gets the suffix: with a known SUV unit the rows read
        // "Mean SUV" but plain "SD" and "Sum". The value carries the unit in either case.
        const struct {
            const char *label;
            bool suffixed;
            double RegionStatistics::*member;
        } figures[] = {
            {"Mean", true, &RegionStatistics::mean},     {"Median", true, &RegionStatistics::median},
            {"SD", false, &RegionStatistics::sd},        {"Min", true, &RegionStatistics::minimum},
            {"Max", true, &RegionStatistics::maximum},   {"Sum", false, &RegionStatistics::sum},
        };
        for (const auto &figure : figures)
            box.rows.push_back({QString::fromLatin1(figure.label) + (figure.suffixed ? suffix : QString()),
                                valueText(statisticField(d, figure.member), unit)});
    }

    // A curve needs at least two samples. Its points are computed for a 1 × 1 area, so the box
    // does not depend on the size at which it is drawn.
    if (mark.tool == DrawTool::openPolygon && box.shown.profile.size() > 1) {
        box.showsProfile = true;
        const double lo = d ? d->minimum : 0;
        const double hi = d ? d->maximum : 0;
        box.profile = profilePoints(box.shown.profile, mark.pathLength(), lo, hi, QSizeF(1, 1));
    }

    // The suffix is set to this text only for emission marks in a known SUV unit, so it also
    // serves as the test for these rows.
    if (suffix == u" SUV" && mark.tool != DrawTool::openPolygon) {
        const auto peak = box.shown.peak ? std::optional<double>(*box.shown.peak) : std::nullopt;
        box.suvRows.push_back({QStringLiteral("SUVpeak \u00B7 1 cm\u00B3"), valueText(peak, unit)});
        if (mark.tool == DrawTool::voi) {
            // A volume in cm³, so it is read from the mark's own statistics and not from the
            // rescaled ones.
            const auto mtv = mark.stats.mtv ? std::optional<double>(*mark.stats.mtv) : std::nullopt;
            box.suvRows.push_back({QStringLiteral("MTV \u00B7 sphere VOI"), valueText(mtv, QStringLiteral("cm\u00B3"))});
        }
    }
    return box;
}

std::vector<QPointF> profilePoints(const std::vector<Vec2> &profile, double pathLength, double lo, double hi,
                                   QSizeF area)
{
    // The lower limits keep the divisions below away from zero, for a path without length or a
    // profile whose values are all equal.
    const double length = std::isfinite(pathLength) ? std::max(pathLength, 0.001) : 0.001;
    const double span = std::isfinite(hi - lo) ? std::max(hi - lo, 0.0001) : 0.0001;
    const double bottom = std::isfinite(lo) ? lo : 0;
    std::vector<QPointF> points;
    points.reserve(profile.size());
    for (const Vec2 &sample : profile) {
        // With length 20, lo 1 and hi 5 in a 1 × 1 area, the sample (5, 3) lands at x 0.25 and y 1
        // − 2/4 = 0.5. The height is inverted because y grows downwards on screen. Points that are
        // not finite are left out, so the result can be shorter than the profile.
        const double x = double(sample.x) / length * area.width();
        const double y = (1 - (double(sample.y) - bottom) / span) * area.height();
        if (std::isfinite(x) && std::isfinite(y))
            points.emplace_back(x, y);
    }
    return points;
}

std::optional<Inspected> inspected(Workspace &shown, Workspace &active)
{
    const std::optional<QUuid> id = shown.marks().inspectedID();
    if (!id)
        return std::nullopt;
    // The id comes from the shown workspace but the mark from the active one: a mark not visible
    // in its focused pane gives no result.
    const std::vector<ImageMeasurement> visible = active.marks().visibleMeasurements(active.focusedPane());
    const auto found =
        std::find_if(visible.begin(), visible.end(), [&](const ImageMeasurement &mark) { return mark.id == *id; });
    if (found == visible.end())
        return std::nullopt;

    Inspected result;
    result.mark = *found;
    // The order decides: value tools come first, then emission marks whose workspace has no
    // emission volume, which can only show a radius, and the rest get the full statistics.
    if (showsValueRow(found->tool)) {
        result.kind = Inspected::Kind::valueRow;
        result.label = rawValue(found->tool);
        result.value = found->valueText(StationPreferences::current());
    } else if (!found->ctSourceID && !active.nuclear()) {
        result.kind = Inspected::Kind::radiusRow;
        result.label = QStringLiteral("Radius");
        result.value = valueText(found->length(), QStringLiteral("mm"));
    } else {
        result.kind = Inspected::Kind::statistics;
        result.box = statisticsBox(*found, StatisticsContext::of(active));
    }
    return result;
}

// --- The MTV threshold ----------------------------------------------------------------------

std::optional<MTVBlock> mtvBlock(const QString &displayUnit, float factor, float threshold, float focusedUpper,
                                 bool inspectedSphere)
{
    if (!inspectedSphere || !isKnownSUVNormalization(displayUnit))
        return std::nullopt;
    // A scale that is 0 or not finite would turn every write into ∞ or NaN.
    if (!std::isfinite(factor) || factor <= 0)
        return std::nullopt;
    MTVBlock block;
    block.title = QStringLiteral("MTV threshold \u00B7 ") + displayUnit;
    // Stored threshold times scale: 2.5 with a factor of 2 is shown as 5.00.
    block.value = double(threshold) * double(factor);
    block.valueText = std::isfinite(block.value) ? formatFixed(block.value, 2) : dashText;
    // The range ends at 30 or higher, growing to include the focused upper level and the threshold
    // itself: with an upper level of 42 and a threshold of 50 it ends at 50.
    block.maximum = 30;
    if (std::isfinite(focusedUpper))
        block.maximum = std::max(block.maximum, double(focusedUpper));
    if (std::isfinite(block.value))
        block.maximum = std::max(block.maximum, block.value);
    return block;
}

std::optional<MTVBlock> mtvBlock(Workspace &shown, Workspace &active)
{
    const std::optional<ImageMeasurement> activeMark = active.marks().activeMeasurement();
    // The active mark and the inspected mark must be the same one, and a sphere, before the
    // threshold is offered.
    const bool inspectedSphere = activeMark && shown.marks().inspectedID() && activeMark->id == *shown.marks().inspectedID() &&
                                 activeMark->tool == DrawTool::voi;
    const float factor =
        active.nuclear() ? active.nuclear()->displayUnit(StationPreferences::current().normalization).scale : 1.0f;
    return mtvBlock(active.emissionDisplayUnit(), factor, active.marks().threshold(), active.focusedEmissionUpper(),
                    inspectedSphere);
}

void writeThreshold(Workspace &active, double displayValue)
{
    // A value that is not finite is dropped here, before it can replace the stored threshold.
    if (!std::isfinite(displayValue))
        return;
    // The inverse of the scaling in mtvBlock, and it has to use the same display unit. Without an
    // emission volume both factors are 1.
    Volume::DisplayUnit unit{active.emissionDisplayUnit(), 1, 1};
    if (active.nuclear())
        unit = active.nuclear()->displayUnit(StationPreferences::current().normalization);
    active.marks().threshold.set(storedThreshold(float(displayValue), unit));
}

} // namespace InspectorText
