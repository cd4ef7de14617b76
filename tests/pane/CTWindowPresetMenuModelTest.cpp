/*
 * Checks the layout and state behind the CT window preset menu without creating a widget. A model
 * takes the selected name, the presets and two flags for the extra rows, and lays out rows, an
 * optional divider and a capped visible height from them. The selected name is given at
 * construction, while enter() and leave() move the hover state that tint() reads.
 */
#include "pane/CTWindowPresetMenuModel.h"

#include <gtest/gtest.h>

namespace {

std::vector<CTWindowPreset> presets(int count)
{
    std::vector<CTWindowPreset> list;
    for (int i = 0; i < count; ++i)
        list.push_back({QStringLiteral("P%1").arg(i), {float(100 + i), 10}});
    return list;
}

using Model = CTWindowPresetMenuModel;

TEST(CTWindowPresetMenuModel, HeightsFollowTheRows)
{
    // Each row takes 28 points and the custom row brings 3 more for its divider: 7 + 2 rows give 9
    // * 28 + 3 = 255. With 12 presets the content is 14 * 28 + 3 = 395, past the cap of 360, so
    // the model scrolls.
    const struct {
        int presets;
        bool custom;
        bool manage;
        int content;
        int visible;
    } cases[] = {
        {7, true, true, 255, 255},
        {12, true, true, 395, 360},
        {7, false, false, 196, 196},
        {3, true, false, 115, 115},
        {0, false, true, 28, 28},
    };
    for (const auto &c : cases) {
        const Model model(std::nullopt, presets(c.presets), c.custom, c.manage);
        EXPECT_EQ(model.contentHeight(), c.content) << c.presets;
        EXPECT_EQ(model.visibleHeight(), c.visible) << c.presets;
        EXPECT_EQ(model.scrolls(), c.content > c.visible);
        EXPECT_EQ(model.rows().size(), std::size_t(c.presets + c.custom + c.manage));
        // The last row ends two points before the content does.
        if (!model.rows().empty()) {
            EXPECT_EQ(model.rows().back().top + Model::rowHeight + Model::rowSpacing, c.content);
        }
    }
}

TEST(CTWindowPresetMenuModel, RowsInOrderWithDividerBeforeCustom)
{
    const Model model(QStringLiteral("P1"), presets(2), true, true);
    const auto &rows = model.rows();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].title, "P0");
    EXPECT_EQ(rows[1].top, 28);
    EXPECT_EQ(rows[1].preset->window, (Vec2{101, 10}));
    EXPECT_EQ(rows[2].kind, Model::RowKind::custom);
    EXPECT_EQ(rows[2].title, "Custom");
    EXPECT_EQ(rows[3].title, QString::fromUtf8("Add Custom CT Window…"));
    EXPECT_EQ(model.dividerTop(), 56);
    EXPECT_GT(rows[2].top, *model.dividerTop());
    // A row covers offsets 0 to 25 from its top, and rowAt() must return the address of the
    // model's own row, not of a copy.
    EXPECT_EQ(model.rowAt(28 + 25), &rows[1]);
    EXPECT_EQ(model.rowAt(28 + 26), nullptr); // the gap between rows
    EXPECT_FALSE(Model(std::nullopt, presets(2), false, false).dividerTop());
}

TEST(CTWindowPresetMenuModel, SelectionMarksOneRowAtMost)
{
    const auto marked = [](const Model &model) {
        QStringList titles;
        for (const auto &row : model.rows())
            if (row.selected)
                titles.append(row.title);
        return titles;
    };
    // No name stands for a custom window, so Custom is marked if that row exists. A name without a
    // match marks nothing, not even Custom.
    EXPECT_EQ(marked(Model(std::nullopt, presets(3), true, true)), QStringList{"Custom"});
    EXPECT_EQ(marked(Model(QStringLiteral("P2"), presets(3), true, true)), QStringList{"P2"});
    EXPECT_EQ(marked(Model(QStringLiteral("Unknown"), presets(3), true, true)), QStringList{});
    EXPECT_EQ(marked(Model(QStringLiteral("p2"), presets(3), false, false)), QStringList{}); // exact text
    EXPECT_EQ(marked(Model(std::nullopt, presets(3), false, false)), QStringList{});
}

TEST(CTWindowPresetMenuModel, HoverFollowsThePointerWhateverTheEventOrder)
{
    Model model(QStringLiteral("P0"), presets(3), false, false);
    const auto &rows = model.rows();
    model.enter("P1");
    model.enter("P2"); // B's enter before A's leave
    // A leave clears the hover only if it names the row now hovered, so this late one for P1 must
    // not wipe out P2.
    model.leave("P1");
    EXPECT_EQ(model.tint(rows[1]), Model::Tint::none);
    EXPECT_EQ(model.tint(rows[2]), Model::Tint::hovered);
    model.leave("P2");
    EXPECT_EQ(model.tint(rows[2]), Model::Tint::none);
    // The selected row keeps its own tint under the pointer.
    model.enter("P0");
    EXPECT_EQ(model.tint(rows[0]), Model::Tint::selected);
}

} // namespace
