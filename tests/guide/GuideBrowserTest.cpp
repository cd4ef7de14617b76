/*
 * Tests the state behind the guide window: the search, the selected topic and the open chapters. A
 * GuideBrowser keeps these three, and screen() derives from them and from a configuration what is
 * shown at that moment, as a value that later clicks do not update. The tests therefore change the
 * browser and then ask for a new screen. Most rules concern the difference between what is stored
 * and what is shown, since a search may show another topic or open a chapter without changing what
 * was stored.
 */
#include "guide/GuideBrowser.h"

#include "guide/GuideFixture.h"
#include "preferences/StationConfiguration.h"

#include <gtest/gtest.h>

namespace {

using namespace guidetest;

// Shared by the tests that do not depend on settings; screen() needs a configuration because the
// mouse map is part of the searched text.
const StationConfiguration defaults;

GuideBrowser fixtureBrowser()
{
    return GuideBrowser(decoded(workstationManual()));
}

// Collects the chapter numbers in the order of the results, so that one comparison checks both
// which chapters are shown and where they stand.
std::vector<int> numbers(const GuideScreen &screen)
{
    std::vector<int> found;
    for (const ChapterResult &result : screen.results)
        found.push_back(result.number);
    return found;
}

std::vector<QString> topicTitles(const GuideScreen &screen)
{
    std::vector<QString> titles;
    for (const ChapterResult &result : screen.results)
        for (const ManualTopic &topic : result.topics)
            titles.push_back(topic.title);
    return titles;
}

// Gives the title of the topic on show, which can differ from browser.selected() during a search.
// The marker text stands for no topic, so a failure prints it where a null pointer would crash the
// test.
QString current(const GuideBrowser &browser)
{
    const GuideScreen screen = browser.screen(defaults);
    const ManualTopic *topic = screen.currentTopicValue();
    return topic ? topic->title : QStringLiteral("<none>");
}

// The returned reference points into the given screen. Passing a temporary screen works only while
// the result is used within the same full expression, as in the toggleChapter calls below. A
// missing title throws, which fails the test at once.
const ChapterResult &resultNamed(const GuideScreen &screen, const char *title)
{
    for (const ChapterResult &result : screen.results)
        if (result.chapter.title == QString::fromUtf8(title))
            return result;
    throw std::runtime_error(std::string("no result ") + title);
}

} // namespace

TEST(GuideResults, ChaptersKeepTheirPlaceInTheDocument)
{
    GuideBrowser browser = fixtureBrowser();
    // Numbers count from 1 over the whole document. The fourth chapter has no topics, so 4 is
    // missing here and the later chapters are not renumbered. The topics add up as 2 + 3 + 2 + 1 +
    // 1 + 2 = 11.
    const GuideScreen all = browser.screen(defaults);
    // The chapter without topics is left out even without a search.
    EXPECT_EQ(numbers(all), (std::vector<int>{1, 2, 3, 5, 6, 7}));
    EXPECT_EQ(all.topicCount(), 11u);

    browser.setSearch(QStringLiteral("overlay"));
    EXPECT_EQ(numbers(browser.screen(defaults)), std::vector<int>{3});

    browser.setSearch(QStringLiteral("statistics"));
    const GuideScreen filtered = browser.screen(defaults);
    EXPECT_EQ(numbers(filtered), std::vector<int>{5});
    EXPECT_EQ(filtered.topicCount(), 1u);
    // The result holds the whole chapter beside the matching topics.
    EXPECT_EQ(filtered.results[0].chapter.title, QStringLiteral("Measurements"));
}

TEST(GuideResults, EveryWordMustMatchSomewhereInTheChapterTitleOrTheTopic)
{
    struct Case {
        const char *search;
        std::vector<QString> topics;
    };
    // The words of a query may be found in different places. For "export range", "export" comes
    // from the chapter title and "range" from each topic, so Movies matches although its own text
    // lacks "export". For "blend mr" one word is found and the other is not, which gives nothing.
    const Case cases[] = {
        {"  \n", {}}, // the empty query: everything, checked below
        {"resume", {QStringLiteral("Résumé of regions")}},
        {"sag", {QStringLiteral("Sagittal planes")}},
        // Only in the actions.
        {"magnify", {QStringLiteral("Zoom and pan")}},
        // Only in the chapter title: every topic of the chapter.
        {"pet/ct", {QStringLiteral("Fusion overlay"), QStringLiteral("Data panel")}},
        {"blend ct", {QStringLiteral("Fusion overlay")}},
        {"blend mr", {}},
        {"zzzz", {}},
        // The mouse map's labels and values are searched.
        {"wheel radiology", {QStringLiteral("Mouse buttons")}},
        // The export chapter's title joins every one of its topics.
        {"export range", {QStringLiteral("The export range"), QStringLiteral("Movies")}},
    };
    for (const Case &entry : cases) {
        GuideBrowser browser = fixtureBrowser();
        browser.setSearch(QString::fromUtf8(entry.search));
        const GuideScreen screen = browser.screen(defaults);
        // The blank search has an empty topic list in the table, yet it shows everything, so it is
        // checked by count and not against the table.
        if (screen.query.isEmpty())
            EXPECT_EQ(screen.topicCount(), 11u);
        else
            EXPECT_EQ(topicTitles(screen), entry.topics) << entry.search;
    }
}

TEST(GuideResults, TheMouseMapIsSearchedWithTheCurrentSettings)
{
    GuideBrowser browser = fixtureBrowser();
    browser.setSearch(QStringLiteral("zoom"));
    EXPECT_EQ(topicTitles(browser.screen(defaults)), std::vector<QString>{QStringLiteral("Zoom and pan")});
    // The search stays the same and only the configuration changes. With "Zoom" on side button 4
    // the word appears in the mouse map, which brings in the mouse topic, so results must not be
    // kept from one configuration to the next.
    StationConfiguration zoomOnButton4;
    zoomOnButton4.button4 = QStringLiteral("Zoom");
    EXPECT_EQ(topicTitles(browser.screen(zoomOnButton4)),
              (std::vector<QString>{QStringLiteral("Zoom and pan"), QStringLiteral("Mouse buttons")}));
}

TEST(GuideSelection, StartsOnTheFirstTopicWithEveryChapterOpen)
{
    const GuideBrowser browser = fixtureBrowser();
    EXPECT_EQ(browser.selected(), QStringLiteral("Opening the launcher"));
    // Seven and not six: the chapter without topics counts as open too, although the results leave
    // it out.
    EXPECT_EQ(browser.expanded().size(), 7u);
    const GuideScreen screen = browser.screen(defaults);
    EXPECT_EQ(screen.topicArea, GuideTopicArea::article);
    EXPECT_TRUE(screen.isCurrentRow(QStringLiteral("Getting Started"), QStringLiteral("Opening the launcher")));
    EXPECT_FALSE(screen.isCurrentRow(QStringLiteral("Getting Started"), QStringLiteral("Keyboard basics")));
}

TEST(GuideSelection, AFilteredOutSelectionShowsTheFirstMatchUntilTheSearchIsCleared)
{
    GuideBrowser browser = fixtureBrowser();
    // The stored selection is in a chapter that the search below filters out, so the shown topic
    // has to come from the first match.
    browser.selectTopic(QStringLiteral("PET/CT Fusion"), QStringLiteral("Data panel"));
    EXPECT_EQ(current(browser), QStringLiteral("Data panel"));

    browser.setSearch(QStringLiteral("region"));
    EXPECT_EQ(current(browser), QStringLiteral("Résumé of regions"));
    // The search changes what is shown but not what is stored. Were the shown topic written back,
    // clearing the search could not return to "Data panel".
    EXPECT_EQ(browser.selected(), QStringLiteral("Data panel"));

    browser.clearSearch();
    EXPECT_EQ(browser.search(), QString());
    EXPECT_EQ(current(browser), QStringLiteral("Data panel"));
}

TEST(GuideSelection, AHeaderClickWithoutSearchCollapsesAndKeepsTheSelection)
{
    GuideBrowser browser = fixtureBrowser();
    // The third topic of the chapter is chosen so that keeping the selection can be told apart
    // from jumping to the first topic, which is what the second click does.
    browser.selectTopic(QStringLiteral("Viewing and Navigation"), QStringLiteral("Sagittal planes"));
    const GuideScreen screen = browser.screen(defaults);
    browser.toggleChapter(resultNamed(screen, "Viewing and Navigation"));
    EXPECT_FALSE(browser.showsExpanded(QStringLiteral("Viewing and Navigation")));
    EXPECT_EQ(browser.selected(), QStringLiteral("Sagittal planes"));
    EXPECT_EQ(current(browser), QStringLiteral("Sagittal planes"));

    // A second click opens it again and selects its first topic.
    browser.toggleChapter(resultNamed(browser.screen(defaults), "Viewing and Navigation"));
    EXPECT_TRUE(browser.showsExpanded(QStringLiteral("Viewing and Navigation")));
    EXPECT_EQ(browser.selected(), QStringLiteral("Zoom and pan"));
}

TEST(GuideSelection, AHeaderClickDuringASearchNeverCollapsesAndSelectsTheFirstMatch)
{
    GuideBrowser browser = fixtureBrowser();
    browser.setSearch(QStringLiteral("movie"));
    const GuideScreen screen = browser.screen(defaults);
    ASSERT_EQ(screen.results.size(), 1u);
    // This result holds only the matching topic, so the click selects "Movies" and not the first
    // topic of the whole chapter, "The export range".
    browser.toggleChapter(screen.results[0]);
    EXPECT_TRUE(browser.showsExpanded(QStringLiteral("Export")));
    EXPECT_EQ(browser.selected(), QStringLiteral("Movies"));
    // During a search a second click on the same header must not close the chapter, unlike without
    // one.
    browser.toggleChapter(browser.screen(defaults).results[0]);
    EXPECT_TRUE(browser.showsExpanded(QStringLiteral("Export")));
    browser.clearSearch();
    EXPECT_TRUE(browser.showsExpanded(QStringLiteral("Export")));
}

TEST(GuideSelection, ACollapsedChapterOpensDuringASearchAndClosesAfterUnlessClicked)
{
    GuideBrowser browser = fixtureBrowser();
    const GuideScreen all = browser.screen(defaults);
    // One screen serves for all three clicks because each names a different chapter, and what a
    // click does is decided by the browser's present state.
    browser.toggleChapter(resultNamed(all, "Viewing and Navigation"));
    browser.toggleChapter(resultNamed(all, "Export"));
    browser.toggleChapter(resultNamed(all, "Reports"));
    EXPECT_FALSE(browser.showsExpanded(QStringLiteral("Viewing and Navigation")));

    // The letter occurs in the text of all three collapsed chapters, so each of them has matches
    // and is shown open without any click.
    browser.setSearch(QStringLiteral("a"));
    EXPECT_TRUE(browser.showsExpanded(QStringLiteral("Viewing and Navigation")));
    EXPECT_TRUE(browser.showsExpanded(QStringLiteral("Export")));
    EXPECT_TRUE(browser.showsExpanded(QStringLiteral("Reports")));
    // During the search: a topic of Export and the header of Reports are clicked.
    browser.selectTopic(QStringLiteral("Export"), QStringLiteral("Movies"));
    browser.toggleChapter(resultNamed(browser.screen(defaults), "Reports"));

    // Clearing the search drops the openings it caused by itself. Export stays open through the
    // click on its topic and Reports through the click on its header; the untouched chapter goes
    // back to closed.
    browser.clearSearch();
    EXPECT_FALSE(browser.showsExpanded(QStringLiteral("Viewing and Navigation")));
    EXPECT_TRUE(browser.showsExpanded(QStringLiteral("Export")));
    EXPECT_TRUE(browser.showsExpanded(QStringLiteral("Reports")));
}

TEST(GuideSelection, ADuplicateTitleShowsTheTopicOfTheEarlierChapter)
{
    GuideBrowser browser(decoded(QJsonArray{
        chapter("First", "tool-fit", {topic("Start", "a"), topic("Overview", "first overview")}),
        chapter("Second", "tool-zoom", {topic("Overview", "second overview")}),
    }));
    // The selection is kept as a topic title without its chapter, as selected() shows. Choosing
    // "Overview" in the second chapter therefore finds the one in the first, and only that row is
    // marked as current.
    browser.selectTopic(QStringLiteral("Second"), QStringLiteral("Overview"));
    const GuideScreen screen = browser.screen(defaults);
    EXPECT_EQ(screen.currentResult()->chapter.title, QStringLiteral("First"));
    EXPECT_EQ(screen.currentTopicValue()->intro, QStringLiteral("first overview"));
    EXPECT_TRUE(screen.isCurrentRow(QStringLiteral("First"), QStringLiteral("Overview")));
    EXPECT_FALSE(screen.isCurrentRow(QStringLiteral("Second"), QStringLiteral("Overview")));
}

TEST(GuideSelection, EmptyStatesFollowTheDocumentAndTheSearch)
{
    // No chapters at all means the guide is unavailable, and a search does not turn that into a
    // search without matches.
    GuideBrowser empty({});
    EXPECT_FALSE(empty.selected());
    EXPECT_EQ(empty.screen(defaults).topicArea, GuideTopicArea::unavailable);
    empty.setSearch(QStringLiteral("zoom"));
    EXPECT_EQ(empty.screen(defaults).topicArea, GuideTopicArea::unavailable);
    EXPECT_EQ(empty.screen(defaults).topicCount(), 0u);

    // A document whose only chapter is empty does count as loaded: there is nothing to select, but
    // the state is noMatches and not unavailable.
    GuideBrowser noTopics(decoded(QJsonArray{chapter("Reserved", "tool-pan", {})}));
    EXPECT_FALSE(noTopics.selected());
    EXPECT_EQ(noTopics.screen(defaults).topicArea, GuideTopicArea::noMatches);

    GuideBrowser browser = fixtureBrowser();
    browser.setSearch(QStringLiteral("zzzz"));
    const GuideScreen none = browser.screen(defaults);
    EXPECT_EQ(none.topicArea, GuideTopicArea::noMatches);
    EXPECT_TRUE(none.results.empty());
    // Without results the pointer is null, so callers have to test it before use.
    EXPECT_EQ(none.currentResult(), nullptr);
}

TEST(GuideSelection, OnlyCtrlFAloneFocusesTheSearch)
{
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        bool focuses;
    };
    // The modifiers are compared as a whole: Ctrl with Shift or Alt added is refused just as F
    // without Ctrl is.
    const Case cases[] = {
        {Qt::Key_F, Qt::ControlModifier, true},
        {Qt::Key_F, Qt::NoModifier, false},
        {Qt::Key_F, Qt::ShiftModifier | Qt::ControlModifier, false},
        {Qt::Key_F, Qt::AltModifier | Qt::ControlModifier, false},
        {Qt::Key_F, Qt::MetaModifier, false},
        {Qt::Key_G, Qt::ControlModifier, false},
    };
    for (const Case &entry : cases)
        EXPECT_EQ(GuideBrowser::isFocusSearchKey(entry.key, entry.modifiers), entry.focuses)
            << entry.key << " " << entry.modifiers.toInt();
}
