/*
 * Checks the parts of a topic page that need no widgets: where the export figure's box and lines
 * fall, when that figure is shown, and how the chapter line reads. The rule for showing it is
 * tested on the decoded chapters directly and on what GuideBrowser returns after a search, so a
 * chapter has to keep its number when others are filtered out.
 */
#include "guide/TopicPage.h"

#include "guide/GuideBrowser.h"
#include "guide/GuideFixture.h"
#include "preferences/StationConfiguration.h"

#include <gtest/gtest.h>

using namespace guidetest;

TEST(ExportFigure, TheBoxAndItsSevenLinesAtTheDrawingSize)
{
    const ExportFigureGeometry geometry = ExportFigureGeometry::forSize(QSizeF(140, 84));
    EXPECT_EQ(geometry.box, QRectF(QPointF(18, 12), QPointF(122, 72)));
    // The lines split the 60 high box into eight equal gaps of 7.5: 12 + 7.5 = 19.5 for the first,
    // 72 - 7.5 = 64.5 for the last.
    const std::array<double, 7> expected{19.5, 27, 34.5, 42, 49.5, 57, 64.5};
    for (std::size_t index = 0; index < expected.size(); ++index)
        EXPECT_DOUBLE_EQ(geometry.lineYs[index], expected[index]) << index;
    EXPECT_DOUBLE_EQ(geometry.lineYs[ExportFigureGeometry::accentLine], 34.5);
}

TEST(ExportFigure, ShowsOnTheFirstTopicOfTheSeventhChapterOnly)
{
    const std::vector<ManualChapter> chapters = decoded(workstationManual());
    // Chapter numbers start at 1 while the vector starts at 0, so index 6 goes with number 7.
    const ManualChapter &exportChapter = chapters[6];
    EXPECT_TRUE(showsExportFigure(7, exportChapter, exportChapter.topics[0]));
    EXPECT_FALSE(showsExportFigure(7, exportChapter, exportChapter.topics[1]));
    EXPECT_FALSE(showsExportFigure(6, chapters[5], chapters[5].topics[0]));
    EXPECT_FALSE(showsExportFigure(1, chapters[0], chapters[0].topics[0]));
}

TEST(ExportFigure, ASearchThatHidesEarlierChaptersKeepsIt)
{
    GuideBrowser browser(decoded(workstationManual()));
    const StationConfiguration configuration;
    browser.setSearch(QStringLiteral("export range"));
    const GuideScreen screen = browser.screen(configuration);
    // Fatal on failure, because the next line dereferences currentResult().
    ASSERT_EQ(screen.results.size(), 1u);
    const ChapterResult &result = *screen.currentResult();
    EXPECT_EQ(result.number, 7);
    EXPECT_TRUE(showsExportFigure(result.number, result.chapter, *screen.currentTopicValue()));

    // A search that leaves only the second topic: the chapter's first topic is
    // still the one of the whole chapter, so the figure stays off.
    browser.setSearch(QStringLiteral("movie"));
    const GuideScreen movies = browser.screen(configuration);
    EXPECT_FALSE(showsExportFigure(movies.currentResult()->number, movies.currentResult()->chapter,
                                   *movies.currentTopicValue()));
}

TEST(TopicPage, ChapterLineNamesTheNumberAndTitle)
{
    const ManualChapter chapter{QStringLiteral("Export"), QStringLiteral("tool-save"), {}};
    EXPECT_EQ(chapterLine(7, chapter), QStringLiteral("Chapter 7 \u00B7 Export"));
}
