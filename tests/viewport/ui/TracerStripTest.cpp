// The radiopharmaceutical strip: rows in the preferred dose unit, editors
// that commit on focus loss only with a changed text, and the alert of a
// rejected edit.

#include "app/ui/TracerStrip.h"

#include "preferences/StationPreferences.h"
#include "viewport/ui/FakePaneModel.h"
#include "viewport/ui/WidgetGrab.h"
#include "viewport/ui/WorkspaceScene.h"
#include "volume/TracerCalibration.h"

#include <QLabel>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

using namespace viewporttest;

namespace {

const QString doseRow = QStringLiteral("FDG   \u00b7   Dose 370.00 MBq / 10.00 mCi");

TracerAdministration administration()
{
    TracerAdministration a;
    a.doseMBq = 370;
    a.injection = Instant{};
    return a;
}

} // namespace

TEST(TracerStrip, RowsInThePreferredDoseUnit)
{
    WorkspaceScene scene = petCTScene();
    scene.pet->tracerRows = {doseRow};
    StationConfiguration station = StationPreferences::current();
    station.doseUnit = QStringLiteral("mCi");
    StationPreferences::shared().setConfiguration(station);
    FakePaneModel library(*scene.model);
    TracerStrip strip(*scene.model, library);
    EXPECT_EQ(strip.shownRows(), QStringList{QStringLiteral("FDG   \u00b7   Dose 10.00 mCi")});
    const QImage image = grabAt(strip, {500, 30});
    EXPECT_GT(count(image, image.rect(), [](QColor c) { return c.value() < 100; }), 10); // the text
    scene.model->referenceSeries.set(ReferenceSeries{});
    EXPECT_TRUE(strip.shownRows().isEmpty());
    EXPECT_FALSE(strip.isVisible());
    useDefaultPreferences();
}

TEST(TracerStrip, EditorCommitsChangedTrimmedTextAndAlertsOnRejection)
{
    WorkspaceScene scene = petCTScene();
    scene.pet->tracerRows = {doseRow};
    scene.pet->tracerCalibration = std::make_shared<TracerCalibration>(administration());
    FakePaneModel library(*scene.model);
    TracerStrip strip(*scene.model, library);
    strip.show();
    settle();
    ASSERT_EQ(strip.editors().size(), 3u);
    TracerValueEditor *dose = strip.editors()[2];
    const QString shown = dose->value();

    // The same text commits nothing.
    dose->field()->setFocus();
    dose->commitIfChanged();
    EXPECT_TRUE(library.applied.empty());

    // Escape restores the value without committing.
    dose->field()->setText(QStringLiteral("12"));
    QTest::keyClick(dose->field(), Qt::Key_Escape);
    EXPECT_EQ(dose->draft(), shown);
    EXPECT_TRUE(library.applied.empty());

    // A changed text is trimmed and committed; a rejection opens the alert
    // and the field shows the value again.
    library.rejection = QStringLiteral("Enter a positive injected dose.");
    dose->field()->setText(QStringLiteral("  -5 "));
    dose->commitIfChanged();
    ASSERT_EQ(library.applied.size(), 1u);
    EXPECT_EQ(library.applied.front(), QStringLiteral("-5"));
    EXPECT_EQ(dose->draft(), shown);
    settle();
    ASSERT_TRUE(strip.alert());
    EXPECT_EQ(strip.alert()->windowTitle(), QStringLiteral("Radiopharmaceutical information"));
    EXPECT_EQ(strip.alert()->text(), library.rejection);
    EXPECT_EQ(strip.alert()->textFormat(), Qt::PlainText);
    strip.alert()->accept();
    settle();
    EXPECT_FALSE(strip.alert());
}
