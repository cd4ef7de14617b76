#pragma once

// The owner of the live preferences record. Readers on any thread take a
// snapshot under a lock; changes come from the main thread only, which
// announces them, replaces the record, stores it whole and publishes it.

#include "preferences/StationConfiguration.h"

#include <QObject>

#include <memory>
#include <mutex>

class UserDefaults;

class StationPreferences final : public QObject
{
    Q_OBJECT

public:
    // The user-defaults key of the record.
    static constexpr const char *storageKey = "station.preferences.v1";

    // Loads the record from the store (defaults when absent or undecodable);
    // writes nothing. The store must outlive this object.
    explicit StationPreferences(UserDefaults &store, QObject *parent = nullptr);

    // The process-wide instance over UserDefaults::standard(), made on first
    // use from any thread and kept until the process ends.
    static StationPreferences &shared();
    // A copy of the shared instance's record; callable from any thread.
    static StationConfiguration current();

    // A copy of the live record; callable from any thread.
    StationConfiguration configuration() const;
    // The live record itself, immutable and shared: the cheapest read for code
    // that only looks at a few fields once per frame.
    std::shared_ptr<const StationConfiguration> snapshot() const;

    // Main thread only. Always announces and stores, even an unchanged record;
    // a record that cannot be encoded changes in memory but is not stored.
    void setConfiguration(const StationConfiguration &configuration);

Q_SIGNALS:
    void configurationAboutToChange();
    void configurationChanged();

private:
    UserDefaults &store_;
    mutable std::mutex lock_;
    std::shared_ptr<const StationConfiguration> stored_;
};
