/*
 * Checks the preferences window as a whole: its sidebar, the page it opens on, the alert for
 * messages, and how an open page follows the store. The selected page's title is kept in the user
 * defaults, so a test can set it before a window exists or read it after one has closed. Changes
 * to the configuration must reach the widgets already on screen, without a new page being built.
 * Folder rows are tried on a small page defined here, and the shortening of long paths is also
 * tested by itself.
 */
#include "settings/ui/PreferencesView.h"

#include "preferences/ui/WorkstationStyle.h"
#include "settings/ui/ElidedPathLabel.h"
#include "settings/ui/FormSection.h"
#include "settings/ui/GeneralPageView.h"
#include "settings/ui/SettingsSidebarRow.h"
#include "settings/ui/SettingsWidgets.h"

#include <QAccessible>
#include <QComboBox>
#include <QFontMetricsF>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace settingstest;

namespace {

// The window is not built in SetUp, so a test can first prepare the store, or open a second window
// on the same settings. Windows are locals of the test body and are therefore gone before the
// settings are destroyed.
class PreferencesViewTest : public ::testing::Test
{
protected:
    // Uses EXPECT because an ASSERT returns without a value and would not compile in a function
    // that returns one; a window that is not exposed still reaches the caller.
    std::unique_ptr<PreferencesView> make()
    {
        auto view = std::make_unique<PreferencesView>(servicesOf(settings));
        view->resize(970, 670);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        return view;
    }

    SettingsSidebarRow *row(PreferencesView &view, SettingsPage page) { return sidebarRow(view, page); }

    Settings settings;
};

// A page with a folder row, as the export and database pages build theirs.
class FolderPage final : public SettingsPageView
{
public:
    // The path belongs to the caller and must outlive the page, as both callbacks work through
    // this pointer.
    FolderPage(SettingsPageContext context, QString *path) : SettingsPageView(SettingsPage::io, context)
    {
        FormSection &section = *addSection(QStringLiteral("Export"));
        // The first callback reads the path to show, the second stores the chosen one. They run
        // after the constructor has returned, so they capture the pointer by value; a reference to
        // the parameter would dangle.
        row = addFolderRow(section, [path] { return *path; }, [path](const QString &chosen) { *path = chosen; });
    }
    QWidget *row = nullptr;
};

} // namespace

TEST_F(PreferencesViewTest, TheSidebarListsTheTenPagesAndOpensOnGeneral)
{
    auto view = make();
    ASSERT_EQ(view->sidebarRows().size(), 10u);
    QStringList titles;
    for (SettingsSidebarRow *candidate : view->sidebarRows())
        titles.append(candidate->text());
    EXPECT_EQ(titles, QStringList({"General", "Display", "CT & MR", "PET & SPECT", "3D Projection",
                                   "Workstation & Mouse", "Database & Storage", "Import, Export & Anonymization",
                                   "Quantification & Annotations", "Presets Manager"}));
    EXPECT_EQ(view->findChild<QWidget *>(QStringLiteral("settingsSidebar"))->width(), 242);
    ASSERT_NE(view->page(), nullptr);
    EXPECT_EQ(view->page()->page(), SettingsPage::general);
    EXPECT_NE(qobject_cast<GeneralPageView *>(view->page()), nullptr);
    EXPECT_TRUE(row(*view, SettingsPage::general)->isSelected());
    EXPECT_EQ(view->minimumSize(), QSize(850, 530));
}

TEST_F(PreferencesViewTest, AStoredTitleInAnotherCaseOpensGeneral)
{
    // Has to be stored before the window is made, because the opening page is picked from it.
    // Titles are compared with case, so this one matches no page and General is the fallback.
    settings.store.defaults.setString(QString::fromLatin1(selectedSettingsPageKey), QStringLiteral("ct & mr"));
    auto view = make();
    EXPECT_EQ(view->page()->page(), SettingsPage::general);
    EXPECT_EQ(settings.store.defaults.string(QString::fromLatin1(selectedSettingsPageKey)), QStringLiteral("ct & mr"))
        << "reading stores nothing";
}

TEST_F(PreferencesViewTest, AChosenPageIsBuiltAtTheTopAndANewWindowOpensOnIt)
{
    {
        auto view = make();
        auto *page = view->page();
        // Makes the page taller than the 670 pixel window. Without it the scroll bar could lack
        // the range for 400, and the check for a return to 0 would prove nothing.
        page->setMinimumHeight(3000);
        view->scrollArea()->verticalScrollBar()->setValue(400);
        QTest::mouseClick(row(*view, SettingsPage::ctMR), Qt::LeftButton);
        EXPECT_EQ(view->page()->page(), SettingsPage::ctMR);
        EXPECT_EQ(view->scrollArea()->verticalScrollBar()->value(), 0);
        EXPECT_TRUE(row(*view, SettingsPage::ctMR)->isSelected());
        EXPECT_FALSE(row(*view, SettingsPage::general)->isSelected());
    }
    // Read after the first window is destroyed: the choice is kept as the page's title, and the
    // second window finds its page by that text.
    EXPECT_EQ(settings.store.defaults.string(QString::fromLatin1(selectedSettingsPageKey)), QStringLiteral("CT & MR"));
    auto reopened = make();
    EXPECT_EQ(reopened->page()->page(), SettingsPage::ctMR);
}

TEST_F(PreferencesViewTest, APageFollowsChangesWithoutBeingRebuilt)
{
    auto view = make();
    SettingsPageView *page = view->page();
    auto *theme = controlNamed<QComboBox>(*view, QStringLiteral("Theme"));
    ASSERT_NE(theme, nullptr);
    EXPECT_EQ(theme->currentText(), QStringLiteral("Dark Mode"));
    settings.store.change([](StationConfiguration &record) { record.theme = QStringLiteral("Light Mode"); });
    // The same pointer means that the page was updated in place, which also keeps the theme picker
    // found earlier valid.
    EXPECT_EQ(view->page(), page);
    EXPECT_EQ(theme->currentText(), QStringLiteral("Light Mode"));
    // A theme written by another version selects nothing.
    settings.store.change([](StationConfiguration &record) { record.theme = QStringLiteral("Sepia"); });
    EXPECT_EQ(theme->currentIndex(), -1);
}

TEST_F(PreferencesViewTest, TheSelectedRowIsDrawnInTheAccentAndReadAsSelected)
{
    auto view = make();
    // Two accents, so that the second pass shows the rows being repainted in a new colour and not
    // just drawn once in the first.
    for (const WorkstationAccent accent : {WorkstationAccent::green, WorkstationAccent::pink}) {
        settings.store.change([accent](StationConfiguration &record) { record.accent = accent; });
        const QColor colour = toColor(accentColor(settings.store.preferences.configuration()));
        EXPECT_EQ(view->palette().color(QPalette::Highlight), colour);
        for (SettingsSidebarRow *candidate : view->sidebarRows()) {
            const QImage image = widgettest::grab(*candidate, 0);
            // The tolerance of 40 lets slightly blended pixels count as accent. That makes the
            // demand of exactly zero on the unselected rows stricter, while the selected row needs
            // more than 20.
            const int accentPixels = widgettest::countPixels(image, image.rect(),
                                                             [&](QColor c) { return near(c, colour, 40); });
            if (candidate->isSelected())
                EXPECT_GT(accentPixels, 20) << candidate->text().toStdString();
            else
                EXPECT_EQ(accentPixels, 0) << candidate->text().toStdString();
            QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(candidate);
            ASSERT_NE(accessible, nullptr);
            EXPECT_EQ(accessible->state().selected, candidate->isSelected());
            EXPECT_EQ(accessible->text(QAccessible::Name), candidate->text());
        }
    }
}

TEST_F(PreferencesViewTest, TheAlertShowsTheMessageAndDismissingClearsIt)
{
    auto view = make();
    view->form().setMessage(QStringLiteral("Index rebuilt."));
    QMessageBox *alert = view->alert();
    ASSERT_NE(alert, nullptr);
    // Becoming visible may take some turns of the event loop, so the test spins it for up to five
    // seconds instead of checking once.
    ASSERT_TRUE(testloop::spinUntil([&] { return alert->isVisible(); }, 5000));
    EXPECT_EQ(alert->windowTitle(), QStringLiteral("Settings"));
    EXPECT_EQ(alert->text(), QStringLiteral("Index rebuilt."));
    // Plain text keeps a message that contains markup characters from being rendered as rich text.
    EXPECT_EQ(alert->textFormat(), Qt::PlainText);
    ASSERT_EQ(alert->buttons().size(), 1);
    // A button's text can carry an ampersand that marks its shortcut key, so it is removed before
    // comparing.
    EXPECT_EQ(alert->buttons().front()->text().remove(u'&'), QStringLiteral("OK"));

    QTest::mouseClick(alert->buttons().front(), Qt::LeftButton);
    EXPECT_TRUE(testloop::spinUntil([&] { return view->alert() == nullptr; }, 5000));
    // Dismissing has to clear the message in the form as well; otherwise setting the same text
    // below would be no change and might show nothing.
    EXPECT_TRUE(view->form().message().isEmpty());

    // The same result again shows again.
    view->form().setMessage(QStringLiteral("Index rebuilt."));
    ASSERT_NE(view->alert(), nullptr);
    EXPECT_TRUE(testloop::spinUntil([&] { return view->alert()->isVisible(); }, 5000));
}

TEST_F(PreferencesViewTest, AFolderRowShowsLastUsedUntilAFolderIsChosen)
{
    auto view = make();
    QString path;
    FolderPage page({view->form(), servicesOf(settings)}, &path);
    page.resize(600, 200);
    page.show();
    // This page stands alone and is not the view's current page, so the test refreshes it by hand.
    page.refresh();
    auto *shown = page.row->findChild<ElidedPathLabel *>();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->text(), QStringLiteral("Last used folder"));
    EXPECT_EQ(shown->textFormat(), Qt::PlainText);
    EXPECT_TRUE(shown->textInteractionFlags() & Qt::TextSelectableByMouse);

    auto *choose = page.row->findChild<QPushButton *>();
    ASSERT_NE(choose, nullptr);
    EXPECT_EQ(choose->text(), QStringLiteral("Choose Folder\u2026"));
    // Cancelling changes nothing.
    QTest::mouseClick(choose, Qt::LeftButton);
    // No answer has been set for the folder dialog yet, so the first click plays a cancelled
    // choice. It still counts as a request, hence two of them below.
    EXPECT_TRUE(path.isEmpty());
    settings.folders->answer = QStringLiteral("/data/exports");
    QTest::mouseClick(choose, Qt::LeftButton);
    ASSERT_EQ(settings.folders->requests.size(), 2u);
    EXPECT_FALSE(settings.folders->requests.back().filesToo) << "folders only";
    EXPECT_EQ(path, QStringLiteral("/data/exports"));
    // The path is a plain string that announces no change, so the row shows a new value after a
    // refresh.
    page.refresh();
    EXPECT_EQ(shown->path(), QStringLiteral("/data/exports"));

    // A long path in the row as the user sees it: two lines, cut in the middle.
    path = QStringLiteral("/srv/studies/Nuclear Medicine/2024/Whole body PET-CT/"
                          "Patient 00412 follow-up after therapy/Series 5 - AC/images/exports/key images");
    page.refresh();
    const QImage grab = widgettest::grab(page);
    widgettest::keepArtifact(grab, QStringLiteral("settings-folder-row.png"));
    EXPECT_EQ(shown->text().count(u'\n'), 1);
    EXPECT_TRUE(shown->text().contains(QChar(0x2026)));
    EXPECT_LE(shown->geometry().right(), choose->geometry().left()) << "the path stops before the button";
}

TEST(ElidedPathLabel, ALongPathIsCutInTheMiddleOnTwoLines)
{
    // There is no fixture here, and the application font and its metrics need a running
    // application.
    widgettest::ensureApplication();
    const QFontMetricsF metrics(QApplication::font());
    const QString path = QStringLiteral("/srv/studies/Nuclear Medicine/2024/Whole body PET-CT/"
                                        "Patient 00412 follow-up after therapy/Series 5 - AC/images");
    const qreal width = 180;
    const QString shown = ElidedPathLabel::twoLines(path, metrics, width);
    const QStringList lines = shown.split(u'\n');
    ASSERT_EQ(lines.size(), 2);
    for (const QString &line : lines)
        EXPECT_LE(metrics.horizontalAdvance(line), width) << line.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026)));
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("/srv/")));
    // What follows the ellipsis must be an exact tail of the path. If the second line has no
    // ellipsis, indexOf gives -1, the start becomes 0 and the whole line is compared.
    EXPECT_TRUE(path.endsWith(lines[1].mid(lines[1].indexOf(QChar(0x2026)) + 1)));

    // A path that fits comes back unchanged, with neither a line break nor an ellipsis.
    EXPECT_EQ(ElidedPathLabel::twoLines(QStringLiteral("/data"), metrics, width), QStringLiteral("/data"));
}
