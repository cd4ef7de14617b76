/*
 * Drives a TableDividers on a real, shown table and checks three things: a burst of schedule()
 * calls collapses into one pass, the pass reports the width the table needs, and the columns end
 * up inside the viewport.
 */
#include "launcher/ui/TableDividers.h"

#include "support/WidgetApplication.h"

#include <QHeaderView>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

TEST(TableDividers, OnePassPerTurnReportsTheMinimumWithTheScrollBarAndKeepsColumnsInside)
{
    widgettest::ensureApplication();
    QStandardItemModel model(40, 3);
    QTableView table;
    table.setModel(&model);
    table.horizontalHeader()->setStretchLastSection(false);
    table.horizontalHeader()->setMinimumSectionSize(10);
    table.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    table.verticalHeader()->hide();
    table.resize(400, 300);
    // Three columns of 200 make 600 pixels in a 400-pixel table, so they fit at the end only if a
    // pass narrowed them.
    for (int column = 0; column < 3; ++column)
        table.setColumnWidth(column, 200);
    table.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));

    std::vector<double> reports;
    TableDividers dividers(
        table, [](int column) { return column == 1 ? 150.0 : 60.0; },
        [&](double width) { reports.push_back(width); });
    for (int i = 0; i < 20; ++i)
        dividers.schedule();
    EXPECT_TRUE(dividers.pending());
    ASSERT_TRUE(testloop::spinUntil([&] { return !dividers.pending(); }));
    testloop::spin(50);
    EXPECT_GE(dividers.passes(), 1);
    // The first burst is held only to a lower bound; the count after the event loop has run on is
    // the baseline for the exact comparison below.
    const int passesAfterBurst = dividers.passes();
    for (int i = 0; i < 20; ++i)
        dividers.schedule();
    testloop::spin(50);
    EXPECT_EQ(dividers.passes(), passesAfterBurst + 1) << "many triggers in one turn, one pass";

    ASSERT_FALSE(reports.empty());
    const double chrome = table.width() - table.viewport()->width();
    EXPECT_GT(chrome, 10) << "the scroll bar stands beside the viewport";
    // 270 is 60 + 150 + 60, the column minimums from the callback. With a chrome of 17, for
    // example, the report would be 289.
    EXPECT_EQ(reports.back(), std::ceil(270 + chrome + 2));

    int total = 0;
    for (int column = 0; column < 3; ++column)
        total += table.columnWidth(column);
    EXPECT_LE(total, table.viewport()->width()) << "the columns fit the visible width";
    EXPECT_GE(table.columnWidth(1), 150);
    EXPECT_GE(table.columnWidth(0), 60);
}
