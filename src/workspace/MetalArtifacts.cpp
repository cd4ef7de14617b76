#include "workspace/Workspace.h"

#include "mar/MetalReduction.h"
#include "volume/Volume.h"

namespace {

bool isCT(const Volume *volume)
{
    return volume && volume->modality == QLatin1String("CT");
}

// The controller's current display, without making a controller only to ask.
std::shared_ptr<const MARDisplay> currentDisplay(Volume &volume)
{
    return hasMetalReduction(volume) ? metalReductionOf(volume).display() : nullptr;
}

// Runs on a later turn of the main loop for each new corrected display of
// the volume the workspace showed when it subscribed.
void correctedImageArrived(const QPointer<Workspace> &workspace, const std::weak_ptr<Volume> &volume)
{
    const std::shared_ptr<Volume> shown = volume.lock();
    if (!workspace || !shown)
        return;
    if (workspace->anatomy() != shown)
        return;
    // A frozen copy keeps the display it was made with.
    if (workspace->tabs().isFrozenExport)
        return;
    workspace->announceChange(Workspace::Aspect::image);
    Q_EMIT workspace->marImageChanged();
}

// Subscribes a workspace to the corrected image of its CT anatomy: a display
// equal (the same object, or none like the one before) to the last one
// delivered is skipped, and deliveries are queued to the main loop, where
// they run only while the subscription lasts.
Subscription subscribeToCorrectedImage(Workspace &workspace, const std::shared_ptr<Volume> &volume)
{
    Subscription subscription;
    MetalReduction &controller = metalReductionOf(*volume);
    const QPointer<MetalReduction> source(&controller);
    const QPointer<Workspace> target(&workspace);
    const std::weak_ptr<Volume> weakVolume = volume;
    const std::weak_ptr<const bool> alive = subscription.liveness();
    auto delivered = std::make_shared<std::optional<std::shared_ptr<const MARDisplay>>>();
    subscription.add(QObject::connect(&controller, &MetalReduction::displayChanged, &workspace, [=] {
        if (!source)
            return;
        std::shared_ptr<const MARDisplay> display = source->display();
        if (delivered->has_value() && **delivered == display)
            return;
        *delivered = std::move(display);
        QMetaObject::invokeMethod(
            target.data(),
            [=] {
                if (!alive.expired())
                    correctedImageArrived(target, weakVolume);
            },
            Qt::QueuedConnection);
    }));
    return subscription;
}

} // namespace

void Workspace::anatomyChanged(const std::shared_ptr<Volume> &previous)
{
    if (anatomy() == previous)
        return;
    marSubscription.reset();
    marLinks.clear();
    linkedMARSource.reset();
    if (isCT(anatomy().get()))
        marSubscription = subscribeToCorrectedImage(*this, anatomy());
}

std::vector<Subscription> Workspace::mirrorMetalReduction(const std::shared_ptr<Volume> &first,
                                                          const std::shared_ptr<Volume> &second)
{
    const auto follow = [](const std::shared_ptr<Volume> &leader, const std::shared_ptr<Volume> &follower) {
        Subscription link;
        link.add(QObject::connect(&metalReductionOf(*leader), &MetalReduction::selectionChanged,
                                  [weakFollower = std::weak_ptr<Volume>(follower)](bool enabled, MARStrength strength) {
                                      // The follower publishes only a selection that differs
                                      // from its own, so the two links do not echo.
                                      if (const std::shared_ptr<Volume> volume = weakFollower.lock())
                                          metalReductionOf(*volume).select(enabled, strength, volume);
                                  }));
        return link;
    };
    std::vector<Subscription> links;
    links.push_back(follow(first, second));
    links.push_back(follow(second, first));
    return links;
}

std::shared_ptr<const MARDisplay> Workspace::marDisplay() const
{
    if (tabs().isFrozenExport)
        return tabs().frozenMAR;
    if (!isCT(anatomy().get()))
        return nullptr;
    return currentDisplay(*anatomy());
}

std::shared_ptr<Volume> Workspace::renderedAnatomy() const
{
    if (tabs().isFrozenExport)
        return tabs().frozenMAR && tabs().frozenMAR->volume ? tabs().frozenMAR->volume : anatomy();
    if (isCT(anatomy().get()))
        if (const auto display = currentDisplay(*anatomy()); display && display->volume)
            return display->volume;
    return anatomy();
}

std::shared_ptr<Volume> Workspace::marCandidate() const
{
    const std::shared_ptr<Volume> &candidate = anatomy();
    if (!candidate || referenceSeries() || role(focusedPane()) == Pane::emission)
        return nullptr;
    if (!isCT(candidate.get()) || candidate->unit != QLatin1String("HU"))
        return nullptr;
    return candidate;
}

void Workspace::toggleMetalReduction()
{
    const std::shared_ptr<Volume> candidate = marCandidate();
    if (!candidate)
        return;
    MetalReduction &controller = metalReductionOf(*candidate);
    controller.select(!controller.enabled(), controller.strength(), candidate);
}

void Workspace::linkMetalReduction(const std::shared_ptr<Volume> &source)
{
    if (linkedMARSource.lock() == source)
        return;
    marLinks.clear();
    linkedMARSource = source;
    if (!source)
        return;
    const std::shared_ptr<Volume> shown = anatomy();
    if (!shown || shown == source || !isCT(shown.get()) || !isCT(source.get()))
        return;
    const MetalReduction &leader = metalReductionOf(*source);
    metalReductionOf(*shown).select(leader.enabled(), leader.strength(), shown);
    marLinks = mirrorMetalReduction(source, shown);
}
