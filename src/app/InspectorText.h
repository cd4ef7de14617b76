#pragma once

// The decisions of the workstation's inspector, the side panel under the
// command toolbars: what its image-display controls show and whether they
// can be used, which marks its list holds and in which order, what a click
// on a row does, the statistics of the inspected mark and the MTV threshold
// of an inspected sphere. The widgets only paint what these return and
// forward what the user does.
//
// Every value that reaches a slider or a text is checked to be finite
// first; a value that is not reads "—" and leaves the slider where it is.

#include "base/Vec2.h"
#include "measure/ImageMeasurement.h"
#include "measure/Measurements.h"
#include "preferences/StationConfiguration.h"
#include "mar/MARDisplay.h"

#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <optional>
#include <vector>

class PatientNotes;
class Workspace;

namespace InspectorText {

// --- Texts -----------------------------------------------------------------------

inline constexpr const char *imageDisplayTitle = "Image Display";
inline constexpr const char *measurementsTitle = "Measurements & ROI";
inline constexpr const char *clearAllTitle = "Clear All";
inline constexpr const char *listName = "Measurements & ROI list";
inline constexpr const char *balanceTitle = "CT \u2194 PET Balance";
inline constexpr const char *suvNote =
    "Showing SUVbw. This series lacks consistent patient measurements for the selected normalization.";
inline constexpr const char *profileTitle = "Intensity along path";
inline constexpr const char *missing = "\u2014";

// The icon row's three toggles: asset, accessible name, tip.
struct IconText {
    const char *asset;
    const char *name;
    const char *tip;
};
inline constexpr IconText windowIcon{"tool-window", "Window / Level",
                                     "Window / Level \u2014 Drag to adjust image contrast and brightness"};
inline constexpr IconText hideTextIcon{"tool-hideText", "Hide Text",
                                       "Hide Text \u2014 Hide or show all viewport overlays"};
inline constexpr IconText hidePatientDataIcon{"tool-hidePatientData", "Hide Patient Data",
                                              "Hide Patient Data \u2014 Toggle identifying overlay fields"};

// "On" while the overlay texts are hidden, else "Off".
QString hideTextValue(bool textVisible);

// "%.2f" in the C locale followed by a blank and the unit; "—" for a value
// that is missing or not finite.
QString valueText(std::optional<double> value, const QString &unit);

// The whole number nearest value × scale (halves away from zero), within
// [0, maximum]; nothing for a value that is not finite.
std::optional<int> sliderPosition(double value, double scale, int maximum);

// --- Image display -----------------------------------------------------------------

// The CT ↔ PET balance: the weight shown (0 while the focused pane's fusion is
// cleared), its percentage and whether the slider may move it.
struct Balance {
    double value = 0;
    QString percent;
    bool enabled = false;
};
Balance balance(bool fusionCleared, double effectiveAlpha, bool hasAnatomy, bool hasEmission);
Balance balance(const Workspace &active);
// The slider counts hundredths.
inline constexpr int balanceSteps = 100;

// "NM LUT" over the detector view's own map, else "Fusion LUT".
QString paletteTitle(bool showsDetectorView);

// The SUV normalisation row: the picker only for an emission volume stored
// in SUVbw; the note only when the display fell back to SUVbw although the
// station asks for another normalisation.
struct SUVRow {
    bool picker = false;
    bool note = false;
};
SUVRow suvRow(const std::optional<QString> &storedUnit, const QString &displayUnit,
              const QString &stationNormalization);
SUVRow suvRow(const Workspace &active, const QString &stationNormalization);

// --- Metal-artifact reduction --------------------------------------------------------

inline constexpr const char *marTitle = "MAR";
inline constexpr const char *marName = "Metal Artifact Reduction";
inline constexpr const char *marTip = "MAR \u2014 Reduce CT metal artifacts. Measurements use acquired HU.";
inline constexpr const char *marStrengthName = "MAR strength";
inline constexpr const char *marProgressName = "Processing CT metal artifacts";

// A strength segment shows selected only while the reduction is on.
bool segmentSelected(bool enabled, MARStrength current, MARStrength segment);
// The line under the controls: the progress while work runs, else the
// message when there is one, else nothing.
enum class MARStatus { none, progress, message };
MARStatus marStatus(const std::optional<double> &progress, const QString &message);

// --- The list of marks ------------------------------------------------------------------

// "Clear All" acts on an export preview itself, else on the window's workspace.
Workspace &clearAllTarget(Workspace &shown, Workspace &windowWorkspace);

// The study's noted marks that the tab does not list but that belong to the
// volume of the active workspace's focused pane, by series number and then
// by upper-case identifier text.
std::vector<ImageMeasurement> extraMarks(Workspace &shown, Workspace &active, const PatientNotes *notes);

// One group of rows: the marks of one workspace in their stored order,
// followed (for the tab's own group only) by the extra marks.
struct RowGroup {
    QPointer<Workspace> source;
    std::vector<ImageMeasurement> marks;
    std::size_t extrasFrom = 0; // marks from here on are extras

    bool isExtra(std::size_t index) const { return index >= extrasFrom; }
};
// The tab's group, then each slot's group in ascending slot order; a slot
// without a workspace adds nothing.
std::vector<RowGroup> rowGroups(Workspace &shown, const std::vector<ImageMeasurement> &extras);
std::size_t rowCount(const std::vector<RowGroup> &groups);
// 25 per row, at most 100; 0 for no rows.
int listHeight(std::size_t rows);
bool showsList(Workspace &shown, const std::vector<ImageMeasurement> &extras);

// Ctrl (the Command key elsewhere) or Alt extends the selection.
bool extendsSelection(Qt::KeyboardModifiers modifiers);
// A click on a row: an extra mark is first taken into the workspace that
// receives commands, then the mark is selected and brought into view.
void activateRow(Workspace &shown, const ImageMeasurement &mark, bool extra, bool extending);

// --- The inspected mark ---------------------------------------------------------------

// What the statistics of a mark are read against, taken from the workspace
// that receives commands.
struct StatisticsContext {
    QString displayUnit = QStringLiteral("SUVbw"); // emission display unit label
    float factor = 1;                              // display scale of the emission volume
    float tlgFactor = 1;
    QString emissionModality; // empty without an emission volume
    QString anatomyModality;  // empty without an anatomical volume
    StationConfiguration station = StationConfiguration::defaults();

    static StatisticsContext of(const Workspace &active);
};

struct StatisticsBox {
    QString title;                 // "PET region statistics"
    std::vector<StatisticRow> rows;
    bool detectorRows = false;     // rows of the planar detector view's card
    bool showsProfile = false;
    std::vector<QPointF> profile;  // in a 0…1 × 0…1 frame; see profilePoints
    std::vector<StatisticRow> suvRows;
    Measurements shown;            // the statistics in the display unit
};
StatisticsBox statisticsBox(const ImageMeasurement &mark, const StatisticsContext &context);

// The points of an intensity profile in a drawing area: distance d along a
// path of length L to x = d / max(L, 0.001) × width, value v to
// y = (1 − (v − lo) / max(hi − lo, 0.0001)) × height. Points that are not
// finite are left out.
std::vector<QPointF> profilePoints(const std::vector<Vec2> &profile, double pathLength, double lo, double hi,
                                   QSizeF area);
inline constexpr int profileHeight = 44;

// The panel under the list for the inspected mark.
struct Inspected {
    enum class Kind { valueRow, radiusRow, statistics };
    Kind kind = Kind::statistics;
    ImageMeasurement mark;
    QString label; // valueRow and radiusRow
    QString value;
    std::optional<StatisticsBox> box;
};
// Nothing unless the tab inspects a mark the focused pane of the active
// workspace shows.
std::optional<Inspected> inspected(Workspace &shown, Workspace &active);

// --- The MTV threshold of an inspected sphere ----------------------------------------

struct MTVBlock {
    QString title; // "MTV threshold · SUVbw"
    double value = 0;
    QString valueText;
    double maximum = 30;
};
// Shown for a sphere that is both the active and the inspected mark on an
// SUV display with a finite display scale above 0.
std::optional<MTVBlock> mtvBlock(const QString &displayUnit, float factor, float threshold, float focusedUpper,
                                 bool inspectedSphere);
std::optional<MTVBlock> mtvBlock(Workspace &shown, Workspace &active);
// Writes a threshold given in the display unit into the active workspace's
// stored-unit threshold.
void writeThreshold(Workspace &active, double displayValue);
// The slider counts hundredths.
inline constexpr int thresholdSteps = 100;

} // namespace InspectorText
