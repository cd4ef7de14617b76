#pragma once

// What an editor that can be reached both inside and outside the settings
// window needs to know before a protected change: whether the settings window
// is the key window (inside it the change needs no further check, since the
// window opened only after one), and the administrator check itself. The
// settings window's controller provides both; tests give a fake.

#include <QString>

#include <functional>

class QObject;

class AdministratorGate
{
public:
    virtual ~AdministratorGate() = default;

    // False while no settings window exists.
    virtual bool settingsWindowIsKey() const = 0;
    // Asks for administrator rights naming the action; runs then on the main
    // thread only when they are granted and the context still exists. Asks
    // nobody while the security setting is off.
    virtual void requireAdministrator(const QString &reason, QObject *context, std::function<void()> then) = 0;
};
