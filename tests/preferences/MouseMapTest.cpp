/*
 * Checks the rows that describe the mouse settings of a station. mouseMapRows turns a
 * StationConfiguration into six label and value pairs in a fixed order, and the tests compare them
 * whole or by position. The texts of the last two rows are also tested through sensitivityText and
 * wheelDirectionText.
 */
#include "preferences/MouseMap.h"

#include "preferences/StationConfiguration.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <clocale>

namespace {

MouseMapRow row(const char *label, const QString &value)
{
    return {QString::fromUtf8(label), value};
}

} // namespace

TEST(MouseMap, TheDefaultsGiveTheSixRowsInOrder)
{
    const std::vector<MouseMapRow> expected = {
        row("Middle click / scroll-wheel press", QStringLiteral("Pan")),
        row("Right-click drag", QStringLiteral("Pan")),
        row("Side button 4", QStringLiteral("Context Menu")),
        row("Side button 5", QStringLiteral("Toggle Crosshairs")),
        row("Wheel direction", QStringLiteral("Standard Radiology")),
        row("Window / Level sensitivity", QStringLiteral("1.00\u00D7")),
    };
    // The whole list is compared, so a row that is added, lost, moved or relabelled fails here.
    EXPECT_EQ(mouseMapRows(StationConfiguration()), expected);
}

TEST(MouseMap, EachFieldReachesItsOwnRowVerbatim)
{
    // The four button fields get different texts, so two swapped rows would show. The angle
    // brackets must come through unescaped.
    StationConfiguration configuration;
    configuration.middle = QStringLiteral("Scroll Slices");
    configuration.right = QStringLiteral("Window / Level");
    configuration.button4 = QStringLiteral("Zoom");
    configuration.button5 = QStringLiteral("some <unknown> action");
    configuration.natural = true;
    configuration.sensitivity = 1.25;
    const std::vector<MouseMapRow> rows = mouseMapRows(configuration);
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0].value, QStringLiteral("Scroll Slices"));
    EXPECT_EQ(rows[1].value, QStringLiteral("Window / Level"));
    EXPECT_EQ(rows[2].value, QStringLiteral("Zoom"));
    EXPECT_EQ(rows[3].value, QStringLiteral("some <unknown> action"));
    // This desktop's word for the natural direction.
    EXPECT_EQ(rows[4].value, QStringLiteral("Natural Scroll"));
    EXPECT_EQ(rows[5].value, QStringLiteral("1.25\u00D7"));
}

TEST(MouseMap, SensitivityHasTwoDecimalsAndAFullStopInAnyLocale)
{
    // Holds the current default locale so that it can be restored at the end.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // German writes a decimal comma both in Qt and in the C library. If the locale is not
    // installed, setlocale changes nothing and only the Qt side is tested.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8"); // where installed
    EXPECT_EQ(sensitivityText(1.25), QStringLiteral("1.25\u00D7"));
    EXPECT_EQ(sensitivityText(2), QStringLiteral("2.00\u00D7"));
    EXPECT_EQ(sensitivityText(0.1), QStringLiteral("0.10\u00D7"));
    EXPECT_EQ(sensitivityText(4), QStringLiteral("4.00\u00D7"));
    std::setlocale(LC_NUMERIC, "C");
    QLocale::setDefault(before);
}

TEST(MouseMap, WheelDirectionNamesBothDirections)
{
    EXPECT_EQ(wheelDirectionText(false), QStringLiteral("Standard Radiology"));
    EXPECT_EQ(wheelDirectionText(true), QStringLiteral("Natural Scroll"));
}
