#pragma once

// The commands that drive the real workstation window need a QApplication
// (widgets), made after the shared-context setup like the application's own.

#include <QStringList>

bool benchNeedsWidgets(const QStringList &arguments);
