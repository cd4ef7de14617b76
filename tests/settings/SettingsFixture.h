#pragma once

// The settings tests' own store and preferences (never the user's), and a
// gate whose administrator answers when the test says so.

#include "platform/UserDefaults.h"
#include "preferences/StationPreferences.h"
#include "settings/AdministratorGate.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <vector>

namespace settingstest {

struct Store {
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("defaults.ini"))};
    StationPreferences preferences{defaults};

    void change(const std::function<void(StationConfiguration &)> &edit)
    {
        StationConfiguration record = preferences.configuration();
        edit(record);
        preferences.setConfiguration(record);
    }
};

// Counts the announcements of the preferences.
struct ChangeCount {
    explicit ChangeCount(StationPreferences &preferences)
    {
        QObject::connect(&preferences, &StationPreferences::configurationChanged, &receiver, [this] { ++count; });
    }
    QObject receiver;
    int count = 0;
};

class FakeGate final : public AdministratorGate
{
public:
    bool settingsWindowIsKey() const override { return key; }
    void requireAdministrator(const QString &reason, QObject *context, std::function<void()> then) override
    {
        reasons.append(reason);
        pending.push_back({QPointer<QObject>(context), std::move(then)});
    }

    // The administrator answers every open request.
    void answer(bool granted)
    {
        auto requests = std::move(pending);
        pending.clear();
        for (auto &[context, then] : requests)
            if (granted && context)
                then();
    }

    bool key = false;
    QStringList reasons;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> pending;
};

} // namespace settingstest
