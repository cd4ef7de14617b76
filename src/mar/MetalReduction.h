#pragma once

// The metal-artifact-reduction controller of one CT volume: whether the
// reduction is on, its strength, the progress and message of its work, and the
// corrected display to draw. metalReductionOf creates it on first use and it
// goes with the volume; it lives on the main thread. The slow slice correction runs once per volume and is kept;
// blending by strength is redone per strength, and finished displays go into a
// process-wide cache so that a strength seen before comes back at once.

#include "mar/MARDisplay.h"
#include "mar/MARSlicePipeline.h"

#include <QCache>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>

class MARWorkerInterface;
struct Volume;

class MetalReduction final : public QObject
{
    Q_OBJECT

public:
    // Shown when the volume has no slice the correction can work on.
    static constexpr const char *noMetalMessage =
        "No qualifying internal metal core (12 connected pixels above 2,500 HU, or 2,100 HU on lower-density slices)";

    using DisplayCache = QCache<QString, std::shared_ptr<const MARDisplay>>;

    // worker: the process-wide MARWorker when null; otherwise it must outlive
    // every task this controller starts.
    explicit MetalReduction(MARWorkerInterface *worker = nullptr, QObject *parent = nullptr);
    // Cancels the running work and removes this controller's displays from the
    // cache.
    ~MetalReduction() override;

    // The only way to change the controller: the wanted state and strength for
    // `volume`, the volume that owns this controller. Ignored for volumes that
    // are not CT in HU and when nothing changes; otherwise starts, keeps or
    // cancels work and sends selectionChanged.
    void select(bool enabled, MARStrength strength, const std::shared_ptr<Volume> &volume);

    bool enabled() const { return enabled_; }
    MARStrength strength() const { return strength_; }
    // 0 … 1 while work runs; none when idle.
    std::optional<double> progress() const { return progress_; }
    // Status or error text for the user.
    QString message() const { return message_; }
    // The corrected display to draw; null shows the uncorrected CT.
    std::shared_ptr<const MARDisplay> display() const { return display_; }
    // The slice correction of this volume once it has finished.
    std::shared_ptr<const MARSlices> reconstruction() const { return reconstruction_; }
    // Incremented whenever running work is superseded.
    std::int64_t generation() const { return generation_; }
    bool isBlending() const { return blending_; }
    bool isWorking() const { return work_.has_value(); }
    // Display-cache keys this controller has filled.
    const QSet<QString> &cacheKeys() const { return cacheKeys_; }

    // Main thread only. Bounded by an eighth of the physical memory, each
    // display costing eight bytes per voxel.
    static DisplayCache &displayCache();
    // The volume's id as upper-case UUID text followed by "Low", "Med" or "High".
    static QString cacheKey(const Volume &volume, MARStrength strength);

Q_SIGNALS:
    void selectionChanged(bool enabled, MARStrength strength);
    void enabledChanged(bool enabled);
    void strengthChanged(MARStrength strength);
    void progressChanged();
    void messageChanged(const QString &message);
    void displayChanged();

private:
    void start(const std::shared_ptr<Volume> &volume);
    void startBlending(const std::shared_ptr<Volume> &volume, const QString &key);
    void startCorrection(const std::shared_ptr<Volume> &volume);
    void fail(std::int64_t generation, const QString &message);
    void abandon();
    void cancelWork();
    // Called on the worker's thread; applied on the main thread when the
    // controller still runs that generation and the fraction is at least 0.01
    // above the progress shown.
    static void reportProgress(const QPointer<MetalReduction> &controller, std::int64_t generation, double fraction);

    void setEnabled(bool enabled);
    void setStrength(MARStrength strength);
    void setProgress(std::optional<double> progress);
    void setMessage(const QString &message);
    void setDisplay(std::shared_ptr<const MARDisplay> display);

    MARWorkerInterface *worker_;
    bool enabled_ = false;
    MARStrength strength_ = MARStrength::medium;
    std::optional<double> progress_;
    QString message_;
    std::shared_ptr<const MARDisplay> display_;
    std::shared_ptr<const MARSlices> reconstruction_;
    std::optional<std::stop_source> work_;
    std::int64_t generation_ = 0;
    bool blending_ = false;
    QSet<QString> cacheKeys_;
};

// The volume's metal-reduction controller, created on the first call and
// released with the volume (deleted on the main thread). Main thread only: the
// controller is a QObject living there.
MetalReduction &metalReductionOf(const Volume &volume);
// Whether the volume's controller has been created. Main thread only.
bool hasMetalReduction(const Volume &volume);
