#pragma once

#include "base/RawValue.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <cstdint>
#include <optional>

// How much of the metal correction reaches the displayed CT.
enum class MARStrength { low, medium, high };

template <>
struct RawValues<MARStrength> {
    static constexpr std::array<std::pair<MARStrength, const char *>, 3> table{{
        {MARStrength::low, "Low"},
        {MARStrength::medium, "Med"},
        {MARStrength::high, "High"},
    }};
};

// The metal-artifact-reduction controller of one CT volume: whether the
// reduction is on, its strength, the progress and message of its work. A
// volume creates it on first use; it lives on the main thread.
class MetalReduction final : public QObject
{
    Q_OBJECT

public:
    explicit MetalReduction(QObject *parent = nullptr);

    bool enabled() const { return enabled_; }
    MARStrength strength() const { return strength_; }
    // 0 … 1 while work runs; none when idle.
    std::optional<double> progress() const { return progress_; }
    // Status or error text for the user.
    QString message() const { return message_; }
    // Incremented whenever running work is superseded.
    std::int64_t generation() const { return generation_; }
    bool isBlending() const { return blending_; }
    bool isWorking() const { return working_; }
    // Display-cache keys this controller has filled.
    const QSet<QString> &cacheKeys() const { return cacheKeys_; }

Q_SIGNALS:
    void selectionChanged(bool enabled, MARStrength strength);
    void enabledChanged(bool enabled);
    void strengthChanged(MARStrength strength);
    void progressChanged();
    void messageChanged(const QString &message);
    void displayChanged();

private:
    bool enabled_ = false;
    MARStrength strength_ = MARStrength::medium;
    std::optional<double> progress_;
    QString message_;
    bool working_ = false;
    std::int64_t generation_ = 0;
    bool blending_ = false;
    QSet<QString> cacheKeys_;
};
