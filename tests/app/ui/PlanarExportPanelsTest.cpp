/*
 * Checks the real dialogs and image encoders behind planar export: the format alert, the save
 * panel, PNG and JPEG encoding, and the progress dialog. The alert and the save panel block until
 * answered, so a test registers its answer with whenShown before making the call. Encoded images
 * are written to a temporary folder and read back by separate tools, then compared with the source
 * pixels.
 */
#include "app/ui/PlanarExportPanels.h"

#include "support/DicomTools.h"
#include "support/WidgetApplication.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <functional>

namespace planarexportpanelstest {

// What a planar view looks like to an encoder: a grey ramp with a bright,
// soft-edged spot.
Bitmap sample(int width, int height)
{
    // Four bytes per pixel, rows packed from the top without padding. At width 48, pixel (1, 2)
    // starts at byte (2 * 48 + 1) * 4 = 388.
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(std::size_t(width * height * 4));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t *p = bytes->data() + std::size_t((y * width + x) * 4);
            // The spot is 1 at a third of the width and half the height, (16, 18) for 48 × 36, and
            // falls to about 0.37 some 6.3 pixels away.
            const double spot = std::exp(-(std::pow(x - width / 3.0, 2) + std::pow(y - height / 2.0, 2)) / 40.0);
            // The ramp runs from 20 to just under 120 and the spot adds at most 130, so the sum
            // stays below 255. At (16, 18) it is 20 + 33.3 + 130, stored as 183.
            const std::uint8_t grey = std::uint8_t(std::min(255.0, 20 + 100.0 * x / width + 130 * spot));
            p[0] = p[1] = p[2] = grey;
            // Fully opaque, so the tests can drop alpha and compare colours alone.
            p[3] = 255;
        }
    return Bitmap{width, height, bytes};
}

QAbstractButton *buttonTitled(QMessageBox &box, const QString &title)
{
    // Matches the whole title; the caller has to handle null when no button carries it.
    for (QAbstractButton *button : box.buttons())
        if (button->text() == title)
            return button;
    return nullptr;
}

TEST(PlanarExportPanels, TheAlertHasNoIconAndAnswersTheIndexOfTheButtonClicked)
{
    widgettest::ensureApplication();
    PlanarExportPanels panels;
    const PlanarExportWindow::FormatAlert alert{QStringLiteral("Export planar NM view"),
                                                QStringLiteral("Choose a format for the displayed frame."),
                                                {"DICOM", "PNG", "JPEG", "MP4 Cine", "Cancel"}};
    // Made without a parent, so the unique_ptr is its only owner.
    const std::unique_ptr<QMessageBox> made(PlanarExportPanels::makeAlert(alert, nullptr));
    EXPECT_EQ(made->icon(), QMessageBox::NoIcon);
    EXPECT_EQ(made->text(), alert.text);
    EXPECT_EQ(made->informativeText(), alert.informativeText);
    QStringList titles;
    for (QAbstractButton *button : made->buttons())
        titles.append(button->text());
    // QMessageBox orders its buttons by role and platform, so both lists are sorted and only the
    // titles are compared.
    titles.sort();
    // Sorts a copy: the alert's own order must survive, because the answers below are indices into
    // it.
    QStringList expected = alert.buttons;
    expected.sort();
    EXPECT_EQ(titles, expected);

    struct Case {
        const char *click; // none: Escape
        // The index in the alert's list, so "JPEG" gives 2. "Cancel" sits at index 4 but answers
        // nothing, the same as Escape.
        std::optional<int> answer;
    };
    for (const Case c : {Case{"DICOM", 0}, Case{"JPEG", 2}, Case{"MP4 Cine", 3}, Case{"Cancel", std::nullopt},
                         Case{nullptr, std::nullopt}}) {
        SCOPED_TRACE(c.click ? c.click : "Escape");
        // Registered first, because chooseFormat returns only once the dialog is closed.
        widgettest::whenShown<QMessageBox>([c](QMessageBox &box) {
            if (!c.click) {
                QTest::keyClick(&box, Qt::Key_Escape);
                return;
            }
            QAbstractButton *button = buttonTitled(box, QString::fromUtf8(c.click));
            ASSERT_NE(button, nullptr);
            button->click();
        });
        EXPECT_EQ(panels.chooseFormat(alert), c.answer);
    }
}

TEST(PlanarExportPanels, TheSavePanelStartsInTheFolderAndFiltersOnTheExtension)
{
    widgettest::ensureApplication();
    QTemporaryDir folder;
    // The extension comes without a dot; the panel turns "dcm" into the filter "*.dcm" and uses it
    // as the default suffix.
    const PlanarExportWindow::SaveRequest request{folder.path(), QStringLiteral("NM View 3.dcm"),
                                                  QStringLiteral("dcm")};
    const std::unique_ptr<QFileDialog> panel(PlanarExportPanels::makeSavePanel(request, nullptr));
    EXPECT_EQ(panel->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(QDir(panel->directory()).absolutePath(), QDir(folder.path()).absolutePath());
    EXPECT_EQ(panel->nameFilters(), QStringList({QStringLiteral("*.dcm")}));
    EXPECT_EQ(panel->defaultSuffix(), QStringLiteral("dcm"));
    // Guards front(), which must not be called on an empty list.
    ASSERT_FALSE(panel->selectedFiles().isEmpty());
    EXPECT_EQ(QFileInfo(panel->selectedFiles().front()).fileName(), QStringLiteral("NM View 3.dcm"));

    // Cancelled: no path; accepted: the path.
    PlanarExportPanels panels;
    widgettest::whenShown<QFileDialog>([](QFileDialog &dialog) { dialog.reject(); });
    EXPECT_EQ(panels.chooseFile(request), std::nullopt);
    // QFileDialog makes accept() protected, while QDialog has it public. The call is virtual, so
    // the file dialog's own version still runs.
    widgettest::whenShown<QFileDialog>([](QFileDialog &dialog) { static_cast<QDialog &>(dialog).accept(); });
    const std::optional<QString> chosen = panels.chooseFile(request);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(QFileInfo(*chosen).fileName(), QStringLiteral("NM View 3.dcm"));
}

// ffmpeg's decoding of an image file to rgb24, top row first.
std::optional<std::vector<std::uint8_t>> decodedByFfmpeg(const QString &image, const QString &raw)
{
    // The "-y" lets ffmpeg overwrite an existing raw file without asking, which would otherwise
    // stall the run. The output has no header, just three bytes per pixel.
    const dicomtest::ToolResult run = dicomtest::runTool(
        QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-i", image, "-f", "rawvideo", "-pix_fmt", "rgb24", raw});
    if (run.exitCode != 0)
        return std::nullopt;
    return dicomtest::readFile(raw);
}

TEST(PlanarExportPanels, PNGKeepsThePixelsAndJPEGComesClose)
{
    widgettest::ensureApplication();
    QTemporaryDir folder;
    PlanarExportPanels panels;
    const Bitmap image = sample(48, 36);
    // The source without alpha, in the same layout both decoders deliver: 48 * 36 * 3 = 5184
    // bytes.
    std::vector<std::uint8_t> rgb;
    for (std::size_t i = 0; i < std::size_t(image.width * image.height); ++i)
        for (std::size_t c = 0; c < 3; ++c)
            rgb.push_back((*image.rgba)[i * 4 + c]);

    const QByteArray png = panels.encode(image, PlanarExportWindow::ImageFormat::png);
    const QString pngPath = folder.filePath(QStringLiteral("frame.png"));
    ASSERT_TRUE(dicomtest::writeFileAt(pngPath, dicomtest::Bytes(png.begin(), png.end())));
    const std::optional<dicomtest::PngPixels> read = dicomtest::readPng(pngPath);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->width, image.width);
    EXPECT_EQ(read->height, image.height);
    // PNG is lossless, so every byte has to match.
    EXPECT_EQ(read->rgb, rgb);

    const QByteArray jpeg = panels.encode(image, PlanarExportWindow::ImageFormat::jpeg);
    const QString jpegPath = folder.filePath(QStringLiteral("frame.jpg"));
    ASSERT_TRUE(dicomtest::writeFileAt(jpegPath, dicomtest::Bytes(jpeg.begin(), jpeg.end())));
    const auto decoded = decodedByFfmpeg(jpegPath, folder.filePath(QStringLiteral("frame.rgb")));
    ASSERT_TRUE(decoded);
    // The sizes must agree before the loop below indexes both buffers together.
    ASSERT_EQ(decoded->size(), rgb.size());
    double sum = 0;
    for (std::size_t i = 0; i < rgb.size(); ++i)
        sum += std::abs(int((*decoded)[i]) - int(rgb[i]));
    // JPEG is lossy, so the mean difference per channel is bounded instead: under 2 of 255 levels,
    // a total below 10368 over the 5184 values.
    EXPECT_LT(sum / double(rgb.size()), 2.0);

    // An image without pixels, whether it has no size or a size but no buffer, gives empty bytes.
    EXPECT_TRUE(panels.encode(Bitmap{}, PlanarExportWindow::ImageFormat::png).isEmpty());
    EXPECT_TRUE(panels.encode(Bitmap{4, 4, nullptr}, PlanarExportWindow::ImageFormat::jpeg).isEmpty());
}

TEST(PlanarExportPanels, TheProgressCountsStepsAndTakesACancel)
{
    widgettest::ensureApplication();
    QWidget window;
    window.show();
    QApplication::setActiveWindow(&window);
    PlanarExportPanels panels;
    std::unique_ptr<PlanarExportWindow::Progress> progress =
        panels.showProgress(QStringLiteral("Exporting Dynamic NM Cine\u2026"), 12);
    QProgressDialog *dialog = nullptr;
    // The progress object does not hand out its dialog, so the test looks for a visible one among
    // the application's top-level widgets.
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *found = qobject_cast<QProgressDialog *>(widget); found && found->isVisible())
            dialog = found;
    ASSERT_NE(dialog, nullptr);
    // Turns null when the dialog is deleted, so the last check can ask without touching a dead
    // object.
    const QPointer<QProgressDialog> shown(dialog);
    EXPECT_EQ(dialog->labelText(), QStringLiteral("Exporting Dynamic NM Cine\u2026"));
    EXPECT_EQ(dialog->maximum(), 12);
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    // 5 of 12 stays short of the maximum, where a QProgressDialog by default resets and hides
    // itself.
    progress->advance(5);
    EXPECT_EQ(dialog->value(), 5);
    EXPECT_FALSE(progress->cancelled());
    QPushButton *cancel = dialog->findChild<QPushButton *>();
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->text(), QStringLiteral("Cancel"));
    cancel->click();
    // The click is kept as a state that the exporting code has to ask for; nothing is thrown or
    // called back here.
    EXPECT_TRUE(progress->cancelled());
    progress.reset();
    // An object given to deleteLater() goes only when its deferred delete is handled. No event
    // loop runs here, so those events are sent by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(shown.isNull()) << "the dialog goes with the run";
}

} // namespace planarexportpanelstest
