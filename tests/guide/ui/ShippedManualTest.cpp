// The manual the program ships: it loads, it holds the topics the guide's
// drawings and tables belong to, its icons exist, and a search for any title
// the program shows (a command, a menu item, a key of the workstation, a
// settings page, a launcher tile) finds the topic that explains it. A
// command, menu item or key added without a word in the manual fails here.

#include "app/StudyFileCommands.h"
#include "app/WorkCommand.h"
#include "app/WorkstationKeys.h"
#include "app/WorkstationMenuTree.h"
#include "app/ui/ViewerWindow.h"
#include "base/RawValue.h"
#include "catalog/StudyReport.h"
#include "guide/GuideQuery.h"
#include "guide/ManualChapter.h"
#include "guide/TopicPage.h"
#include "launcher/ExportRoad.h"
#include "launcher/ui/LauncherScreenFixture.h"
#include "launcher/ui/LauncherTile.h"
#include "database/StudyDatabase.h"
#include "pane/CTWindowLibrary.h"
#include "platform/UserDefaults.h"
#include "platform/ui/AssetImage.h"
#include "preferences/StationConfiguration.h"
#include "settings/SettingsPage.h"

#include <QAction>
#include <QColor>
#include <QMenu>
#include <QMenuBar>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The Export tile shows only with a folder panel; this one is never asked.
class UnusedDestinationPanel final : public ExportDestinationChooser
{
public:
    std::optional<ExportDestination> choose(const Request &) override { return std::nullopt; }
};

// The titles of the launcher's tiles as its window builds them, with every
// service that adds a tile present.
QStringList shippedLauncherTileTitles()
{
    LauncherServices services;
    services.showSettings = [] {};
    services.showUserGuide = [] {};
    services.exportChooser = std::make_shared<UnusedDestinationPanel>();
    services.reports.fillTemplate = [](QString, StudyRecord, QString, StationConfiguration, std::stop_token) {
        return StudyReport{};
    };
    launcherscreen::ShownLauncher shown({}, std::move(services));
    QStringList titles;
    for (const LauncherTile *tile : shown.launcher->findChildren<LauncherTile *>())
        titles << tile->text();
    return titles;
}

// An item's title as a person types it into the search: without the
// trailing ellipsis of an item that opens a dialog.
QString searchedTitle(QString title)
{
    if (title.endsWith(u'\u2026'))
        title.chop(1);
    return title.trimmed();
}

// The same for a menu's own item, whose text doubles a "&" that is no mnemonic.
QString searchedActionTitle(QString text)
{
    text.replace(QStringLiteral("&&"), QStringLiteral("\u0001"));
    text.remove(u'&');
    text.replace(u'\u0001', u'&');
    return searchedTitle(text);
}

// Every item of the workstation's five menus (with the built-in CT windows),
// the File menu's study commands, and the titles of the menus themselves.
void addMenuTree(const std::vector<MenuNode> &nodes, QStringList &titles)
{
    for (const MenuNode &node : nodes) {
        if (node.separator)
            continue;
        titles << searchedTitle(node.title);
        addMenuTree(node.ctWindows ? ctWindowMenuNodes({}) : node.children, titles);
    }
}

// The items of a window's own menu bar as it builds it: the application,
// File, Edit, View, Window and Help menus.
void addMenuBar(const QMenuBar &bar, QStringList &titles)
{
    std::vector<const QMenu *> menus;
    for (const QAction *action : bar.actions())
        if (action->menu())
            menus.push_back(action->menu());
    while (!menus.empty()) {
        const QMenu *menu = menus.back();
        menus.pop_back();
        titles << searchedActionTitle(menu->title());
        for (const QAction *action : menu->actions()) {
            if (action->isSeparator())
                continue;
            if (action->menu())
                menus.push_back(action->menu());
            else
                titles << searchedActionTitle(action->text());
        }
    }
}

QStringList shippedMenuBarTitles()
{
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("defaults.ini")));
    StudyDatabase database(folder.filePath(QStringLiteral("Studies.json")), defaults);
    CTWindowLibrary ctWindows(defaults, [] { return true; });
    ViewerWindow::Actions actions;
    actions.showUserGuide = [] {};
    actions.showSettings = [] {};
    ViewerWindow window(database, ctWindows, actions);
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    QStringList titles;
    addMenuBar(*window.menuBar(), titles);
    return titles;
}

// Whether one topic holds the whole title, as the user would type it into the
// guide's search: the topic's chapter title and everything the search reads.
bool manualExplains(const std::vector<ManualChapter> &manual, const QString &title)
{
    const GuideQuery phrase = GuideQuery::ofWords({title});
    const StationConfiguration configuration = StationConfiguration::defaults();
    for (const ManualChapter &chapter : manual)
        for (const ManualTopic &topic : chapter.topics)
            if (phrase.matches(chapter.title + QLatin1Char(' ') + topic.searchText(configuration)))
                return true;
    return false;
}

bool hasDrawnPixels(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).alpha() > 0)
                return true;
    return false;
}

} // namespace

TEST(ShippedManual, LoadsWithItsFigureTopicMouseMapIconsAndTheProgramsOwnTitles)
{
    widgettest::ensureApplication();
    const std::vector<ManualChapter> &manual = ManualChapter::builtIn();
    ASSERT_FALSE(manual.empty()) << "the shipped manual did not decode";

    // Chapter 7 is export, and its first topic explains what the figure
    // drawn there shows: the range box, its faces and interior, the target plane.
    ASSERT_GE(manual.size(), 7u);
    const ManualChapter &exportChapter = manual[6];
    EXPECT_TRUE(GuideQuery(QStringLiteral("export")).matches(exportChapter.title)) << exportChapter.title.toStdString();
    ASSERT_FALSE(exportChapter.topics.empty());
    const ManualTopic &rangeTopic = exportChapter.topics.front();
    EXPECT_TRUE(showsExportFigure(7, exportChapter, rangeTopic));
    const GuideQuery rangeWords = GuideQuery::ofWords(
        {QStringLiteral("slice range"), QStringLiteral("box"), QStringLiteral("face"), QStringLiteral("interior"),
         QStringLiteral("target plane")});
    EXPECT_TRUE(rangeWords.matches(rangeTopic.searchText(StationConfiguration::defaults()))) << rangeTopic.title.toStdString();

    // One topic carries the live mouse map, in the chapter on viewing and
    // navigation.
    std::vector<std::pair<QString, QString>> mouseTopics; // chapter, topic
    for (const ManualChapter &chapter : manual)
        for (const ManualTopic &topic : chapter.topics)
            if (topic.reference == QStringLiteral("mouse"))
                mouseTopics.emplace_back(chapter.title, topic.title);
    ASSERT_EQ(mouseTopics.size(), 1u);
    EXPECT_TRUE(GuideQuery(QStringLiteral("navigation")).matches(mouseTopics.front().first))
        << mouseTopics.front().first.toStdString();

    // Every chapter icon is one of the program's images, and draws.
    for (const ManualChapter &chapter : manual) {
        const QImage icon = AssetImage::image(chapter.icon, QSizeF(19, 19), Qt::black);
        EXPECT_FALSE(icon.isNull()) << chapter.icon.toStdString();
        EXPECT_TRUE(hasDrawnPixels(icon)) << chapter.icon.toStdString();
    }

    // Topics and chapters are known by their titles.
    QSet<QString> topicTitles;
    QSet<QString> chapterTitles;
    for (const ManualChapter &chapter : manual) {
        EXPECT_FALSE(chapterTitles.contains(chapter.title)) << chapter.title.toStdString();
        chapterTitles.insert(chapter.title);
        for (const ManualTopic &topic : chapter.topics) {
            EXPECT_FALSE(topicTitles.contains(topic.title)) << topic.title.toStdString();
            topicTitles.insert(topic.title);
        }
    }

    // A search for any title the program shows finds its topic.
    QStringList shown;
    for (const WorkCommand command : allCases<WorkCommand>())
        shown << rawValue(command);
    for (const ToolSection section : allCases<ToolSection>())
        shown << rawValue(section);
    shown << workstationMenuTitles();
    addMenuTree(workstationMenuTree(), shown);
    for (const StudyFileItem &item : studyFileItems())
        shown << searchedTitle(item.text);
    const QStringList bar = shippedMenuBarTitles();
    EXPECT_TRUE(bar.contains(QStringLiteral("Bring All to Front"))) << bar.join(u", ").toStdString();
    shown << bar;
    for (const WorkstationKeys::Key &key : WorkstationKeys::keys())
        shown << QString::fromUtf8(key.name);
    for (const SettingsPage page : allCases<SettingsPage>())
        shown << rawValue(page);
    const QStringList tiles = shippedLauncherTileTitles();
    EXPECT_TRUE(tiles.contains(QStringLiteral("Help"))) << tiles.join(u", ").toStdString();
    shown << tiles;
    for (const QString &title : shown)
        EXPECT_TRUE(manualExplains(manual, title)) << "no topic holds \"" << title.toStdString() << '"';
}
