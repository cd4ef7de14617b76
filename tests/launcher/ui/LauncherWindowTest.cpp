// The launcher's main road in the application's real window (Xvfb, drawing
// with OpenGL once a study opens): an empty catalogue, an import cancelled
// while its progress shows, a generated PET/CT folder imported and launched
// by a double-click, and the way back through "Study Database" to a fresh
// launcher whose "Resume viewer" returns to the same workspace. The screen
// is kept as artifacts/launcher-window.png in the build folder.

#include "TestPaths.h"
#include "app/ui/StudySession.h"
#include "app/ui/TarnwellApp.h"
#include "app/ui/ViewerWindow.h"
#include "app/ui/Workstation.h"
#include "base/Cancelled.h"
#include "launcher/LauncherServices.h"
#include "launcher/LauncherState.h"
#include "launcher/ui/LauncherTile.h"
#include "launcher/ui/StudyDatabaseLauncher.h"
#include "launcher/ui/WorklistModel.h"
#include "platform/ItemChooser.h"
#include "platform/UserDefaults.h"
#include "preferences/StationPreferences.h"
#include "preferences/ui/WorkstationStyle.h"
#include "support/PetCtStudy.h"
#include "support/WidgetApplication.h"
#include "workspace/Workspace.h"

#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace {

class ScriptedChooser final : public ItemChooser
{
public:
    QStringList answer;
    void choose(QWidget *, std::function<void(const QStringList &)> chosen) override { chosen(answer); }
};

int distance(QColor a, QColor b)
{
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

QString labelTexts(const QWidget &widget)
{
    QStringList texts;
    for (const QLabel *label : widget.findChildren<QLabel *>())
        if (label->isVisibleTo(&widget))
            texts.append(label->text());
    return texts.join(u'|');
}

QPushButton *button(const QWidget &widget, const QString &text)
{
    for (QPushButton *candidate : widget.findChildren<QPushButton *>())
        if (candidate->text() == text && candidate->isVisibleTo(&widget))
            return candidate;
    return nullptr;
}

TEST(LauncherWindow, ImportLaunchAndComeBack)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    widgettest::useTemporaryHome(home);
    const QString petCt = home.filePath(QStringLiteral("PETCT"));
    ASSERT_TRUE(QDir().mkpath(petCt));
    ASSERT_TRUE(dicomtest::writePetCtStudy(petCt));
    const QString gate = home.filePath(QStringLiteral("gated"));
    const QString artifacts = QDir(QStringLiteral(TARNWELL_BUILD_DIR)).filePath(QStringLiteral("artifacts"));
    QDir().mkpath(artifacts);

    TarnwellApp application;
    auto chooser = std::make_shared<ScriptedChooser>();
    std::promise<void> started;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    LauncherServices &services = LauncherServices::standard();
    services.itemChooser = chooser;
    // The gated item waits halfway through reading until the test lets it go.
    services.importer = [&started, released, gate](const QString &item, const StationConfiguration &settings,
                                                   std::stop_token stop, const ImportProgressReport &progress) {
        if (item != gate)
            return DatabaseFiles::importFiles(item, settings, stop, progress);
        progress(ImportProgress{ImportProgress::Stage::reading, 5, 10});
        started.set_value();
        released.wait();
        throw Cancelled{};
    };

    ViewerWindow *window = application.newWindow();
    window->resize(1280, 800);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    Workstation &station = window->session().workstation();
    auto *launcher = qobject_cast<StudyDatabaseLauncher *>(station.currentScreen());
    ASSERT_NE(launcher, nullptr);
    QTest::qWait(100);

    // The empty catalogue.
    EXPECT_TRUE(labelTexts(*launcher).contains(QStringLiteral("0 studies")));
    EXPECT_TRUE(labelTexts(*launcher).contains(QStringLiteral("No studies imported")));
    EXPECT_EQ(button(*launcher, QStringLiteral("Resume viewer")), nullptr);
    QImage empty = window->grab().toImage();
    EXPECT_TRUE(empty.save(QDir(artifacts).filePath(QStringLiteral("launcher-empty.png"))));
    const QColor background = launcher->palette().color(QPalette::Window);
    QWidget *tileRow = launcher->findChild<QWidget *>(QStringLiteral("tileRow"));
    ASSERT_NE(tileRow, nullptr);
    const qreal ratio = empty.devicePixelRatio();
    const auto at = [&](const QImage &image, const QWidget *widget, QPoint point) {
        const QPoint p = widget->mapTo(window, point);
        return image.pixelColor(int(p.x() * ratio), int(p.y() * ratio));
    };
    // The row's 4.5 % fill, right of the last tile but one.
    const QColor rowFill = at(empty, tileRow, QPoint(tileRow->width() / 2, tileRow->height() / 2));
    EXPECT_GE(distance(rowFill, background), 4) << "the tile row is filled";
    EXPECT_LE(distance(rowFill, background), 40);
    LauncherTile *importTile = launcher->tile(QStringLiteral("Import"));
    ASSERT_NE(importTile, nullptr);
    const QColor outline = at(empty, importTile, QPoint(0, importTile->height() / 2));
    const QColor inside = at(empty, importTile, QPoint(4, importTile->height() / 2));
    EXPECT_GE(distance(outline, inside), 6) << "the tile's outline is drawn";
    QLabel *symbol = launcher->findChild<QLabel *>(QStringLiteral("emptySymbol"));
    ASSERT_NE(symbol, nullptr);
    const QImage symbolImage = empty.copy(QRect(symbol->mapTo(window, QPoint(0, 0)) * ratio, symbol->size() * ratio));
    EXPECT_GT(widgettest::countPixels(symbolImage, symbolImage.rect(),
                                      [&](QColor c) { return distance(c, background) > 40; }),
              20)
        << "the empty state's symbol is drawn";

    // An import cancelled while its progress shows.
    chooser->answer = {gate};
    QTest::mouseClick(importTile, Qt::LeftButton);
    started.get_future().wait();
    auto *bar = launcher->findChild<QProgressBar *>(QStringLiteral("importProgress"));
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->isVisible() && bar->value() == 500; }, 10000));
    QPushButton *cancel = button(*launcher, QStringLiteral("Cancel"));
    ASSERT_NE(cancel, nullptr);
    EXPECT_TRUE(cancel->isEnabled());
    QTest::qWait(50);
    const QImage running = window->grab().toImage();
    EXPECT_TRUE(running.save(QDir(artifacts).filePath(QStringLiteral("launcher-importing.png"))));
    const QColor filled = at(running, bar, QPoint(bar->width() / 4, bar->height() / 2));
    const QColor unfilled = at(running, bar, QPoint(bar->width() * 3 / 4, bar->height() / 2));
    EXPECT_GE(distance(filled, unfilled), 30) << "the bar's first half is filled";
    QTest::mouseClick(cancel, Qt::LeftButton);
    release.set_value();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !launcher->state().busy(); }, 10000));
    EXPECT_EQ(launcher->state().message(), QStringLiteral("Import cancelled."));

    // The PET/CT folder, imported with Ctrl+O.
    chooser->answer = {petCt};
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    launcher->table()->setFocus();
    QTest::keyClick(launcher->table(), Qt::Key_O, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !launcher->state().busy(); }, 60000));
    EXPECT_EQ(launcher->state().message(), QStringLiteral("Indexed 1 studies."));
    QTableView *table = launcher->table();
    // The catalogue is written in the background; its rows follow.
    ASSERT_TRUE(QTest::qWaitFor([&] { return table->model()->rowCount() == 1; }, 10000));
    EXPECT_TRUE(table->selectionModel()->isRowSelected(0, {}));
    EXPECT_TRUE(labelTexts(*launcher).contains(QStringLiteral("1 studies")));
    QTest::qWait(100);
    const QImage listed = window->grab().toImage();
    EXPECT_TRUE(listed.save(QDir(artifacts).filePath(QStringLiteral("launcher-window.png"))));
    // The modality chip in the accent colour.
    const QRect chipCell = table->visualRect(table->model()->index(0, WorklistModel::modality));
    const QImage chip = listed.copy(QRect(table->viewport()->mapTo(window, chipCell.topLeft()) * ratio, chipCell.size() * ratio));
    const QColor accent = currentAccentColor();
    EXPECT_GT(widgettest::countPixels(chip, chip.rect(), [&](QColor c) { return distance(c, accent) < 60; }), 10)
        << "the chip's text is drawn in the accent colour";

    // A double-click opens the study in the workstation.
    const QRect nameCell = table->visualRect(table->model()->index(0, WorklistModel::patientID));
    EXPECT_EQ(launcher->state().selectedRows().size(), 1u);
    // As a person double-clicks: press, release, then the second press.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, nameCell.center());
    QTest::mousePress(table->viewport(), Qt::LeftButton, {}, nameCell.center());
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, nameCell.center());
    EXPECT_EQ(launcher->state().selectedRows().size(), 1u);
    EXPECT_TRUE(launcher->state().busy() || station.showsScreen());
    ASSERT_TRUE(QTest::qWaitFor([&] { return station.showsScreen() && !station.workspace().loading(); }, 60000))
        << "the study did not open within 60 s: "
        << (qobject_cast<StudyDatabaseLauncher *>(station.currentScreen())
                ? qobject_cast<StudyDatabaseLauncher *>(station.currentScreen())->state().message().value_or(QStringLiteral("(no message)")).toStdString()
                      + (qobject_cast<StudyDatabaseLauncher *>(station.currentScreen())->state().busy() ? " busy" : " idle")
                : std::string("workstation shown"));
    Workspace *opened = &station.workspace();
    EXPECT_FALSE(opened->volumes().empty());
    EXPECT_EQ(qobject_cast<StudyDatabaseLauncher *>(station.currentScreen()), nullptr);
    QTest::qWait(300);

    // "Study Database": a fresh launcher, and "Resume viewer" back to the same workspace.
    QPushButton *databaseButton = button(*station.currentScreen(), QStringLiteral("Study Database"));
    ASSERT_NE(databaseButton, nullptr);
    QTest::mouseClick(databaseButton, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !station.showsScreen(); }, 5000));
    auto *fresh = qobject_cast<StudyDatabaseLauncher *>(station.currentScreen());
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(fresh->state().selection().isEmpty());
    EXPECT_FALSE(fresh->state().message());
    QPushButton *resume = button(*fresh, QStringLiteral("Resume viewer"));
    ASSERT_NE(resume, nullptr);
    QTest::mouseClick(resume, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return station.showsScreen(); }, 5000));
    EXPECT_EQ(&station.workspace(), opened);
    EXPECT_FALSE(station.workspace().volumes().empty());

    services = LauncherServices{};
    application.quit();
}

} // namespace
