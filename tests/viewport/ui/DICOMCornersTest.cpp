// The corner texts sit in their corners and follow the privacy flag at once.

#include "viewport/ui/DICOMCorners.h"

#include "platform/DefaultsFlag.h"
#include "viewport/ui/WidgetGrab.h"
#include "viewport/ui/WorkspaceScene.h"

#include <gtest/gtest.h>

using namespace viewporttest;

namespace {

CornerTexts texts()
{
    CornerTexts t;
    t.metadata.date = QStringLiteral("2024-05-01");
    t.metadata.patient = QStringLiteral("DOE JANE");
    t.metadata.institution = QStringLiteral("General Hospital");
    t.metadata.series = QStringLiteral("WB CT");
    t.metadata.thickness = 2.5f;
    t.image = std::pair<std::int64_t, std::int64_t>{12, 240};
    return t;
}

} // namespace

TEST(DICOMCorners, LinesSitInTheirCornersInWhite)
{
    useDefaultPreferences();
    QWidget host;
    host.setStyleSheet(QStringLiteral("background: black;"));
    host.setAutoFillBackground(true);
    auto *corners = new DICOMCorners(&host);
    corners->setTexts(texts());
    host.resize(300, 200);
    corners->setGeometry(host.rect());
    const QImage laidOut = grabAt(host, {300, 200});
    EXPECT_GT(count(laidOut, QRect(8, 10, 80, 30), isWhitish), 10);   // date, name
    EXPECT_GT(count(laidOut, QRect(180, 10, 104, 30), isWhitish), 10); // institution, series
    EXPECT_GT(count(laidOut, QRect(38, 160, 100, 34), isWhitish), 10); // Th, Im
    EXPECT_EQ(count(laidOut, QRect(100, 80, 100, 40), isWhitish), 0);
}

TEST(DICOMCorners, LinesStayReadableOnAWhiteImage)
{
    // Inverted emission panes are white: every white glyph is rimmed by its
    // dark shadow.
    useDefaultPreferences();
    QWidget host;
    host.setStyleSheet(QStringLiteral("background: white;"));
    host.setAutoFillBackground(true);
    auto *corners = new DICOMCorners(&host);
    corners->setTexts(texts());
    host.resize(300, 200);
    corners->setGeometry(host.rect());
    const QImage laidOut = grabAt(host, {300, 200});
    const auto isDark = [](QColor c) { return c.red() < 90 && c.green() < 90 && c.blue() < 90; };
    for (const QRect corner : {QRect(8, 10, 80, 30), QRect(180, 10, 104, 30), QRect(38, 160, 100, 34)}) {
        const int dark = count(laidOut, corner, isDark);
        EXPECT_GT(dark, 40) << corner.x() << "," << corner.y();
        // Each white glyph pixel has dark shadow within two pixels of it.
        int rimmed = 0, glyph = 0;
        for (int y = corner.top() + 2; y <= corner.bottom() - 2; ++y)
            for (int x = corner.left() + 2; x <= corner.right() - 2; ++x) {
                if (laidOut.pixelColor(x, y) != QColor(Qt::white))
                    continue;
                bool nearText = false, nearDark = false;
                for (int dy = -2; dy <= 2; ++dy)
                    for (int dx = -2; dx <= 2; ++dx) {
                        const QColor c = laidOut.pixelColor(x + dx, y + dy);
                        nearDark = nearDark || isDark(c);
                        nearText = nearText || c != QColor(Qt::white);
                    }
                if (!nearText)
                    continue; // plain background
                ++glyph;
                rimmed += nearDark ? 1 : 0;
            }
        EXPECT_GT(glyph, 0);
        EXPECT_GE(rimmed * 10, glyph * 9) << corner.x() << "," << corner.y();
    }
}

TEST(DICOMCorners, HidingPatientDataUpdatesEveryCornerAtOnce)
{
    useDefaultPreferences();
    DICOMCorners first;
    DICOMCorners second;
    first.setTexts(texts());
    second.setTexts(texts());
    DefaultsFlag::hidePatientData().setValue(true);
    EXPECT_EQ(first.lines().patient, QStringList{QStringLiteral("2024-05-01")});
    EXPECT_EQ(second.lines().series, QStringList{QStringLiteral("WB CT")});
    DefaultsFlag::hidePatientData().setValue(false);
    EXPECT_EQ(first.lines().patient.size(), 2);
}
