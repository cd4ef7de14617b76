// The user manual as a user reaches it in the running application: opened
// from the Help menu of a window, with the manual the program ships, searched,
// and following a mouse setting changed in the settings window while it is
// open. The guide is grabbed as artifacts/user-guide.png in the build folder.

#include "app/ui/TarnwellApp.h"
#include "app/ui/ViewerWindow.h"
#include "guide/ManualChapter.h"
#include "guide/ui/ClinicalGuide.h"
#include "guide/ui/ClinicalGuideWindow.h"
#include "guide/ui/ExportGuideFigure.h"
#include "guide/ui/GuideTestWidgets.h"
#include "guide/ui/ManualArticle.h"
#include "platform/UserDefaults.h"
#include "preferences/StationPreferences.h"
#include "preferences/ui/WorkstationStyle.h"
#include "settings/SettingsPage.h"
#include "settings/ui/PreferencesView.h"
#include "settings/ui/SettingsWindow.h"
#include "support/FakeAdminBackend.h"
#include "support/WidgetApplication.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

QAction *helpItem(const ViewerWindow &window, const QString &text)
{
    for (QAction *action : window.helpMenu()->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

// Picks the item in the combo box's own list, as a click does.
void pickFromList(QComboBox &combo, const QString &text)
{
    const int row = combo.findText(text);
    ASSERT_GE(row, 0) << text.toStdString();
    combo.showPopup();
    QAbstractItemView *list = combo.view();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list->window()));
    const QRect item = list->visualRect(list->model()->index(row, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, item.center());
    ASSERT_TRUE(testloop::spinUntil([&] { return !list->isVisible(); }, 5000));
}

// A chapter row's icon: the 19 × 19 label beside its title.
QLabel *chapterIcon(const GuideRow &row)
{
    for (QLabel *label : row.findChildren<QLabel *>())
        if (label->size() == QSize(19, 19))
            return label;
    return nullptr;
}

QWidget *mouseMapCard(const ClinicalGuide &guide)
{
    return guide.article()->column()->findChild<QWidget *>(QStringLiteral("tableCard"));
}

} // namespace

TEST(UserGuideWindowTest, HelpOpensTheShippedManualWhichSearchesAndFollowsTheMouseSettings)
{
    // A home of the test's own with the default settings (the mouse map
    // among them), protection off so that the settings open without asking.
    QTemporaryDir home;
    widgettest::useTemporaryHome(home);
    StationConfiguration start = StationConfiguration::defaults();
    start.databasePath = StationPreferences::current().databasePath;
    StationPreferences::shared().setConfiguration(start);
    TarnwellApp application{std::make_shared<dicomtest::FakeAdminBackend>(true)};
    ViewerWindow *window = application.newWindow();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const std::vector<ManualChapter> &manual = ManualChapter::builtIn();
    ASSERT_FALSE(manual.empty());

    // Help → the manual.
    QAction *item = helpItem(*window, QStringLiteral("Tarnwell\u2122 Ovira User Manual"));
    ASSERT_NE(item, nullptr);
    item->trigger();
    ASSERT_TRUE(testloop::spinUntil(
        [&] { return application.userGuide() && application.userGuide()->window()
                  && application.userGuide()->window()->isVisible(); },
        10000));
    QWidget *guideWindow = application.userGuide()->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(guideWindow));
    ClinicalGuide &guide = *application.userGuide()->guide();
    QImage image = guidetest::grab(*guideWindow, 200);
    guidetest::keepArtifact(image, QStringLiteral("user-guide.png"));

    // Numbered chapters in document order, each with its icon drawn where the
    // sidebar shows it; the first topic is the current one.
    int number = 0;
    int iconsSeen = 0;
    const QRect sidebar = guidetest::rectIn(*guide.sidebar()->viewport(), *guideWindow);
    for (GuideRow *row : guide.rows()) {
        if (row->kind() != GuideRow::Kind::chapter)
            continue;
        ASSERT_LT(std::size_t(number), manual.size());
        const ManualChapter &chapter = manual[std::size_t(number++)];
        EXPECT_EQ(guidetest::shownText(*guidetest::labelOf(*row)), QString::number(number) + QStringLiteral(". ") + chapter.title);
        QLabel *icon = chapterIcon(*row);
        ASSERT_NE(icon, nullptr) << chapter.title.toStdString();
        const QRect drawn = guidetest::rectIn(*icon, *guideWindow);
        if (!sidebar.contains(drawn))
            continue;
        ++iconsSeen;
        const QColor ground = image.pixelColor(drawn.topLeft() - QPoint(3, 0));
        EXPECT_GT(guidetest::countPixels(image, drawn, [&](QColor c) { return !guidetest::near(c, ground, 40); }), 10)
            << chapter.title.toStdString();
    }
    EXPECT_EQ(std::size_t(number), manual.size());
    EXPECT_GT(iconsSeen, 0) << "no chapter header in sight";
    GuideRow *first = guidetest::rowTitled(guide, manual.front().topics.front().title);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isCurrent());
    EXPECT_EQ(guide.article()->shownTopic(), manual.front().topics.front().title);

    // "slice range": marked yellow in the sidebar and on the page.
    guideWindow->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(guideWindow));
    QTest::keyClicks(guide.searchField(), QStringLiteral("slice range"));
    image = guidetest::grab(*guideWindow, 100);
    guidetest::keepArtifact(image, QStringLiteral("user-guide-window-slice-range.png"));
    EXPECT_GT(guidetest::countPixels(image, guidetest::rectIn(*guide.sidebar()->viewport(), *guideWindow), guidetest::isMarkedYellow), 20);
    EXPECT_GT(guidetest::countPixels(image, guidetest::rectIn(*guide.article()->viewport(), *guideWindow), guidetest::isMarkedYellow), 20);

    // Chapter 7's first topic, found by the search, shows the figure with its
    // third line in the accent.
    GuideRow *range = guidetest::rowTitled(guide, manual[6].topics.front().title);
    ASSERT_NE(range, nullptr) << "the search lost the export range topic";
    QTest::mouseClick(range, Qt::LeftButton);
    auto *figure = guide.article()->column()->findChild<ExportGuideFigure *>();
    ASSERT_NE(figure, nullptr);
    image = guidetest::grab(*guideWindow, 100);
    guidetest::keepArtifact(image, QStringLiteral("user-guide-export-range.png"));
    const QRect drawing = figure->drawingRect().translated(figure->mapTo(guideWindow, QPoint(0, 0)));
    EXPECT_TRUE(guidetest::near(image.pixelColor(drawing.left() + 70, drawing.top() + 34), currentAccentColor(), 30));
    EXPECT_FALSE(guidetest::near(image.pixelColor(drawing.left() + 70, drawing.top() + 19), currentAccentColor(), 30));

    // The mouse map on its page follows "Button 4" → "Zoom" in the settings
    // window at once.
    QString mouseTopic;
    for (const ManualChapter &chapter : manual)
        for (const ManualTopic &topic : chapter.topics)
            if (topic.reference == QStringLiteral("mouse"))
                mouseTopic = topic.title;
    guide.clearSearch();
    GuideRow *mouseRow = guidetest::rowTitled(guide, mouseTopic);
    ASSERT_NE(mouseRow, nullptr);
    QTest::mouseClick(mouseRow, Qt::LeftButton);
    ASSERT_NE(mouseMapCard(guide), nullptr);
    EXPECT_EQ(guidetest::labelsShowing(*mouseMapCard(guide), QStringLiteral("Context Menu")).size(), 1u);
    EXPECT_TRUE(guidetest::labelsShowing(*mouseMapCard(guide), QStringLiteral("Zoom")).empty());

    application.showSettings();
    SettingsWindow &settings = application.settings();
    ASSERT_TRUE(testloop::spinUntil([&] { return settings.window() && settings.window()->isVisible(); }, 10000));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settings.window()));
    settings.view()->form().choosePage(SettingsPage::keys);
    QComboBox *button4 = nullptr;
    for (QComboBox *combo : settings.window()->findChildren<QComboBox *>())
        if (combo->accessibleName() == QStringLiteral("Button 4") && combo->isVisible())
            button4 = combo;
    ASSERT_NE(button4, nullptr);
    pickFromList(*button4, QStringLiteral("Zoom"));
    EXPECT_EQ(StationPreferences::current().button4, QStringLiteral("Zoom"));
    ASSERT_NE(mouseMapCard(guide), nullptr);
    EXPECT_EQ(guidetest::labelsShowing(*mouseMapCard(guide), QStringLiteral("Zoom")).size(), 1u);
    EXPECT_TRUE(guidetest::labelsShowing(*mouseMapCard(guide), QStringLiteral("Context Menu")).empty());
    guide.article()->verticalScrollBar()->setValue(guide.article()->verticalScrollBar()->maximum());
    guidetest::keepArtifact(guidetest::grab(*guideWindow, 100), QStringLiteral("user-guide-mouse-map.png"));

    // Nothing matches "zzzz"; "Show all chapters" empties the field and puts
    // the cursor there.
    guideWindow->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(guideWindow));
    QTest::keyClicks(guide.searchField(), QStringLiteral("zzzz"));
    EXPECT_TRUE(guide.rows().empty());
    EXPECT_EQ(guidetest::labelsShowing(*guide.topicArea(), QStringLiteral("No matching topics")).size(), 1u);
    const std::vector<QLabel *> hint =
        guidetest::labelsShowing(*guide.topicArea(), QStringLiteral("Try an action name, modality or shorter phrase."));
    ASSERT_EQ(hint.size(), 1u);
    EXPECT_GE(hint.front()->height(), hint.front()->heightForWidth(hint.front()->width())) << "the hint is cut off";
    guidetest::keepArtifact(guidetest::grab(*guideWindow, 100), QStringLiteral("user-guide-window-no-matches.png"));
    guide.article()->setFocus();
    QPushButton *showAll = nullptr;
    for (QPushButton *button : guide.topicArea()->findChildren<QPushButton *>())
        if (button->text() == QStringLiteral("Show all chapters"))
            showAll = button;
    ASSERT_NE(showAll, nullptr);
    QTest::mouseClick(showAll, Qt::LeftButton);
    EXPECT_EQ(guide.searchField()->text(), QString());
    EXPECT_TRUE(guide.searchField()->hasFocus());
    EXPECT_FALSE(guide.rows().empty());
    application.quit();
}
