// The whole workstation as a user starts it: the application made as main
// makes it, a generated PET/CT study read from a folder, the screen grabbed
// and kept as artifacts/workstation-window.png in the build folder.

#include "app/ui/StudySession.h"
#include "app/ui/TarnwellApp.h"
#include "app/ui/ViewerWindow.h"
#include "app/ui/Workstation.h"
#include "app/ui/WorkstationContent.h"
#include "launcher/ui/StudyDatabaseLauncher.h"
#include "platform/UserDefaults.h"
#include "preferences/StationPreferences.h"
#include "support/PetCtStudy.h"
#include "support/WidgetApplication.h"
#include "viewport/ui/WorkstationGrid.h"
#include "workspace/Workspace.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

namespace {

// Share of pixels further than 24 from the commonest colour of the image.
double variedShare(const QImage &image)
{
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y) & 0xFFFFFF];
    QRgb common = 0;
    int most = -1;
    for (const auto &[colour, count] : counts)
        if (count > most) {
            most = count;
            common = colour;
        }
    int varied = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            const int d = std::max({std::abs(qRed(p) - qRed(common)), std::abs(qGreen(p) - qGreen(common)),
                                    std::abs(qBlue(p) - qBlue(common))});
            varied += d > 24 ? 1 : 0;
        }
    return image.width() * image.height() > 0 ? double(varied) / (image.width() * image.height()) : 0;
}

} // namespace

TEST(WorkstationWindowTest, APetCtFolderOpensIntoTheScreenAndIsGrabbed)
{
    widgettest::ensureApplication();
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    UserDefaults::useFileForStandard(home.filePath(QStringLiteral("defaults.ini")));
    StationConfiguration configuration = StationPreferences::current();
    configuration.databasePath = home.filePath(QStringLiteral("Database"));
    StationPreferences::shared().setConfiguration(configuration);
    const QString folder = home.filePath(QStringLiteral("PETCT"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(dicomtest::writePetCtStudy(folder));

    TarnwellApp application;
    ViewerWindow *window = application.newWindow();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    Workstation &station = window->session().workstation();
    ASSERT_FALSE(station.showsScreen());
    ASSERT_NE(qobject_cast<StudyDatabaseLauncher *>(station.currentScreen()), nullptr);

    // As "Import DICOM" does once its panel returns the folder.
    station.workspace().loadFolder(folder, false);
    QElapsedTimer waited;
    waited.start();
    QElapsedTimer shown;
    QImage previous;
    QImage grabbed;
    while (waited.elapsed() < 60000) {
        QTest::qWait(250);
        if (!station.showsScreen() || station.workspace().loading())
            continue;
        if (!shown.isValid())
            shown.start();
        grabbed = window->grab().toImage();
        // Two equal grabs: everything is drawn. A turning projection never
        // holds still, so a screen shown for 3 s counts as drawn as well.
        if ((!previous.isNull() && grabbed == previous) || shown.elapsed() > 3000)
            break;
        previous = grabbed;
    }
    ASSERT_TRUE(station.showsScreen()) << "the study did not open within 60 s";
    const QString artifacts = QDir(QStringLiteral(TARNWELL_BUILD_DIR)).filePath(QStringLiteral("artifacts"));
    QDir().mkpath(artifacts);
    EXPECT_TRUE(grabbed.save(QDir(artifacts).filePath(QStringLiteral("workstation-window.png"))));

    EXPECT_EQ(window->size(), QSize(1380, 860));
    auto *content = qobject_cast<WorkstationContent *>(station.currentScreen());
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->commandColumn()->width(), WorkstationContent::columnWidth);
    EXPECT_EQ(content->browserPanel()->width(), WorkstationContent::browserWidth);
    EXPECT_EQ(content->statusBar()->height(), WorkstationContent::statusBarHeight);

    // Every cell of the grid shows something.
    WorkstationGrid *grid = content->grid();
    ASSERT_NE(grid, nullptr);
    const std::int64_t panes = station.workspace().preset().paneCount();
    EXPECT_GT(panes, 0);
    for (int slot = 0; slot < panes; ++slot) {
        const int id = station.workspace().paneOrder()[std::size_t(slot)];
        QWidget *cell = grid->cellView(id);
        ASSERT_NE(cell, nullptr) << "slot " << id;
        const QImage image = grabbed.copy(QRect(cell->mapTo(window, QPoint(0, 0)), cell->size()));
        EXPECT_GE(variedShare(image), 0.02) << "slot " << id;
    }
    // The divider left of the grid is the screen's grey.
    const QPoint divider = content->gridArea()->mapTo(window, QPoint(-1, content->gridArea()->height() / 2));
    const QRgb line = grabbed.pixel(divider);
    EXPECT_NEAR(qRed(line), 56, 2);
    EXPECT_NEAR(qGreen(line), 56, 2);
    EXPECT_NEAR(qBlue(line), 56, 2);

    // "Close Study" returns to the launcher with a new workspace.
    Workspace *before = &station.workspace();
    window->session().renew();
    EXPECT_FALSE(window->session().workstation().showsScreen());
    EXPECT_NE(&window->session().workstation().workspace(), before);
}
