#pragma once

// The statistics card of a region mark on a slice pane: a title line and
// one row per metric on a dark rounded panel framed in the mark's colour. It
// paints its content at the card's unscaled size scaled to its own width, so
// the host sizes it to the card's frame.

#include "measure/StatisticsCard.h"
#include "preferences/StationConfiguration.h"
#include "viewport/StatisticsCardLayout.h"

#include <QWidget>

#include <vector>

class MeasurementCardContent : public QWidget
{
    Q_OBJECT

public:
    // The size of the card's text in the design's points.
    static constexpr double textSize = 10.5;
    // How much larger than the design the card's content is drawn: the
    // card font's measure against the one the card's numbers assume.
    static double fontScale();

    explicit MeasurementCardContent(QWidget *parent = nullptr);

    void setContent(const StatisticsCard &card, bool selected, const QString &unit,
                    std::vector<StatisticRow> metrics);

    QString title() const;
    const StatisticsCard &card() const { return card_; }
    // "Collapsed", "Collapsed · SUL" or the rows read out.
    QString accessibilityValue() const;
    const std::vector<StatisticRow> &metrics() const { return metrics_; }
    // Where the title and the rows go in the card's content, in content points.
    StatisticsCardLayout::Layout layout() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    StatisticsCard card_;
    bool selected_ = false;
    QString unit_;
    std::vector<StatisticRow> metrics_;
};
