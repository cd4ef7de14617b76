/*
 * Checks a captioned button through its accessible texts, its geometry and its click callback. One
 * selector gets an action and a preview and the other gets neither, so both kinds of construction
 * are covered.
 */
#include "preferences/ui/DisplaySelector.h"

#include "support/WidgetApplication.h"

#include <QPushButton>

#include <gtest/gtest.h>

namespace {

TEST(DisplaySelector, CaptionOverAButtonThatOpens)
{
    widgettest::ensureApplication();
    int opened = 0;
    auto *preview = new QWidget;
    preview->setFixedSize(66, 10);
    // The preview is made without a parent. Handing it over puts it inside the button, as the
    // parentWidget() check shows.
    DisplaySelector selector(QStringLiteral("CT Window"), QStringLiteral("Soft Tissue"), [&] { ++opened; }, preview);
    selector.resize(200, selector.sizeHint().height());
    selector.show();
    EXPECT_EQ(selector.button()->accessibleName(), "CT Window");
    EXPECT_EQ(selector.button()->accessibleDescription(), "Soft Tissue");
    EXPECT_EQ(preview->parentWidget(), selector.button());
    EXPECT_GE(selector.button()->height(), preview->height());
    // The caption stands above the button.
    EXPECT_GT(selector.button()->y(), 0);
    selector.button()->click();
    EXPECT_EQ(opened, 1);
    selector.setValue(QStringLiteral("Lung"));
    EXPECT_EQ(selector.button()->accessibleDescription(), "Lung");

    // Without a preview, with a value far wider than the button.
    DisplaySelector plain(QStringLiteral("MR Window"), QString(200, u'W'), {});
    // At 150 wide the 200 letters cannot fit, so the value must not push the button past its
    // selector.
    plain.resize(150, plain.sizeHint().height());
    plain.show();
    EXPECT_LE(plain.button()->width(), 150);
    plain.button()->click(); // no action: nothing happens
}

} // namespace
