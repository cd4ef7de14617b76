/*
 * Pins down the fixed tables behind the viewer's commands: title, help text, icon name, drawing
 * tool, tool choices and the section a command is listed in. Titles double as identifiers, because
 * fromRawValue turns text back into a command, so they are tested for uniqueness and exact
 * matching. Several tests loop over allCases, so adding a command means updating the count of 30
 * as well as the section lists. The section tests at the end also cover the separate id used for
 * storage.
 */
#include "app/WorkCommand.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

TEST(WorkCommand, ThirtyCommandsInDeclarationOrder)
{
    // Checking the first, the fourteenth (index 13) and the last entry catches most shifts in the
    // order without repeating the whole list.
    const auto all = allCases<WorkCommand>();
    ASSERT_EQ(all.size(), 30u);
    EXPECT_EQ(all.front(), WorkCommand::layout);
    EXPECT_EQ(all[13], WorkCommand::reset);
    EXPECT_EQ(all.back(), WorkCommand::restoreWorkspace);
    // A set drops duplicates, so two commands with the same title would leave 29 entries.
    std::set<QString> titles;
    for (const WorkCommand command : all)
        titles.insert(rawValue(command));
    EXPECT_EQ(titles.size(), 30u) << "titles identify commands, so no two may be equal";
}

TEST(WorkCommand, OnlyExactTitlesNameACommand)
{
    // Titles and enumerators can cross over: "Sync" is the title of link, while sync is called
    // "Synchronize", so "Link" names nothing. Matching respects case and does not trim, as
    // "layout" and " Layout" show.
    const std::vector<std::pair<QString, std::optional<WorkCommand>>> cases{
        {"Sync", WorkCommand::link},
        {"Synchronize", WorkCommand::sync},
        {"Link", std::nullopt},
        {"layout", std::nullopt},
        {"Layout", WorkCommand::layout},
        {" Layout", std::nullopt},
        {"Slab Thickness", WorkCommand::slab},
        {"Import DICOM", WorkCommand::importStudy},
        {"Oblique / 3D MPR", WorkCommand::oblique},
        {"Play / Cine", WorkCommand::cine},
        {"Export", WorkCommand::batchExport},
        {"Custom Grid", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(fromRawValue<WorkCommand>(text), expected) << text.toStdString();
}

TEST(WorkCommand, HelpIsTitleDashAndText)
{
    EXPECT_EQ(help(WorkCommand::fit), QString::fromUtf8("Fit \u2014 Fit all visible panes and reset their pan"));
    // The three texts with characters outside ASCII.
    EXPECT_EQ(help(WorkCommand::orthogonal),
              QString::fromUtf8("Orthogonal \u2014 Show fused and anatomical axial, sagittal and coronal views in a "
                                "2 \u00d7 3 grid"));
    EXPECT_EQ(help(WorkCommand::saveWorkspace),
              QString::fromUtf8(
                  "Save Workspace \u2014 Save this study\u2019s layout, open tabs, analysis and measurements"));
    EXPECT_EQ(help(WorkCommand::reset),
              QString::fromUtf8("Reset Orientation \u2014 Restore the original plane and MIP angles (Ctrl+R)"));
    EXPECT_EQ(help(WorkCommand::link),
              "Sync \u2014 Link selected panes or align current and prior scan levels");
    for (const WorkCommand command : allCases<WorkCommand>()) {
        const QString text = help(command);
        EXPECT_TRUE(text.startsWith(rawValue(command) + QString::fromUtf8(" \u2014 "))) << text.toStdString();
        // The separator is three characters long, a space, a dash and a space, so anything longer
        // than the title plus 3 has text after it. For "Fit" the help must be longer than 6.
        EXPECT_GT(text.size(), rawValue(command).size() + 3) << text.toStdString();
    }
}

TEST(WorkCommand, IconNamesFollowTheCaseNames)
{
    // Most of these names are "tool-" plus the enumerator, not the title: batchExport has the
    // title "Export" but the icon "tool-batchExport". The import command is the exception, with
    // "tool-import" instead of "tool-importStudy".
    EXPECT_EQ(iconName(WorkCommand::importStudy), "tool-import");
    EXPECT_EQ(iconName(WorkCommand::batchExport), "tool-batchExport");
    EXPECT_EQ(iconName(WorkCommand::flipVertical), "tool-flipVertical");
    EXPECT_EQ(iconName(WorkCommand::restoreWorkspace), "tool-restoreWorkspace");
    EXPECT_EQ(iconName(WorkCommand::link), "tool-link");
    std::set<QString> names;
    for (const WorkCommand command : allCases<WorkCommand>())
        names.insert(iconName(command));
    EXPECT_EQ(names.size(), 30u);
}

TEST(WorkCommand, NineCommandsSelectTheToolOfTheirName)
{
    const std::map<WorkCommand, DrawTool> expected{
        {WorkCommand::zoom, DrawTool::zoom},       {WorkCommand::pan, DrawTool::pan},
        {WorkCommand::rotate, DrawTool::rotate},   {WorkCommand::slices, DrawTool::slices},
        {WorkCommand::voi, DrawTool::voi},         {WorkCommand::arrow, DrawTool::arrow},
        {WorkCommand::measure, DrawTool::measure}, {WorkCommand::roi, DrawTool::roi},
        {WorkCommand::annotate, DrawTool::annotate},
    };
    // Going over all 30 commands also proves the negative: the 21 that are not in the map must
    // have no tool.
    for (const WorkCommand command : allCases<WorkCommand>()) {
        const auto found = expected.find(command);
        if (found == expected.end())
            EXPECT_EQ(drawTool(command), std::nullopt) << rawValue(command).toStdString();
        else
            EXPECT_EQ(drawTool(command), found->second) << rawValue(command).toStdString();
    }
    // A tool's title can differ from its enumerator, so measure reads "Length" and roi reads
    // "Circle".
    EXPECT_EQ(rawValue(*drawTool(WorkCommand::measure)), "Length");
    EXPECT_EQ(rawValue(*drawTool(WorkCommand::roi)), "Circle");
    EXPECT_EQ(rawValue(*drawTool(WorkCommand::voi)), "Sphere");
    EXPECT_EQ(drawTool(WorkCommand::cine), std::nullopt);
}

TEST(WorkCommand, ToolChoicesOfMeasureAndRoi)
{
    // The tool that the command itself selects need not come first: for roi it is at index 2, for
    // measure at index 0. Commands without a choice return an empty list.
    const auto roi = toolChoices(WorkCommand::roi);
    ASSERT_EQ(roi.size(), 5u);
    EXPECT_EQ(roi[0], DrawTool::openPolygon);
    EXPECT_EQ(roi[2], DrawTool::roi);
    EXPECT_EQ(roi[4], DrawTool::freehand);
    const auto measure = toolChoices(WorkCommand::measure);
    ASSERT_EQ(measure.size(), 4u);
    EXPECT_EQ(measure[0], DrawTool::measure);
    EXPECT_EQ(measure[3], DrawTool::perpendicular);
    EXPECT_TRUE(toolChoices(WorkCommand::voi).empty());
    EXPECT_TRUE(toolChoices(WorkCommand::layout).empty());
}

TEST(ToolSection, EveryCommandInExactlyOneSection)
{
    // A command missing from the sections leaves the map at 29 entries, and one listed twice gets
    // a count of 2, so the two checks together cover both mistakes.
    std::map<WorkCommand, int> seen;
    for (const ToolSection section : allCases<ToolSection>())
        for (const WorkCommand command : commands(section))
            ++seen[command];
    EXPECT_EQ(seen.size(), 30u);
    for (const auto &[command, count] : seen)
        EXPECT_EQ(count, 1) << rawValue(command).toStdString();
}

TEST(ToolSection, SectionOrderDiffersFromDeclarationWhereShown)
{
    // reset is at index 13 in the declaration but stands between slices and cine here, so this
    // list can't be derived from the enum order.
    const auto navigation = commands(ToolSection::navigation);
    const std::vector<WorkCommand> expectedNavigation{
        WorkCommand::zoom,  WorkCommand::pan,  WorkCommand::rotate,       WorkCommand::slices,
        WorkCommand::reset, WorkCommand::cine, WorkCommand::flipVertical, WorkCommand::flipHorizontal};
    EXPECT_EQ(std::vector<WorkCommand>(navigation.begin(), navigation.end()), expectedNavigation);
    const auto analysis = commands(ToolSection::analysis);
    const std::vector<WorkCommand> expectedAnalysis{WorkCommand::measure, WorkCommand::roi, WorkCommand::voi,
                                                    WorkCommand::annotate, WorkCommand::arrow};
    EXPECT_EQ(std::vector<WorkCommand>(analysis.begin(), analysis.end()), expectedAnalysis);
    EXPECT_EQ(commands(ToolSection::study).size(), 8u);
    EXPECT_EQ(commands(ToolSection::study).front(), WorkCommand::importStudy);
    EXPECT_EQ(commands(ToolSection::view).back(), WorkCommand::lines);
}

TEST(ToolSection, TitlesAndStorageIds)
{
    // The reconstruction section keeps a storage id that differs from its title, and fromRawValue
    // does not accept that id. The other sections have no id of their own, so a caller must handle
    // an empty result.
    EXPECT_EQ(fromRawValue<ToolSection>(u"View & Layout"), ToolSection::view);
    EXPECT_EQ(fromRawValue<ToolSection>(u"Reconstructions & 3D MPR"), ToolSection::reconstruction);
    EXPECT_EQ(fromRawValue<ToolSection>(u"Reconstruction & MPR"), std::nullopt);
    EXPECT_EQ(fromRawValue<ToolSection>(u"study management"), std::nullopt);
    EXPECT_EQ(storageId(ToolSection::reconstruction), QString("Reconstruction & MPR"));
    for (const ToolSection section :
         {ToolSection::view, ToolSection::navigation, ToolSection::analysis, ToolSection::study})
        EXPECT_EQ(storageId(section), std::nullopt) << rawValue(section).toStdString();
}
