#pragma once

// For the views' tests (ui/ test executables only, which link the widgets):
// one QApplication for the whole run, and user defaults in a temporary file so
// that the shared preferences never touch the user's own.

#include "TestPaths.h"
#include "platform/UserDefaults.h"
#include "preferences/StationPreferences.h"
#include "support/EventLoop.h"

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QImage>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <cstdlib>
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
    // An empty database folder, as the first import leaves it: a folder the
    // setting names that is missing is said to be unavailable.
    QDir().mkpath(configuration.databasePath);
    StationPreferences::shared().setConfiguration(configuration);
}

// The visible message box of the window with the title, waiting for it; null
// when none shows in time.
inline QMessageBox *shownMessageBox(const QWidget &window, const QString &title, int timeoutMs = 20000)
{
    QMessageBox *found = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            for (QMessageBox *box : window.findChildren<QMessageBox *>())
                if (box->isVisible() && box->windowTitle() == title)
                    found = box;
            return found != nullptr;
        },
        timeoutMs);
    return found;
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

// The sum of the differences of two colours' red, green and blue.
inline int channelDistance(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// The widget as drawn once pending events have run, one image pixel per
// logical pixel.
inline QImage grab(QWidget &widget, int settleMilliseconds = 80)
{
    testloop::spin(settleMilliseconds);
    QImage image = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (image.devicePixelRatio() != 1)
        image = image.scaled(widget.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    return image;
}

// Keeps the image as artifacts/<name> in the build folder, for a person to look at.
inline void keepArtifact(const QImage &image, const QString &name)
{
    const QString folder = QDir(QStringLiteral(TARNWELL_BUILD_DIR)).filePath(QStringLiteral("artifacts"));
    QDir().mkpath(folder);
    image.save(QDir(folder).filePath(name));
}

// Runs `act` once on the first visible top-level widget of the type, as soon
// as one is up: the answer to a modal dialog the code under test opens.
template <typename Dialog>
void whenShown(const std::function<void(Dialog &)> &act)
{
    auto *timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *dialog = qobject_cast<Dialog *>(widget); dialog && dialog->isVisible()) {
                timer->stop();
                timer->deleteLater();
                act(*dialog);
                return;
            }
    });
    timer->start();
}

} // namespace widgettest
