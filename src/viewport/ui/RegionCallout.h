#pragma once

// The statistics card of one region mark on a slice pane. It shows either
// the statistics stored in the mark or those it computes for the pane's
// volume in the background, in the volume's display unit. A computation is
// keyed by the volume, the region and (on SUV volumes) the threshold: a new
// key cancels the running one, and a result is shown only while its key is
// still the current one.

#include "measure/Measurements.h"
#include "measure/Region.h"
#include "measure/StatisticsCard.h"
#include "preferences/StationConfiguration.h"
#include "viewport/StatisticsCardText.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

class MeasurementCardContent;
struct Volume;

class RegionCallout : public QWidget
{
    Q_OBJECT

public:
    using Compute = std::function<Measurements(const Volume &volume, const Region &region, bool peakAndMTV,
                                               float threshold, std::stop_token stop)>;
    using Preferences = std::function<StationConfiguration()>;

    struct Inputs {
        StatisticsCard card;
        Region region;
        std::shared_ptr<Volume> volume;
        float threshold = 0; // in the display unit, as the workspace holds it
        bool selected = false;
        std::vector<StatisticRow> score;
        bool usesStoredValues = false;
    };

    // Computes with Measurements::compute and reads the shared preferences
    // unless given others.
    explicit RegionCallout(QWidget *parent = nullptr, Compute compute = {}, Preferences preferences = {});
    ~RegionCallout() override;

    // Takes the host's inputs at every redraw; starts a computation when the
    // key changed.
    void setInputs(Inputs inputs);
    // The stored statistics, or the computed ones of the current key.
    std::optional<Measurements> values() const;
    MeasurementCardContent *content() const { return content_; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    std::optional<StatisticsCardText::SampleKey> currentKey() const;
    void sample();
    void refresh();
    StationConfiguration preferences() const;

    Compute compute_;
    Preferences preferences_;
    MeasurementCardContent *content_ = nullptr;
    Inputs inputs_;
    std::optional<StatisticsCardText::SampleKey> sampledKey_;
    std::optional<Measurements> sampledValues_;
    // The key of the computation under way, and its stop.
    std::optional<StatisticsCardText::SampleKey> runningKey_;
    std::stop_source stop_;
};
