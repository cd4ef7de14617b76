/*
 * Burns the overlay texts into a grey frame smaller than the camera's view and inspects the
 * resulting pixels. The same frame is rendered with patient data shown and then hidden, and the
 * white pixels in the top-right corner are compared. The flag behind that outlives a single
 * render, so it is set before the first and put back after the second. A camera without width has
 * to throw.
 */
#include "viewport/ui/BatchOverlays.h"

#include "TestPaths.h"
#include "base/ImportError.h"
#include "platform/DefaultsFlag.h"
#include "viewport/ui/WorkspaceScene.h"

#include <gtest/gtest.h>

#include <QDir>

namespace {

bool isWhite(QRgb p)
{
    // The frame's grey of 128 is neither white here nor dark in isDark, so text, shadow and
    // background stay apart.
    return qRed(p) >= 245 && qGreen(p) >= 245 && qBlue(p) >= 245;
}

bool isDark(QRgb p)
{
    return qRed(p) < 70 && qGreen(p) < 70 && qBlue(p) < 70;
}

QString artifact(const QString &name)
{
    const QString folder = QDir(QStringLiteral(TARNWELL_BUILD_DIR)).filePath(QStringLiteral("artifacts"));
    QDir().mkpath(folder);
    return QDir(folder).filePath(name);
}

} // namespace

TEST(BatchOverlaysImage, TextsCarryAHardShadowOverTheCentredFrame)
{
    viewporttest::useDefaultPreferences();
    DefaultsFlag::hidePatientData().setValue(false);
    viewporttest::WorkspaceScene scene = viewporttest::petCTScene();
    ClinicalMetadata info;
    info.institution = QStringLiteral("St. Elsewhere");
    info.series = QStringLiteral("CT 3 mm");
    info.date = QStringLiteral("2026-01-02");
    info.patient = QStringLiteral("DOE JANE");
    info.id = QStringLiteral("P123");
    // Every slice gets the same metadata, so the texts do not depend on which slice the scene
    // shows.
    scene.ct->clinicalFrames.assign(std::size_t(scene.ct->size[2]), info);
    const Camera camera = viewporttest::sliceCamera(256, 200);
    // Against the camera's 256 by 200 this leaves (256 - 250) / 2 = 3 columns and (200 - 190) / 2
    // = 5 rows on each side.
    QImage frame(250, 190, QImage::Format_RGB32);
    frame.fill(QColor(128, 128, 128));

    const QImage burned = BatchOverlays::renderImage(frame, *scene.model, Pane::axial, camera);
    burned.save(artifact(QStringLiteral("batch-overlays.png")));
    ASSERT_EQ(burned.size(), QSize(256, 200));
    // The frame sits in the middle, unscaled: a black band of 3 and 5 pixels.
    EXPECT_TRUE(isDark(burned.pixel(1, 100)));
    EXPECT_TRUE(isDark(burned.pixel(128, 2)));
    EXPECT_EQ(burned.pixel(128, 100), QColor(128, 128, 128).rgb());

    // White text in the top-left, top-right and bottom-left corners, each
    // white pixel with its shadow one right and one down unless the glyph
    // itself covers that pixel.
    const auto whiteIn = [&](QRect area) {
        int white = 0;
        int shadowed = 0;
        int bare = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                if (!isWhite(burned.pixel(x, y)))
                    continue;
                ++white;
                // This reads one pixel beyond the area, so areas must end short of the image: the
                // one from 136 with width 118 reads up to column 254 of 256.
                const QRgb below = burned.pixel(x + 1, y + 1);
                // A neighbour that is neither dark nor exactly the frame's grey belongs to the
                // glyph or its soft edge and is not counted. Only untouched grey proves a missing
                // shadow.
                if (isDark(below))
                    ++shadowed;
                else if (below == QColor(128, 128, 128).rgb())
                    ++bare;
            }
        EXPECT_GT(white, 0) << "no text in " << area.x() << "," << area.y();
        EXPECT_GT(shadowed, 0);
        EXPECT_EQ(bare, 0);
    };
    whiteIn(QRect(0, 0, 120, 60));
    whiteIn(QRect(136, 0, 118, 60));
    whiteIn(QRect(0, 170, 120, 28));

    // Hidden patient data leave less in the top-right corner.
    const auto countWhite = [](const QImage &image, QRect area) {
        int white = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                white += isWhite(image.pixel(x, y));
        return white;
    };
    DefaultsFlag::hidePatientData().setValue(true);
    const QImage hidden = BatchOverlays::renderImage(frame, *scene.model, Pane::axial, camera);
    DefaultsFlag::hidePatientData().setValue(false);
    EXPECT_LT(countWhite(hidden, QRect(136, 0, 120, 60)), countWhite(burned, QRect(136, 0, 120, 60)));

    Camera empty = camera;
    // One zero side is enough to make the size empty, though the height is still 10.
    empty.size = QSizeF(0, 10);
    EXPECT_THROW(BatchOverlays::renderImage(frame, *scene.model, Pane::axial, empty), ImportError);
}
