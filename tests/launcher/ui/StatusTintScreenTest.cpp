// A study's status on the worklist (offscreen): the row washed in the status
// colour, the status tag's dot, and the accent outline of a selected row.

#include "LauncherScreenFixture.h"
#include "database/StudyDatabase.h"
#include "launcher/StatusColors.h"
#include "launcher/ui/CustomStatusEditor.h"
#include "launcher/ui/StudyDatabaseLauncher.h"
#include "launcher/ui/StudyStatusMenu.h"
#include "launcher/ui/WorklistModel.h"
#include "launcher/ui/WorklistTable.h"
#include "platform/UserDefaults.h"
#include "preferences/ui/WorkstationStyle.h"
#include "support/WidgetApplication.h"
#include "workspace/Workspace.h"

#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

namespace statustint_test {

// The record has no status, because the tests set it through the database. Later dates come first
// in the worklist, so the dates decide which study is row 0.
StudyRecord dated(const QString &id, const QString &date)
{
    StudyRecord r;
    r.id = id;
    r.patient = QStringLiteral("Patient ") + id;
    r.date = date;
    r.folder = QStringLiteral("/studies/") + id;
    return r;
}

// The largest difference of the three channels, from 0 to 255. For (10, 20, 30) and (12, 20, 25)
// the differences are 2, 0 and 5, so the gap is 5.
int gap(QColor a, QColor b)
{
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

TEST(StatusTint, AStatusWashesItsRowShowsItsDotAndASelectedRowIsOutlined)
{
    launcherscreen::ShownLauncher screen({dated(QStringLiteral("A"), QStringLiteral("2024-03-02")),
                                          dated(QStringLiteral("B"), QStringLiteral("2024-03-01"))});
    ASSERT_TRUE(screen.folder.isValid());
    StudyDatabase &database = screen.database;
    StudyDatabaseLauncher &launcher = *screen.launcher;
    // No colour is given here. The checks below expect the built-in green, so the name alone has
    // to bring the colour with it.
    database.setStatusForStudy(QStringLiteral("Signed"), std::nullopt, QStringLiteral("A"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&launcher));
    QTableView *table = launcher.table();
    ASSERT_TRUE(QTest::qWaitFor([&] { return table->model()->rowCount() == 2; }, 5000));
    ASSERT_EQ(table->model()->index(0, WorklistModel::status).data().toString(), QStringLiteral("Signed"));
    // Row 1 has no status and so no tint. It serves as the unwashed reference for the colours
    // below.
    EXPECT_FALSE(table->model()->index(1, 0).data(WorklistModel::statusTintRole).isValid());

    const auto grab = [&] { return widgettest::grab(*table->viewport()); };
    QImage image = grab();
    const QRect report0 = table->visualRect(table->model()->index(0, WorklistModel::report));
    const QRect report1 = table->visualRect(table->model()->index(1, WorklistModel::report));
    // Both samples come from the middle of the same column, so that they differ by their row and
    // not by the kind of cell.
    const QColor washed = image.pixelColor(report0.center());
    const QColor plain = image.pixelColor(report1.center());
    // Entry 3 of the built-in list is "Signed", the fourth name in the status menu as well. A
    // change in the order of that list has to be followed here and at the menu entries below.
    const StatusRGB green = StatusColors::builtIn()[3].color;
    const QColor signedGreen = QColor::fromRgbF(green.red, green.green, green.blue);
    // The wash: 14 % of the green over the base.
    const auto expected = [&](int base, int tint) { return int(std::lround(0.86 * base + 0.14 * tint)); };
    EXPECT_GE(gap(washed, plain), 6) << "the statused row is washed";
    // The 3 levels of tolerance leave room for rounding in the blend. The lower bound of 6 above
    // is what rules out a row without any wash.
    EXPECT_LE(std::abs(washed.green() - expected(plain.green(), signedGreen.green())), 3);
    EXPECT_LE(std::abs(washed.red() - expected(plain.red(), signedGreen.red())), 3);
    // The dot in the status cell shows the green constant.
    const QRect statusCell = table->visualRect(table->model()->index(0, WorklistModel::status));
    // The sample point lies 4 + 6 = 10 pixels in from the cell's left edge, at half its height. It
    // has to move along if the dot is drawn elsewhere.
    const QPoint dotCentre(statusCell.left() + 4 + 6, statusCell.center().y());
    EXPECT_LE(gap(image.pixelColor(dotCentre), signedGreen), 12);

    // Selected: the accent outline along the row's edge.
    table->selectRow(0);
    // The image is a snapshot, so it has to be grabbed again after each change of the selection.
    image = grab();
    const QColor accent = currentAccentColor();
    const QRect row0 = report0.united(table->visualRect(table->model()->index(0, 0)));
    const QColor edge = image.pixelColor(QPoint(report0.center().x(), row0.top()));
    const QColor inside = image.pixelColor(QPoint(report0.center().x(), row0.top() + 4));
    // A relative check: the top line of the row only has to be nearer to the accent than the pixel
    // four lines below it. No fixed shade is assumed, so the check does not depend on which accent
    // is set.
    EXPECT_LT(gap(edge, accent), gap(inside, accent)) << "the outline is nearer the accent than the row inside";
    widgettest::keepArtifact(image, QStringLiteral("launcher-status-row.png"));
    // An unstatused selected row has no outline.
    table->selectRow(1);
    image = grab();
    const QColor edge1 = image.pixelColor(QPoint(report1.center().x(), report1.top()));
    const QColor inside1 = image.pixelColor(QPoint(report1.center().x(), report1.top() + 4));
    // Without an outline, the top line and the pixel four lines below it have nearly the same
    // colour.
    EXPECT_LE(gap(edge1, inside1), 4);

    // The status menu: "Clear Status" needs a status; "Signed" stores the
    // name with its colour and the row follows.
    const QRect statusB = table->visualRect(table->model()->index(1, WorklistModel::status));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, statusB.center());
    QMenu *menu = launcher.table()->statusMenu().menu();
    ASSERT_NE(menu, nullptr);
    QStringList entries;
    for (QAction *action : menu->actions())
        entries.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(entries, (QStringList{QStringLiteral("Read"), QStringLiteral("Reviewed"), QStringLiteral("Pending"),
                                    QStringLiteral("Signed"), QStringLiteral("Custom…"), QStringLiteral("-"),
                                    QStringLiteral("Clear Status")}));
    // B has no status yet, so there is nothing to clear.
    EXPECT_FALSE(menu->actions().back()->isEnabled());
    EXPECT_EQ(table->model()->index(1, WorklistModel::status).data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("Unassigned"));
    menu->actions()[3]->trigger();
    // Reads the worklist from the database on each call, so a check sees what is stored at that
    // moment and not an older copy. An unknown id gives a default record, which has no status.
    const auto recordB = [&] {
        for (const StudyRecord &record : database.worklist())
            if (record.id == QStringLiteral("B"))
                return record;
        return StudyRecord();
    };
    EXPECT_EQ(recordB().statusName, QStringLiteral("Signed"));
    ASSERT_TRUE(recordB().statusRGB);
    EXPECT_EQ(recordB().statusRGB->size(), 3u);
    // The database holds the new status as soon as the entry is triggered, while the table may
    // follow only after events have run, hence the wait.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return table->model()->index(1, 0).data(WorklistModel::statusTintRole).value<QColor>() == signedGreen; },
        5000));
    menu->close();
    // The menu is opened anew for B, this time by the study's id and not by a click. Now that B
    // has a status, the last entry has to be enabled.
    launcher.table()->statusMenu().show(QStringLiteral("B"), QPoint(0, 0));
    ASSERT_NE(launcher.table()->statusMenu().menu(), nullptr);
    EXPECT_TRUE(launcher.table()->statusMenu().menu()->actions().back()->isEnabled());
    launcher.table()->statusMenu().menu()->actions().back()->trigger();
    EXPECT_FALSE(recordB().statusName);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // The status cell of a study without a status reads "Unassigned" to a screen reader.
            return table->model()->index(1, WorklistModel::status).data(Qt::AccessibleTextRole).toString()
                == QStringLiteral("Unassigned");
        },
        5000));

    // "Custom…" without a status: empty name, Save disabled, the neutral grey.
    launcher.table()->statusMenu().show(QStringLiteral("B"), QPoint(0, 0));
    // Entry 4 is "Custom…", right after the four built-in names.
    launcher.table()->statusMenu().menu()->actions()[4]->trigger();
    CustomStatusEditor *editor = launcher.table()->statusMenu().customEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->nameField()->text().isEmpty());
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    EXPECT_EQ(editor->color(), StatusColors::secondary());
    QTest::keyClicks(editor->nameField(), QStringLiteral("  Urgent "));
    EXPECT_TRUE(editor->saveButton()->isEnabled());
    editor->setColor({1, 0, 0});
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    EXPECT_EQ(recordB().statusName, QStringLiteral("Urgent")) << "stored trimmed";
    EXPECT_EQ(recordB().statusRGB, (std::vector<double>{1, 0, 0}));
    // The old editor has to be gone before the next one is opened. Otherwise the pointer fetched
    // below could still be the one for B.
    EXPECT_TRUE(QTest::qWaitFor([&] { return launcher.table()->statusMenu().customEditor() == nullptr; }, 5000));

    // "Custom…" on "Signed": its name and colour; another colour is shown from then on.
    launcher.table()->statusMenu().show(QStringLiteral("A"), QPoint(0, 0));
    launcher.table()->statusMenu().menu()->actions()[4]->trigger();
    editor = launcher.table()->statusMenu().customEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->nameField()->text(), QStringLiteral("Signed"));
    // A was given its status by name alone, so the editor starts from the built-in colour of that
    // name.
    EXPECT_EQ(editor->color(), green);
    // Only the colour changes and the name stays "Signed". The stored colour therefore has to win
    // over the built-in one for the same name.
    editor->setColor({0, 0, 1});
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return table->model()->index(0, 0).data(WorklistModel::statusTintRole).value<QColor>()
                == QColor::fromRgbF(0, 0, 1);
        },
        5000));
}

// What the screen shows of a widget: its window's pixels as last painted,
// partial repaints included (a widget's own grab paints it afresh).
QImage onScreen(QWidget &widget)
{
    // Gives pending repaints time to reach the window before it is copied.
    testloop::spin(80);
    QWidget &window = *widget.window();
    const QImage shown = window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    const QPoint at = widget.mapTo(&window, QPoint(0, 0));
    // The grabbed image is in device pixels. At a ratio of 2, a widget of 300 by 200 at (10, 20)
    // is cut out at (20, 40) with 600 by 400 and scaled back to 300 by 200, so callers can use
    // widget coordinates. The fast transformation takes existing pixels and does not blend
    // neighbours, which would soften a thin outline.
    return shown.copy(QRect(at * shown.devicePixelRatio(), widget.size() * shown.devicePixelRatio()))
        .scaled(widget.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

TEST(StatusTint, ADeselectedTintedRowKeepsNoPieceOfTheOutline)
{
    launcherscreen::ShownLauncher screen({dated(QStringLiteral("A"), QStringLiteral("2024-03-02")),
                                          dated(QStringLiteral("B"), QStringLiteral("2024-03-01")),
                                          dated(QStringLiteral("C"), QStringLiteral("2024-02-01"))});
    ASSERT_TRUE(screen.folder.isValid());
    for (const QString id : {QStringLiteral("A"), QStringLiteral("B")})
        screen.database.setStatusForStudy(QStringLiteral("Pending"), std::nullopt, id);
    StudyDatabaseLauncher &launcher = *screen.launcher;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&launcher));
    QTableView *table = launcher.table();
    // Waits for row 1, which is study B, because its status was set last.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return table->model()->index(1, 0).data(WorklistModel::statusTintRole).value<QColor>().isValid(); },
        5000));
    table->selectRow(0);
    const QImage selected = onScreen(*table->viewport());
    // Moving the selection from row 0 to row 1 leaves row 0 tinted but no longer selected, the
    // state in which parts of the outline could remain.
    table->selectRow(1);
    const QImage moved = onScreen(*table->viewport());
    widgettest::keepArtifact(moved, QStringLiteral("launcher-status-deselected.png"));
    const QImage fresh = widgettest::grab(*table->viewport());
    // Row 0, now deselected, reads on the screen as it does painted afresh:
    // along its edges (the grid lines between its cells among them) as well.
    const int top = table->rowViewportPosition(0);
    const int bottom = top + table->rowHeight(0) - 1;
    const QColor accent = currentAccentColor();
    int outlined = 0;
    int leftover = 0;
    for (int x = 0; x < table->viewport()->width(); ++x)
        for (const int y : {top, bottom}) {
            // Both edges are counted, so a width of 800 allows up to 1600 hits. This count proves
            // that there was an outline to remove. Without it, a leftover of 0 would say nothing.
            outlined += gap(selected.pixelColor(x, y), accent) < 60 ? 1 : 0;
            // Differences of up to 24 are accepted, so that slight deviations between screen and
            // fresh painting do not count as leftovers.
            leftover += gap(moved.pixelColor(x, y), fresh.pixelColor(x, y)) > 24 ? 1 : 0;
        }
    EXPECT_GT(outlined, 50) << "the selected row was outlined";
    EXPECT_EQ(leftover, 0) << "pixels of the outline stay on the deselected row";
}

} // namespace statustint_test
