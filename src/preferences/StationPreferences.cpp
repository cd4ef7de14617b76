#include "preferences/StationPreferences.h"

#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QThread>

namespace {

// The stored record as read, and what of it was out of range.
struct LoadedConfiguration {
    StationConfiguration record = StationConfiguration::defaults();
    QJsonObject keptMembers;
    QJsonObject readInstead;
};

LoadedConfiguration loadConfiguration(const UserDefaults &store)
{
    LoadedConfiguration loaded;
    const auto stored = store.jsonText(QString::fromLatin1(StationPreferences::storageKey));
    if (!stored)
        return loaded;
    // Unreadable or mistyped records fall back to the defaults as a whole; the
    // stored bytes stay until the next change replaces them.
    const std::optional<StationConfiguration> decoded = StationConfiguration::decodeMerging(*stored);
    if (!decoded)
        return loaded;
    QStringList reset;
    loaded.record = decoded->withinRanges(&reset);
    if (reset.isEmpty())
        return loaded;
    const QJsonObject storedMembers = QJsonDocument::fromJson(*stored).object();
    const QJsonObject checked = loaded.record.toJsonObject().value_or(QJsonObject());
    for (const QString &name : reset) {
        // A member missing from a record of another version took its default.
        if (!storedMembers.contains(name))
            continue;
        loaded.keptMembers.insert(name, storedMembers.value(name));
        loaded.readInstead.insert(name, checked.value(name));
    }
    return loaded;
}

} // namespace

StationPreferences::StationPreferences(UserDefaults &store, QObject *parent) : QObject(parent), store_(store)
{
    LoadedConfiguration loaded = loadConfiguration(store);
    stored_ = std::make_shared<const StationConfiguration>(std::move(loaded.record));
    keptMembers_ = std::move(loaded.keptMembers);
    readInstead_ = std::move(loaded.readInstead);
}

StationPreferences &StationPreferences::shared()
{
    // A function-local static is made once even when several threads ask.
    static StationPreferences *instance = [] {
        auto *made = new StationPreferences(UserDefaults::standard());
        // Model objects live on the main thread, whoever asked first.
        if (const QCoreApplication *app = QCoreApplication::instance();
            app && made->thread() != app->thread())
            made->moveToThread(app->thread());
        return made;
    }();
    return *instance;
}

StationConfiguration StationPreferences::current()
{
    return shared().configuration();
}

std::shared_ptr<const StationConfiguration> StationPreferences::snapshot() const
{
    std::lock_guard guard(lock_);
    return stored_;
}

StationConfiguration StationPreferences::configuration() const
{
    // The copy is made outside the lock: the shared record never changes.
    return *snapshot();
}

QByteArray StationPreferences::storedJson(const QJsonObject &record) const
{
    QJsonObject written = record;
    for (auto it = keptMembers_.begin(); it != keptMembers_.end(); ++it)
        if (record.value(it.key()) == readInstead_.value(it.key()))
            written.insert(it.key(), it.value());
    return QJsonDocument(written).toJson(QJsonDocument::Compact);
}

void StationPreferences::forgetChangedMembers(const QJsonObject &record)
{
    for (const QString &name : keptMembers_.keys()) {
        if (record.value(name) == readInstead_.value(name))
            continue;
        keptMembers_.remove(name);
        readInstead_.remove(name);
    }
}

std::optional<QString> StationPreferences::setConfiguration(const StationConfiguration &configuration)
{
    Q_EMIT configurationAboutToChange();
    // A record that does not encode stays in memory only: the stored one is
    // kept so that the next start does not lose every setting.
    if (const std::optional<QJsonObject> record = configuration.toJsonObject()) {
        store_.setJsonText(QString::fromLatin1(storageKey), storedJson(*record));
        // Stored before it is taken: a change the file refuses is not made.
        if (const std::optional<QString> failure = store_.sync()) {
            Q_EMIT configurationChanged();
            return failure;
        }
        forgetChangedMembers(*record);
    }
    auto replacement = std::make_shared<const StationConfiguration>(configuration);
    {
        std::lock_guard guard(lock_);
        stored_.swap(replacement);
    }
    // The old record (now in replacement) is released outside the lock.
    replacement.reset();
    Q_EMIT configurationChanged();
    return std::nullopt;
}
