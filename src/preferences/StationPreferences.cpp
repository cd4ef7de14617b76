#include "preferences/StationPreferences.h"

#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QThread>

namespace {

StationConfiguration loadConfiguration(const UserDefaults &store)
{
    const auto stored = store.jsonText(QString::fromLatin1(StationPreferences::storageKey));
    if (!stored)
        return StationConfiguration::defaults();
    // Unreadable or mistyped records fall back to the defaults as a whole; the
    // stored bytes stay until the next change replaces them.
    auto decoded = StationConfiguration::decodeMerging(*stored);
    return decoded ? std::move(*decoded) : StationConfiguration::defaults();
}

} // namespace

StationPreferences::StationPreferences(UserDefaults &store, QObject *parent)
    : QObject(parent),
      store_(store),
      stored_(std::make_shared<const StationConfiguration>(loadConfiguration(store)))
{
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

void StationPreferences::setConfiguration(const StationConfiguration &configuration)
{
    Q_EMIT configurationAboutToChange();
    auto replacement = std::make_shared<const StationConfiguration>(configuration);
    {
        std::lock_guard guard(lock_);
        stored_.swap(replacement);
    }
    // The old record (now in replacement) is released outside the lock.
    replacement.reset();
    // A record that does not encode stays in memory only: the stored one is
    // kept so that the next start does not lose every setting.
    if (const auto json = configuration.toJson())
    {
        store_.setJsonText(QString::fromLatin1(storageKey), *json);
        store_.sync();
    }
    Q_EMIT configurationChanged();
}
