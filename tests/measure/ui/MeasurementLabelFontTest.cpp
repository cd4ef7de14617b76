/*
 * Checks the label font and the text sizes measured with it, from the resolved family up to a
 * finished label frame. The fixture creates the GUI application first, because font lookup and
 * metrics depend on it. The last test passes the real font measurer to the label layout, so the
 * two are tested together.
 */
#include "measure/ui/MeasurementLabelFont.h"

#include "preferences/WorkstationTheme.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

namespace {

// One application for the whole run; fonts need a GUI application.
void ensureGuiApplication()
{
    // Qt keeps references to argc and argv for as long as the application lives, so they are
    // static like the application itself.
    static int argc = 1;
    static char name[] = "tests_measure_ui";
    static char *argv[] = {name, nullptr};
    static QGuiApplication *application = new QGuiApplication(argc, argv);
    (void)application;
}

class MeasurementLabelFontTest : public testing::Test
{
protected:
    // Runs before each test, but only the first call constructs the application.
    void SetUp() override { ensureGuiApplication(); }
};

} // namespace

TEST_F(MeasurementLabelFontTest, InterfaceFamilyAtElevenPointsRenderedByNimbusSans)
{
    const QFont font = measurementLabelFont();
    EXPECT_EQ(font.family(), QString::fromLatin1(workstationFontFamily));
    EXPECT_EQ(font.pointSizeF(), 11);
    // Qt names the foundry, "Nimbus Sans [urw]", when several provide a family.
    const QString resolved = QFontInfo(font).family();
    EXPECT_EQ(resolved.section(QStringLiteral(" ["), 0, 0), QStringLiteral("Nimbus Sans")) << resolved.toStdString();
    // The count compares case-sensitively, so the lower-case spelling matters. A result of 1 also
    // shows that repeated font requests don't add the entry again.
    EXPECT_EQ(QFont::substitutes(QStringLiteral("Helvetica Neue")).count(QStringLiteral("nimbus sans")), 1)
        << "the substitution is made once";
}

TEST_F(MeasurementLabelFontTest, SameFontFromEveryThread)
{
    // Sized before any thread starts: each thread writes its own element, and the vector must not
    // reallocate under the references they hold.
    std::vector<QFont> fonts(4);
    std::vector<std::thread> threads;
    for (QFont &font : fonts)
        threads.emplace_back([&font] { font = measurementLabelFont(); });
    // Joining comes before the comparison, otherwise the fonts would be read while still being
    // written.
    for (std::thread &thread : threads)
        thread.join();
    for (const QFont &font : fonts)
        EXPECT_EQ(font, measurementLabelFont());
}

TEST_F(MeasurementLabelFontTest, LabelBoxIsTheFontsMetricsRoundedUpWithAMargin)
{
    const QString text = QStringLiteral("25.0 mm");
    const QFontMetricsF metrics(measurementLabelFont());
    const QSizeF size = measurementLabelTextSize(text);
    EXPECT_EQ(size, QSizeF(metrics.horizontalAdvance(text), metrics.height()));
    EXPECT_GT(size.width(), 0);
    EXPECT_EQ(measurementLabelMeasurer()(text), size);
    EXPECT_LT(measurementLabelTextSize(QStringLiteral("25.0")).width(), size.width());

    // A length mark's label on a 200 × 200 view measured with the font.
    Camera camera;
    camera.right = {1, 0, 0};
    camera.down = {0, 1, 0};
    camera.normal = {0, 0, 1};
    camera.size = QSizeF(200, 200);
    ImageMeasurement length;
    length.tool = DrawTool::measure;
    length.normal = {0, 0, 1};
    length.a = {-80, 0, 0};
    length.b = {-55, 0, 0};
    StationConfiguration station;
    station.lengthUnit = QStringLiteral("mm");
    const auto label = labelFrame(length, camera, {station, measurementLabelMeasurer(), {}});
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text, text);
    // Rounding comes before the margin: a text of 48.2 × 12.01 would give 49 + 4 by 13 + 2, a
    // frame of 53 × 15.
    EXPECT_EQ(label->frame.size(), QSizeF(std::ceil(size.width()) + 4, std::ceil(size.height()) + 2));
}
