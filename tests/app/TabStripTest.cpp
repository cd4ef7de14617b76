/*
 * Drives the viewer's tab strip with a fake workspace and checks which tabs appear, which one is
 * selected and what clicking or closing them asks of the workspace. A test sets the fake's flags,
 * takes tab values from a strip built on them, and passes those values with the fake's callbacks
 * to select or close. The callbacks write to the same flags, so the next strip built from them
 * shows the outcome. The last test runs a separate size calculation on ordinary, empty and NaN
 * input.
 */
#include "app/TabStrip.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <limits>

namespace {

QStringList titles(const TabStrip &strip)
{
    QStringList result;
    for (const ViewerTab &tab : strip.tabs())
        result << tab.title;
    return result;
}

// The workspace flags the actions change, with closeExport as the workspace
// defines it: export hidden, the oblique tab shown only when asked and present.
struct FakeLibrary {
    TabStrip::State state;
    QStringList calls;

    // The lambdas capture this, so the returned actions must not outlive this object and change
    // its flags, not those of a copy.
    TabActions actions()
    {
        return {
            [this](bool returning) {
                calls << QStringLiteral("closeExport %1").arg(returning);
                state.showingExport = false;
                state.showingObliqueTab = returning && state.hasObliqueTab;
            },
            [this](bool showing) { state.showingExport = showing; },
            [this] {
                calls << QStringLiteral("removeExportTab");
                state.hasExportTab = false;
            },
            [this] {
                calls << QStringLiteral("closeObliqueSession");
                state.hasObliqueTab = false;
                state.showingObliqueTab = false;
            },
        };
    }
    // Builds a new strip on each call, so the answer follows the flags as they stand now. A
    // default tab comes back when none is selected.
    ViewerTab selected() const
    {
        const TabStrip strip(state);
        for (const ViewerTab &tab : strip.tabs())
            if (strip.isSelected(tab))
                return tab;
        return {};
    }
};

} // namespace

TEST(TabStripTest, TabsFollowTheOpenTabsAndOnlyTheExtraOnesClose)
{
    EXPECT_FALSE(TabStrip({}).isShown());
    EXPECT_EQ(titles(TabStrip({})), QStringList{QStringLiteral("Main Layout")});

    const TabStrip both({true, true, false, false});
    EXPECT_TRUE(both.isShown());
    EXPECT_EQ(titles(both), (QStringList{QStringLiteral("Main Layout"), QStringLiteral("3D MPR"), QStringLiteral("Export")}));
    const std::vector<ViewerTab> tabs = both.tabs();
    EXPECT_FALSE(tabs[0].closable());
    EXPECT_TRUE(tabs[1].closable());
    EXPECT_TRUE(tabs[2].closable());
    EXPECT_TRUE(TabStrip({false, true, false, false}).isShown());
}

TEST(TabStripTest, ClicksMoveTheSelectionBetweenTheThreeTabs)
{
    FakeLibrary library;
    library.state = {true, true, true, true}; // export shown over the oblique tab
    const std::vector<ViewerTab> tabs = TabStrip(library.state).tabs();
    EXPECT_EQ(library.selected().title, QStringLiteral("Export"));

    TabStrip::select(tabs[0], library.actions());
    EXPECT_EQ(library.selected().title, QStringLiteral("Main Layout"));
    EXPECT_FALSE(library.state.showingObliqueTab);

    TabStrip::select(tabs[1], library.actions());
    EXPECT_EQ(library.selected().title, QStringLiteral("3D MPR"));

    // "Export" leaves the oblique tab before showing the export.
    TabStrip::select(tabs[2], library.actions());
    // With returning true the fake would have switched the oblique tab on again, since it is still
    // present.
    EXPECT_FALSE(library.state.showingObliqueTab);
    EXPECT_EQ(library.selected().title, QStringLiteral("Export"));
    EXPECT_EQ(library.calls.last(), QStringLiteral("closeExport 0"));
}

TEST(TabStripTest, ClosingTheExportTabReturnsToWhatShowsBeneathIt)
{
    FakeLibrary library;
    library.state = {true, true, true, true};
    const std::vector<ViewerTab> tabs = TabStrip(library.state).tabs();
    // The fake's removeExportTab leaves showingExport alone, so close has to clear that through
    // the other callback. The oblique flag stays true throughout, which is why 3D MPR comes
    // forward.
    TabStrip::close(tabs[2], library.actions());
    EXPECT_FALSE(library.state.hasExportTab);
    EXPECT_FALSE(library.state.showingExport);
    EXPECT_EQ(library.selected().title, QStringLiteral("3D MPR"));

    TabStrip::close(tabs[1], library.actions());
    EXPECT_FALSE(library.state.hasObliqueTab);
    EXPECT_EQ(library.selected().title, QStringLiteral("Main Layout"));
    EXPECT_FALSE(TabStrip(library.state).isShown());

    // The main tab is not closable, so this adds no call to the two already recorded.
    TabStrip::close(tabs[0], library.actions());
    EXPECT_EQ(library.calls, (QStringList{QStringLiteral("removeExportTab"), QStringLiteral("closeObliqueSession")}));
}

TEST(TabStripTest, ChromeMetricsClearTheButtonsAndFillTheBand)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::vector<double> ends;
        double band;
        TabChromeMetrics expected;
    };
    // The last end plus 13 gives 93 for 80, while 60 + 13 = 73 falls below the minimum of 86.
    // Bands of 28, -4 and NaN end at 38, and 52 stays.
    const Case cases[] = {
        {{20, 40, 60}, 28, {86, 38}},
        {{20, 50, 80}, 28, {93, 38}},
        {{}, 52, {86, 52}},
        {{}, -4, {86, 38}},
        {{nan}, nan, {86, 38}},
    };
    for (const Case &c : cases) {
        const TabChromeMetrics metrics = tabChromeMetrics(c.ends, c.band);
        EXPECT_EQ(metrics, c.expected) << metrics.leading << " x " << metrics.height;
    }
}
