// The workstation window with a PET/CT open, both command columns present,
// as a person scrolls and types in it: the wheel over the inspector's and the
// export column's pickers scrolls the column and changes nothing until the
// user chooses a picker; Ctrl+R resets the views; and no key of the window
// belongs to two owners (shortcuts, actions, buttons and the screen's keys).

#include "app/WorkCommand.h"
#include "app/WorkstationKeys.h"
#include "app/ui/BatchSettings.h"
#include "app/ui/CommandButton.h"
#include "app/ui/CommandIcon.h"
#include "app/ui/CommandToolbar.h"
#include "app/ui/Inspector.h"
#include "app/ui/PositionReadoutLabel.h"
#include "app/ui/TarnwellApp.h"
#include "app/ui/ViewerWindow.h"
#include "app/ui/Workstation.h"
#include "app/ui/WorkstationContent.h"
#include "app/ui/WorkstationKeyView.h"
#include "export/BatchPlan.h"
#include "platform/PlatformText.h"
#include "preferences/StationPreferences.h"
#include "support/LauncherRoad.h"
#include "support/PetCtStudy.h"
#include "support/WheelProbe.h"
#include "support/WidgetApplication.h"
#include "workspace/Workspace.h"

#include <QAbstractButton>
#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <tuple>

namespace {

// The window a shortcut, an action or a button acts in: its own top-level
// widget, where the menus (pop-up windows of their own) belong to the window
// whose menu bar holds them.
QWidget *owningWindow(QObject *object)
{
    for (QObject *at = object; at; at = at->parent())
        if (auto *widget = qobject_cast<QWidget *>(at); widget && widget->isWindow() && !qobject_cast<QMenu *>(widget))
            return widget;
    return nullptr;
}

// Every key that something in the window answers, with who answers it:
// window-wide shortcuts and actions (those shown for reference only, in the
// Edit menu, hand their keys to the focused field or the screen), buttons'
// shortcuts, and the screen's own keys while its key view watches the window.
std::multimap<int, QString> keyOwners(QWidget &window, const WorkstationKeyView *keyView)
{
    std::multimap<int, QString> owners;
    const auto add = [&](const QList<QKeySequence> &sequences, const QString &owner) {
        for (const QKeySequence &sequence : sequences)
            for (int i = 0; i < sequence.count(); ++i)
                owners.emplace(sequence[i].toCombined(), owner);
    };
    for (QShortcut *shortcut : window.findChildren<QShortcut *>())
        if (shortcut->context() != Qt::WidgetShortcut && owningWindow(shortcut) == &window)
            add(shortcut->keys(), QStringLiteral("shortcut of ") + shortcut->parent()->metaObject()->className());
    for (QAction *action : window.findChildren<QAction *>())
        if (action->shortcutContext() != Qt::WidgetShortcut && owningWindow(action) == &window)
            add(action->shortcuts(), QStringLiteral("action ") + action->text());
    for (QAbstractButton *button : window.findChildren<QAbstractButton *>())
        if (!button->shortcut().isEmpty() && owningWindow(button) == &window)
            add({button->shortcut()}, QStringLiteral("button ") + button->text());
    if (keyView && keyView->monitoredWindow() == window.windowHandle())
        for (const WorkstationKeys::Key &key : WorkstationKeys::keys())
            owners.emplace(key.keys.toCombined(), QStringLiteral("the screen's key ") + QString::fromUtf8(key.name));
    return owners;
}

// Fails for every key with more than one owner in the window.
void expectOneOwnerPerKey(QWidget &window, const WorkstationKeyView *keyView)
{
    const std::multimap<int, QString> owners = keyOwners(window, keyView);
    for (auto at = owners.begin(); at != owners.end(); at = owners.upper_bound(at->first)) {
        if (owners.count(at->first) < 2)
            continue;
        QStringList names;
        for (auto [from, to] = owners.equal_range(at->first); from != to; ++from)
            names << from->second;
        ADD_FAILURE() << QKeySequence(at->first).toString().toStdString() << " has " << names.size()
                      << " owners: " << names.join(QStringLiteral("; ")).toStdString();
    }
}

class WorkstationControls : public ::testing::Test
{
protected:
    void SetUp() override
    {
        content = widgettest::openPetCtInNewWindow(home, application, window);
        ASSERT_NE(content, nullptr) << "the study did not open";
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        QTest::qWait(200);
    }

    void TearDown() override
    {
        if (application)
            application->quit();
    }

    Workspace &study() { return window->session().workstation().workspace(); }
    QScrollArea &column() { return *qobject_cast<QScrollArea *>(content->commandColumn()); }

    // Opens the export tab; its settings fill the column.
    BatchSettings *openExport()
    {
        CommandButton *exportButton = content->studyToolbar()->button(WorkCommand::batchExport);
        if (!exportButton)
            return nullptr;
        QTest::mouseClick(exportButton->icon(), Qt::LeftButton);
        if (!QTest::qWaitFor([&] { return content->exportSettings() && content->exportSettings()->isVisible(); }))
            return nullptr;
        QTest::qWait(200);
        return content->exportSettings();
    }

    QTemporaryDir home;
    std::unique_ptr<TarnwellApp> application;
    ViewerWindow *window = nullptr;
    WorkstationContent *content = nullptr;
};

} // namespace

TEST_F(WorkstationControls, EveryKeyOfTheWindowHasOneOwnerWithBothColumnsAndInTheExportTab)
{
    ASSERT_NE(content->studyToolbar(), nullptr);
    ASSERT_NE(content->viewToolbar(), nullptr);
    ASSERT_EQ(content->keyView()->monitoredWindow(), window->windowHandle());
    const std::multimap<int, QString> owners = keyOwners(*window, content->keyView());
    for (const WorkstationKeys::Key &key : WorkstationKeys::keys())
        EXPECT_EQ(owners.count(key.keys.toCombined()), 1u) << key.name;
    expectOneOwnerPerKey(*window, content->keyView());

    // The export tab builds the column afresh, with its own toolbars.
    ASSERT_NE(openExport(), nullptr);
    expectOneOwnerPerKey(*window, content->keyView());

    // A second window holds its own keys, each once.
    ViewerWindow *second = application->newWindow();
    second->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(second));
    second->session().workstation().workspace().studies().databaseVisible.set(false);
    QTest::qWait(100);
    auto *secondContent = qobject_cast<WorkstationContent *>(second->session().workstation().currentScreen());
    ASSERT_NE(secondContent, nullptr);
    expectOneOwnerPerKey(*second, secondContent->keyView());
    expectOneOwnerPerKey(*window, content->keyView());
}

TEST_F(WorkstationControls, CtrlRResetsAZoomedPaneWithBothColumnsPresent)
{
    ASSERT_NE(content->studyToolbar(), nullptr);
    ASSERT_NE(content->viewToolbar(), nullptr);
    // The help text names the key as this platform writes it.
    EXPECT_TRUE(help(WorkCommand::reset).contains(QStringLiteral("(Ctrl+R)"))) << help(WorkCommand::reset).toStdString();

    study().views().zoom.set({{Pane::axial, 2.5f}});
    study().views().planeRotations.set({{Pane::axial, Quaternion{0.2f, 0, 0, 0.98f}}});
    QTest::keyClick(window->windowHandle(), Qt::Key_R, Qt::ControlModifier);
    QTest::qWait(50);
    EXPECT_TRUE(study().views().zoom().empty()) << "Ctrl+R resets the zoom";
    EXPECT_TRUE(study().views().planeRotations().empty()) << "and the orientation";

    // Another window's study keeps its views.
    ViewerWindow *second = application->newWindow();
    second->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(second));
    Workspace &other = second->session().workstation().workspace();
    other.studies().databaseVisible.set(false);
    QTest::qWait(100);
    other.views().zoom.set({{Pane::axial, 2.5f}});
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window->windowHandle(), Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(other.views().zoom().size(), 1u) << "Ctrl+R acts in its own window only";

    // A plain R, or Ctrl+R typed into a field, resets nothing.
    study().views().zoom.set({{Pane::axial, 2.5f}});
    QTest::keyClick(window->windowHandle(), Qt::Key_R);
    EXPECT_EQ(study().views().zoom().size(), 1u);
    auto *field = new QLineEdit(content->commandColumn());
    field->show();
    field->setFocus();
    QTest::qWait(50);
    QTest::keyClick(window->windowHandle(), Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(study().views().zoom().size(), 1u);
    delete field;
}

TEST_F(WorkstationControls, TheWheelOverTheInspectorAndTheExportColumnScrollsAndChangesNothingUnchosen)
{
    // A column shorter than the inspector, as on a 1080-line screen with the
    // window not maximised: the measurement list lies below the fold.
    window->resize(window->minimumSize().width(), window->minimumSize().height());
    QTest::qWait(200);
    Inspector *inspector = content->inspector();
    ASSERT_NE(inspector, nullptr);
    ASSERT_GT(column().verticalScrollBar()->maximum(), 0) << "the column scrolls";
    const std::function<std::tuple<StationConfiguration, float, QString>()> displayed = [this] {
        return std::make_tuple(StationPreferences::current(), study().alpha(), study().emissionDisplayUnit());
    };

    // From the top to the bottom, the pointer on whichever picker or slider
    // is in view, in turn, or on the column between them: the column
    // scrolls down and nothing changes.
    const auto before = displayed();
    QScrollBar *bar = column().verticalScrollBar();
    bar->setValue(0);
    QWidget *viewport = column().viewport();
    int onControls = 0;
    for (int notch = 0; notch < 80 && bar->value() < bar->maximum(); ++notch) {
        std::vector<QWidget *> inView;
        for (QWidget *control : wheeltest::guardedControls(*inspector))
            if (viewport->rect().contains(control->mapTo(viewport, control->rect().center())))
                inView.push_back(control);
        QWidget *under = notch % 3 == 2 || inView.empty() ? viewport : inView[std::size_t(notch) % inView.size()];
        onControls += under != viewport ? 1 : 0;
        wheeltest::turn(*under, -1);
    }
    EXPECT_EQ(bar->value(), bar->maximum()) << "the wheel scrolled the column to its end";
    EXPECT_GT(onControls, 0) << "the pointer passed over a picker";
    EXPECT_TRUE(displayed() == before) << "scrolling changed a setting";
    widgettest::keepArtifact(widgettest::grab(*window), QStringLiteral("workstation-column-scrolled.png"));

    // Each picker and slider of the inspector: unchosen it lets the notch by,
    // chosen it turns.
    std::size_t checked = 0;
    wheeltest::expectWheelRuleForAll(*inspector, *column().viewport(), displayed, checked);
    EXPECT_GE(checked, 2u) << "the SUV normalisation and the CT/PET balance";

    // The export column: format, target plane and the rotation stepper.
    BatchSettings *settings = openExport();
    ASSERT_NE(settings, nullptr);
    Workspace &tab = *study().tabs().exportTab();
    const std::function<std::tuple<StationConfiguration, BatchFormat, Pane, std::int64_t>()> planned = [&tab] {
        const BatchPlan &plan = *tab.tabs().batchPlan;
        return std::make_tuple(StationPreferences::current(), plan.format(), plan.target(), plan.rotationStep());
    };
    checked = 0;
    wheeltest::expectWheelRuleForAll(*settings, *column().viewport(), planned, checked);
    EXPECT_GE(checked, 2u) << "the format and the target plane";
}

TEST_F(WorkstationControls, TheCursorReadoutWritesZeroWithoutASign)
{
    PositionReadoutLabel *readout = content->positionReadout();
    ASSERT_NE(readout, nullptr);
    study().focus(Pane::axial);
    const float z = study().views().cursorLocation(Pane::axial).z;
    // A cursor a hair left of and behind the origin, as a click there leaves it.
    study().views().propagateSliceLocation({-0.03f, -0.0f, z}, Pane::axial);
    QTest::qWait(50);
    const Vec3 at = study().views().cursorLocation(Pane::axial);
    ASSERT_LE(at.x, 0.0f);
    ASSERT_GT(at.x, -0.05f);
    ASSERT_GT(at.y, -0.05f);
    ASSERT_LT(at.y, 0.05f);
    const QString text = readout->text();
    EXPECT_TRUE(text.startsWith(QStringLiteral("LPS   0.0   0.0   "))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("-0.0 "))) << text.toStdString();
    widgettest::keepArtifact(widgettest::grab(*content->statusBar()), QStringLiteral("status-readout-zero.png"));
}
