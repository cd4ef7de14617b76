#pragma once

// For the views' tests (ui/ test executables only, which link the widgets):
// one QApplication for the whole run, and user defaults in a temporary file so
// that the shared preferences never touch the user's own.

#include "platform/UserDefaults.h"
#include "preferences/StationPreferences.h"

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QTemporaryDir>

#include <functional>

namespace widgettest {

inline void ensureApplication()
{
    static int argc = 1;
    static char name[] = "tests";
    static char *argv[] = {name, nullptr};
    if (QCoreApplication::instance())
        return;
    static QTemporaryDir defaults;
    UserDefaults::useFileForStandard(defaults.filePath(QStringLiteral("defaults.ini")));
    new QApplication(argc, argv);
}

// User defaults and the database folder inside a temporary home, for a test
// that runs the whole application.
inline void useTemporaryHome(const QTemporaryDir &home)
{
    ensureApplication();
    UserDefaults::useFileForStandard(home.filePath(QStringLiteral("defaults.ini")));
    StationConfiguration configuration = StationPreferences::current();
    configuration.databasePath = home.filePath(QStringLiteral("Database"));
    StationPreferences::shared().setConfiguration(configuration);
}

// How many pixels of the image inside the rectangle match.
inline int countPixels(const QImage &image, const QRect &rectangle, const std::function<bool(QColor)> &matches)
{
    int count = 0;
    const QRect inside = rectangle.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            count += matches(image.pixelColor(x, y)) ? 1 : 0;
    return count;
}

} // namespace widgettest
