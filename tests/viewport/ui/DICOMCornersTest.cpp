// The corner texts sit in their corners and follow the privacy flag at once.

#include "viewport/ui/DICOMCorners.h"

#include "platform/DefaultsFlag.h"
#include "viewport/ui/WidgetGrab.h"
#include "viewport/ui/WorkspaceScene.h"

#include <gtest/gtest.h>

using namespace viewporttest;

namespace {

// Fills both upper corners with two lines each: date and patient on the left, institution and
// series on the right. Hiding patient data then leaves one line on either side.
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
    // The texts go in before the host has its size, and no layout manages the child, so its
    // geometry is set by hand afterwards.
    host.resize(300, 200);
    corners->setGeometry(host.rect());
    const QImage laidOut = grabAt(host, {300, 200});
    EXPECT_GT(count(laidOut, QRect(8, 10, 80, 30), isWhitish), 10);   // date, name
    EXPECT_GT(count(laidOut, QRect(180, 10, 104, 30), isWhitish), 10); // institution, series
    EXPECT_GT(count(laidOut, QRect(38, 160, 100, 34), isWhitish), 10); // Th, Im
    EXPECT_EQ(count(laidOut, QRect(100, 80, 100, 40), isWhitish), 0);
}

TEST(DICOMCorners, HidingPatientDataUpdatesEveryCornerAtOnce)
{
    useDefaultPreferences();
    DICOMCorners first;
    DICOMCorners second;
    first.setTexts(texts());
    second.setTexts(texts());
    // Nothing else touches the two widgets before lines() is read, so both must follow the shared
    // flag by themselves. The name and the institution drop out.
    DefaultsFlag::hidePatientData().setValue(true);
    EXPECT_EQ(first.lines().patient, QStringList{QStringLiteral("2024-05-01")});
    EXPECT_EQ(second.lines().series, QStringList{QStringLiteral("WB CT")});
    // Besides bringing the second line back, this leaves the shared flag off for tests that run
    // later.
    DefaultsFlag::hidePatientData().setValue(false);
    EXPECT_EQ(first.lines().patient.size(), 2);
}
