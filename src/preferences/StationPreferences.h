#pragma once

// The owner of the live preferences record. Readers on any thread take a
// snapshot under a lock; changes come from the main thread only, which
// announces them, stores the record whole, replaces it and publishes it.
//
// The stored record is read within the ranges the settings offer: a number
// outside its range reads as its default, and stays in the file as it was
// until that setting itself is changed.

#include "preferences/StationConfiguration.h"

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

class UserDefaults;

class StationPreferences final : public QObject
{
    Q_OBJECT

public:
    // The user-defaults key of the record.
    static constexpr const char *storageKey = "station.preferences.v1";

    // Loads the record from the store (defaults when absent or undecodable,
    // defaults for the numbers out of range); writes nothing. The store must
    // outlive this object.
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
    // When the store cannot be written the record stays as it was (the
    // change is still announced and published, so that every control shows
    // the record again) and the reason comes back ("No space left on
    // device"); nothing once the change is stored.
    std::optional<QString> setConfiguration(const StationConfiguration &configuration);

Q_SIGNALS:
    void configurationAboutToChange();
    void configurationChanged();

private:
    // The JSON of a record to store: the members read out of range stay as
    // they were stored while their setting shows the default read instead.
    QByteArray storedJson(const QJsonObject &record) const;
    void forgetChangedMembers(const QJsonObject &record);

    UserDefaults &store_;
    mutable std::mutex lock_;
    std::shared_ptr<const StationConfiguration> stored_;
    // Members of the stored record that were out of range, as stored, and
    // the defaults read in their place. Main thread.
    QJsonObject keptMembers_;
    QJsonObject readInstead_;
};
