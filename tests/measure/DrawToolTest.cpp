/*
 * Checks the tool enumeration against what the rest of the measuring code relies on: titles that
 * convert to a tool and back, and a table of class flags and label prefixes. The titles double as
 * the stored form of a mark's tool, so a changed title would make stored marks unreadable. The
 * table and the list checks then fix which tools count as regions, lines or closed outlines.
 */
#include "measure/DrawTool.h"

#include <gtest/gtest.h>

#include <algorithm>

TEST(DrawTool, TitlesAreTheStoredFormAndMatchExactly)
{
    EXPECT_EQ(fromRawValue<DrawTool>(u"Sphere"), DrawTool::voi);
    EXPECT_EQ(fromRawValue<DrawTool>(u"Circle"), DrawTool::roi);
    EXPECT_EQ(fromRawValue<DrawTool>(u"Length"), DrawTool::measure);
    EXPECT_EQ(fromRawValue<DrawTool>(u"Window / Level"), DrawTool::window);
    // Near misses give no tool: the lookup neither folds case nor trims spaces, and a capitalised
    // enumerator name such as "Perpendicular" is not a title.
    for (const char *other : {"sphere", "Line", "Sphere ", "", "Perpendicular"})
        EXPECT_FALSE(fromRawValue<DrawTool>(QString::fromUtf8(other))) << other;

    // Every title reads back as its own tool, so stored marks keep their tool.
    const auto tools = allCases<DrawTool>();
    // A new tool changes this count. It is an ASSERT because front() and back() below need a list
    // that isn't empty.
    ASSERT_EQ(tools.size(), 18u);
    EXPECT_EQ(tools.front(), DrawTool::cursor);
    EXPECT_EQ(tools.back(), DrawTool::freehand);
    for (const DrawTool tool : tools)
        EXPECT_EQ(fromRawValue<DrawTool>(rawValue(tool)), tool) << rawValue(tool).toStdString();
}

TEST(DrawTool, ClassesAndLabelPrefixes)
{
    // The flags are independent: angle is a line tool with vertices, while square closes its
    // outline without using any.
    struct Case {
        DrawTool tool;
        bool region, line, vertices, closes;
        const char *prefix;
    };
    const Case cases[] = {
        {DrawTool::cursor, false, false, false, false, ""},
        {DrawTool::slices, false, false, false, false, ""},
        {DrawTool::annotate, false, false, false, false, "ANNOT"},
        {DrawTool::arrow, false, false, false, false, "ARROW"},
        {DrawTool::measure, false, true, false, false, "LENGTH"},
        {DrawTool::angle, false, true, true, false, "ANGLE"},
        {DrawTool::circleAngle, false, true, true, false, "CIRCLEANGLE"},
        {DrawTool::perpendicular, false, true, true, false, "PERP"},
        {DrawTool::openPolygon, true, false, true, false, "POLY"},
        {DrawTool::closedPolygon, true, false, true, true, "POLY"},
        {DrawTool::voi, true, false, false, false, "VOI"},
        {DrawTool::roi, true, false, false, false, "ROI"},
        {DrawTool::square, true, false, false, true, "ROI"},
        {DrawTool::freehand, true, false, false, true, "ROI"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(rawValue(c.tool).toStdString());
        EXPECT_EQ(isRegionTool(c.tool), c.region);
        EXPECT_EQ(isLineTool(c.tool), c.line);
        EXPECT_EQ(usesVertices(c.tool), c.vertices);
        EXPECT_EQ(closesOutline(c.tool), c.closes);
        EXPECT_EQ(labelPrefix(c.tool), QString::fromUtf8(c.prefix));
    }
    // The sphere comes last among the region tools, after the planar ones.
    EXPECT_EQ(regionTools.back(), DrawTool::voi);
    // This form of std::equal reads as many region tools as there are planar ones, so regionTools
    // must be at least that long.
    EXPECT_TRUE(std::equal(planarRegionTools.begin(), planarRegionTools.end(), regionTools.begin()));
}
