#pragma once

// An administrator who answers every check the same way, granting or
// refusing, and remembers the polkit actions asked for. The asynchronous
// answer arrives from the event loop, as polkit's does.

#include "platform/AdminAuthorization.h"

#include <QMetaObject>
#include <QObject>
#include <QStringList>

namespace dicomtest {

class FakeAdminBackend final : public AdminAuthorizationBackend
{
public:
    explicit FakeAdminBackend(bool grants) : grants(grants) {}

    bool check(const QString &action) override
    {
        actions.append(action);
        return grants;
    }
    void checkLater(const QString &action, QObject *context, std::function<void(bool)> done) override
    {
        actions.append(action);
        QMetaObject::invokeMethod(context, [done, granted = grants] { done(granted); }, Qt::QueuedConnection);
    }

    bool grants;
    QStringList actions;
};

} // namespace dicomtest
