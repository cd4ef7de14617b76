/*
 * Keeps the card of one region in step with the inputs its host hands over. setInputs stores them,
 * sample compares the new key with the running and the sampled one and starts or cancels work
 * accordingly, and refresh draws from whatever values returns at that moment. A finished run
 * stores its key and values as a pair, clears the running key and draws again, so a card may first
 * appear without values and gain them later.
 */
#include "viewport/ui/RegionCallout.h"

#include "platform/BackgroundTask.h"
#include "preferences/StationPreferences.h"
#include "viewport/ui/MeasurementCardContent.h"
#include "volume/Volume.h"

#include <QThreadPool>

RegionCallout::RegionCallout(QWidget *parent, Compute compute, Preferences preferences)
    : QWidget(parent), compute_(std::move(compute)), preferences_(std::move(preferences)),
      content_(new MeasurementCardContent(this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    if (!compute_)
        compute_ = [](const Volume &volume, const Region &region, bool peakAndMTV, float threshold,
                      std::stop_token stop) {
            return Measurements::compute(volume, region, peakAndMTV, threshold, std::move(stop));
        };
    if (!preferences_)
        connect(&StationPreferences::shared(), &StationPreferences::configurationChanged, this,
                &RegionCallout::refresh);
}

RegionCallout::~RegionCallout()
{
    // The worker is asked to stop but not waited for; it works on its own copies, so it may end
    // after the widget.
    stop_.request_stop();
}

StationConfiguration RegionCallout::preferences() const
{
    return preferences_ ? preferences_() : StationPreferences::current();
}

void RegionCallout::setInputs(Inputs inputs)
{
    inputs_ = std::move(inputs);
    sample();
    refresh();
}

std::optional<StatisticsCardText::SampleKey> RegionCallout::currentKey() const
{
    if (inputs_.usesStoredValues || !inputs_.volume)
        return std::nullopt;
    return StatisticsCardText::sampleKey(*inputs_.volume, inputs_.region, inputs_.threshold);
}

std::optional<Measurements> RegionCallout::values() const
{
    if (inputs_.usesStoredValues)
        return inputs_.card.mark.stats;
    const auto key = currentKey();
    // Values of an older key are withheld, so no numbers of a previous region stand on the card
    // while the new run is under way.
    if (key && sampledKey_ && sampledKey_->showsValuesOf(*key))
        return sampledValues_;
    return std::nullopt;
}

void RegionCallout::sample()
{
    const auto key = currentKey();
    // The same computation runs or has run: a NaN threshold is the same key
    // as itself here, so it does not restart at every redraw.
    if (runningKey_ && key && runningKey_->sameComputation(*key))
        return;
    // This holds only while nothing runs. If the key goes from A to B and back to A before B ends,
    // the test is passed over: B is cancelled and A is computed again.
    if (!runningKey_ && key && sampledKey_ && sampledKey_->sameComputation(*key))
        return;
    if (!runningKey_ && !key)
        return;
    stop_.request_stop();
    // A stop source cannot be reset once stopped, so the next run needs a new one; the cancelled
    // run keeps its old token.
    stop_ = std::stop_source();
    runningKey_ = key;
    if (!key)
        return;

    const Volume::DisplayUnit unit = inputs_.volume->displayUnit(preferences().normalization);
    const float threshold = storedThreshold(key->threshold, unit);
    std::shared_ptr<Volume> volume = inputs_.volume;
    const Region region = key->region;
    const std::stop_token stop = stop_.get_token();
    Compute compute = compute_;
    const StatisticsCardText::SampleKey sampled = *key;
    runInBackground(
        QThreadPool::globalInstance(), this,
        [compute, volume, region, threshold, stop] { return compute(*volume, region, true, threshold, stop); },
        [this, sampled, stop](Measurements result) {
            // A run that ends after its key was replaced must not store its result or clear
            // runningKey_, which by then belongs to the newer run.
            if (stop.stop_requested())
                return;
            sampledValues_ = std::move(result);
            sampledKey_ = sampled;
            runningKey_.reset();
            refresh();
        });
}

void RegionCallout::refresh()
{
    if (!inputs_.volume)
        return;
    const StationConfiguration station = preferences();
    const Volume::DisplayUnit unit = inputs_.volume->displayUnit(station.normalization);
    std::vector<StatisticRow> rows =
        StatisticsCardText::rows(inputs_.card.mark, values(), unit, inputs_.volume->modality, station);
    // The host's score rows follow the statistics, in the order given.
    rows.insert(rows.end(), inputs_.score.begin(), inputs_.score.end());
    content_->setContent(inputs_.card, inputs_.selected, unit.unit, std::move(rows));
    setAccessibleName(content_->accessibleName());
    setAccessibleDescription(content_->accessibleDescription());
}

void RegionCallout::resizeEvent(QResizeEvent *event)
{
    content_->setGeometry(rect());
    QWidget::resizeEvent(event);
}
