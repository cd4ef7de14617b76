#pragma once

#include <QString>

// The folder under which the station keeps its data by default.
struct WorkstationStorage {
    // "Quorrin Viewer" in the application-support folder when an item of that
    // name exists there, else "Tarnwell" there. Computed once per process on
    // first use; nothing is created.
    static QString root();
    // The same choice inside a given application-support folder.
    static QString rootIn(const QString &applicationSupport);
    // The XDG data home.
    static QString applicationSupportFolder();
};
