#pragma once

// Whether each collapsible section of the side panels is expanded. The flag
// lives in the user defaults under "workstation.sidebar.expanded." and the
// section's id (or its title when it has none), default true, so it survives
// a relaunch; the process-wide object tells every section of a key when the
// flag changes, so the sections of one key in all windows open and close
// together.

#include <QObject>
#include <QString>

#include <optional>

class UserDefaults;

class SidebarExpansion : public QObject
{
    Q_OBJECT

public:
    // Over the given store (tests use a temporary one).
    explicit SidebarExpansion(UserDefaults &defaults, QObject *parent = nullptr);

    // The process's object, over the standard user defaults.
    static SidebarExpansion &shared();

    // The stored key of a section: the prefix and the id, or the title when
    // there is no id.
    static QString key(const QString &title, const std::optional<QString> &id);

    bool isExpanded(const QString &key) const;
    // Stores the flag at once; tells the sections of the key when it changed.
    void setExpanded(const QString &key, bool expanded);

Q_SIGNALS:
    void expandedChanged(const QString &key, bool expanded);

private:
    UserDefaults &defaults_;
};
