#pragma once

// The texts, sizes and leader geometry of the statistics cards over a pane,
// and what decides when a card's statistics are computed again. The card
// widgets only paint what these return.

#include "measure/ImageMeasurement.h"
#include "measure/Measurements.h"
#include "measure/Region.h"
#include "preferences/StationConfiguration.h"

#include <QLineF>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

struct Volume;

namespace StatisticsCardText {

// --- Region cards on slice panes ---------------------------------------------------

// The tool title for a mark without a series number ("Sphere"), else its
// label; " · " and the unit follow an SUV unit.
QString title(const ImageMeasurement &mark, const QString &unit);
// Spoken value: "Collapsed", "Collapsed · SUL", or every row as label and
// value, joined by ", ".
QString accessibilityValue(bool collapsed, const QString &unit, const std::vector<StatisticRow> &rows);

// The identity of one computation of a card's statistics. The threshold
// counts only on volumes stored in an SUV unit (0 otherwise), so a threshold
// change recomputes only SUV cards.
struct SampleKey {
    QUuid volumeID;
    Region region;
    float threshold = 0;

    // Equal when the threshold is the same bit pattern: a NaN threshold
    // decides restarts like any other value.
    bool sameComputation(const SampleKey &other) const;
    // Equal as numbers: values computed under a NaN threshold never show.
    bool showsValuesOf(const SampleKey &other) const;
};
SampleKey sampleKey(const Volume &volume, const Region &region, float threshold);

// The rows of a region card: the values (absent ones as "—") in the display
// unit, filtered by the hidden metrics for the volume's modality.
std::vector<StatisticRow> rows(const ImageMeasurement &mark, const std::optional<Measurements> &values,
                               const Volume::DisplayUnit &unit, const QString &modality,
                               const StationConfiguration &station);

// --- Cards of a maximum-intensity projection ------------------------------------------

// The unscaled size of a card: collapsed by the display unit, expanded by
// the unit the volume stores.
QSizeF mipCardSize(bool collapsed, const QString &displayUnit, const QString &storedUnit, bool hasTLG);
// The stored maximum in the display unit with one decimal; "—" without a
// distribution.
QString mipMaximumText(const Measurements &stats, float factor);
// The label; when collapsed " · " and the maximum; a blank and an SUV unit last.
QString mipTitle(const ImageMeasurement &mark, bool collapsed, const QString &maximumText, const QString &displayUnit);
QString mipAccessibilityValue(bool collapsed, const QString &maximumText, const QString &displayUnit,
                              const std::vector<StatisticRow> &rows);
// The leader from the projected mark centre to where the line meets the
// card's border; none while the centre lies inside the card or for input
// that is not finite.
std::optional<QLineF> mipLeader(QPointF markCenter, const QRectF &card);

} // namespace StatisticsCardText
