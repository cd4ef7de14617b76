/*
 * Checks the grids in which panes are laid out: the frame of each pane, the offered presets with
 * their labels and counts, and the JSON form. cellFrame gets a pane index, the size of the area
 * and the gap, and must give finite frames even for unsound input. Labels and JSON are both read
 * back into presets and compared with the ones they came from.
 */
#include "preferences/PaneGridPreset.h"

#include <QJsonDocument>
#include <QSet>

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(PaneGridPresetGeometry, FramesOfKnownGrids)
{
    struct Case {
        PaneGridPreset preset;
        std::int64_t index;
        double width, height, gap;
        PaneRect frame;
    };
    const PaneGridPreset split{2, 2, true};
    // Gaps are taken off before dividing. For the quad grid (410 - 10) / 2 is 200 and (300 - 10) /
    // 2 is 145, so pane 3 starts at 210, 155. The split grid stacks panes 0 and 1 on the left and
    // gives pane 2 the full height on the right; index 7 is past its end and gets the frame of
    // pane 0. Six columns need 50 for gaps alone, more than the width of 40: the panes get width
    // 0, yet pane 5 still starts at 50.
    const Case cases[] = {
        {PaneGridPreset::quad(), 3, 410, 300, 10, {210, 155, 200, 145}},
        {PaneGridPreset::quad(), 0, 410, 300, 10, {0, 0, 200, 145}},
        {split, 0, 410, 300, 10, {0, 0, 200, 145}},
        {split, 1, 410, 300, 10, {0, 155, 200, 145}},
        {split, 2, 410, 300, 10, {210, 0, 200, 300}},
        {split, 7, 410, 300, 10, {0, 0, 200, 145}},
        {{2, 6, false}, 0, 40, 100, 10, {0, 0, 0, 45}},
        {{2, 6, false}, 5, 40, 100, 10, {50, 0, 0, 45}},
        {{2, 6, false}, 11, 40, 100, 10, {50, 55, 0, 45}},
        {{1, 3, false}, 2, 300, 90, 0, {200, 0, 100, 90}},
        {{3, 1, false}, 2, 100, 320, 10, {0, 220, 100, 100}},
        {PaneGridPreset::single(), 0, 512, 384, 6, {0, 0, 512, 384}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.preset.cellFrame(c.index, c.width, c.height, c.gap), c.frame)
            << c.preset.label().toStdString() << " pane " << c.index;
}

TEST(PaneGridPresetGeometry, GapZeroTilesTheArea)
{
    for (const PaneGridPreset &preset : PaneGridPreset::all()) {
        if (preset.splitLeft)
            continue;
        // The last pane of a plain grid is the bottom right one, so its far edges must meet those
        // of the area. 997 and 601 are primes, which makes most cell sizes fractions and puts the
        // rounding to the test.
        const PaneRect last = preset.cellFrame(preset.paneCount() - 1, 997, 601, 0);
        EXPECT_DOUBLE_EQ(last.x + last.width, 997) << preset.label().toStdString();
        EXPECT_DOUBLE_EQ(last.y + last.height, 601) << preset.label().toStdString();
    }
}

TEST(PaneGridPresetGeometry, UnsoundGridsAndSizesGiveFiniteFrames)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        PaneGridPreset preset;
        double width, height, gap;
    };
    // Covers grids without cells, sizes that are not finite or are negative, and a row count at
    // the top of the 64-bit range. Indexes 1 and 5 also lie past the end of some of these grids.
    const Case cases[] = {
        {{0, 0, false}, 100, 100, 10}, {{0, 3, false}, 100, 100, 10}, {{2, -1, false}, 100, 100, 10},
        {{2, 2, false}, nan, 100, 10}, {{2, 2, false}, 100, inf, 10}, {{2, 2, false}, 100, 100, nan},
        {{2, 2, true}, -50, -50, 10},  {{std::numeric_limits<std::int64_t>::max(), 2, false}, 100, 100, 1},
    };
    for (const Case &c : cases)
        for (std::int64_t index : {std::int64_t(0), std::int64_t(1), std::int64_t(5)}) {
            const PaneRect frame = c.preset.cellFrame(index, c.width, c.height, c.gap);
            EXPECT_TRUE(std::isfinite(frame.x) && std::isfinite(frame.y) && std::isfinite(frame.width)
                        && std::isfinite(frame.height))
                << c.preset.rows << "x" << c.preset.columns;
            EXPECT_GE(frame.width, 0);
            EXPECT_GE(frame.height, 0);
        }
    EXPECT_EQ((PaneGridPreset{0, 4, false}).paneCount(), 0);
    // The count stops at the largest integer; a plain product with 3 would overflow.
    EXPECT_EQ((PaneGridPreset{std::numeric_limits<std::int64_t>::max(), 3, false}).paneCount(),
              std::numeric_limits<std::int64_t>::max());
}

TEST(PaneGridPresetVocabulary, OfferedPresetsLabelsAndCounts)
{
    const auto &all = PaneGridPreset::all();
    // The loop below indexes two tables of 14 items by position, so a different size must stop the
    // test here.
    ASSERT_EQ(all.size(), 14u);
    const char *labelTexts[] = {"1×1", "1×2", "2×1", "2×2", "2+1", "1×3", "2×3",
                                "3×3", "3×1", "3×2", "1×4", "2×4", "2×5", "2×6"};
    std::vector<QString> labels;
    for (const char *text : labelTexts)
        labels.push_back(QString::fromUtf8(text));
    const std::int64_t counts[] = {1, 2, 2, 4, 3, 3, 6, 9, 3, 6, 4, 8, 10, 12};
    QSet<QString> distinct;
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].label(), labels[i]);
        EXPECT_EQ(all[i].paneCount(), counts[i]) << i;
        EXPECT_EQ(PaneGridPreset::fromLabel(labels[i]), all[i]);
        distinct.insert(all[i].label());
    }
    EXPECT_EQ(distinct.size(), 14);
    EXPECT_EQ(all[3], PaneGridPreset::quad());
    EXPECT_NE(all[4], PaneGridPreset::quad());
    EXPECT_EQ(all[0], PaneGridPreset::single());
    EXPECT_EQ(QStringLiteral("3×2").toUtf8().size(), 4); // the sign is two bytes
    // Every split grid shares this label whatever its rows and columns, so the label alone does
    // not bring back 5 and 7.
    EXPECT_EQ((PaneGridPreset{5, 7, true}).label(), QStringLiteral("2+1"));
    // The sign is U+00D7; the letter x is not taken for it.
    EXPECT_FALSE(PaneGridPreset::fromLabel(QStringLiteral("2x2")));
    EXPECT_NE(qHash(PaneGridPreset::quad()), qHash(all[4]));
}

TEST(PaneGridPresetVocabulary, CodedFormNeedsAllThreeKeys)
{
    for (const PaneGridPreset &preset : PaneGridPreset::all()) {
        const QByteArray json = QJsonDocument(preset.toJson()).toJson();
        EXPECT_EQ(PaneGridPreset::fromJson(QJsonDocument::fromJson(json).object()), preset);
    }
    // The order of the keys does not matter.
    const char *accepted = R"({"splitLeft":true,"columns":2,"rows":2})";
    EXPECT_EQ(PaneGridPreset::fromJson(QJsonDocument::fromJson(accepted).object()), (PaneGridPreset{2, 2, true}));
    // A missing key is not filled in, and no value is converted: a number as text, a fraction, 0
    // for false and null are each refused.
    const char *refused[] = {
        R"({"rows":2,"columns":2})",
        R"({"rows":2,"splitLeft":false})",
        R"({"rows":"2","columns":2,"splitLeft":false})",
        R"({"rows":2.5,"columns":2,"splitLeft":false})",
        R"({"rows":2,"columns":2,"splitLeft":0})",
        R"({"rows":null,"columns":2,"splitLeft":false})",
    };
    for (const char *json : refused)
        EXPECT_FALSE(PaneGridPreset::fromJson(QJsonDocument::fromJson(json).object())) << json;
}

} // namespace
