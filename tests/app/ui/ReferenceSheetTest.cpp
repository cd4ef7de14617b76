// The reference sheet over series built in the test: counting, stepping with
// the buttons and the arrow keys, the text switch shared with the window,
// and the switch between the planar viewer and the plain picture.

#include "app/ui/ReferenceSheet.h"

#include "support/WidgetApplication.h"
#include "viewport/ui/DICOMCorners.h"
#include "viewport/ui/PlanarNMView.h"
#include "workspace/Workspace.h"

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A 4 × 2 frame of one grey (with counts when asked), or with no pixels at all.
ReferenceCapture referenceFrame(std::uint8_t grey, bool withCounts, bool withPixels = true)
{
    ReferenceCapture capture;
    capture.image.width = 4;
    capture.image.height = 2;
    // Without pixels the image keeps its width and height of 4 and 2 while the rgba pointer stays
    // null, which is the case the black-area test needs.
    if (withPixels) {
        // Four bytes for each of the 4 × 2 pixels make 32. The loop then sets bytes 3, 7 and so on
        // up to 31 to 255, so the grey is fully opaque whatever its value.
        std::vector<std::uint8_t> rgba(32, grey);
        for (std::size_t i = 3; i < rgba.size(); i += 4)
            rgba[i] = 255;
        capture.image.rgba = std::make_shared<const std::vector<std::uint8_t>>(std::move(rgba));
    }
    capture.clinical.setDate(QStringLiteral("20240105"));
    // One count per pixel, so 8 values, all equal to the grey. The peak is held at 1 or more: a
    // grey of 0 gives a peak of 1, a grey of 120 gives 120.
    if (withCounts) {
        capture.counts = std::make_shared<const std::vector<float>>(8, float(grey));
        capture.peak = std::max(1.0f, float(grey));
    }
    return capture;
}

// Frame i gets the grey 60 + 30 × i, so frame 0 is 60 and frame 5 is 210. The value is cut to
// eight bits, so an eighth frame (270) would wrap round to 14. The callback decides by index which
// frames carry counts; by default none do.
ReferenceSeries referenceSeries(int frames, const std::function<bool(int)> &withCounts = [](int) { return false; })
{
    ReferenceSeries series;
    series.id = QStringLiteral("1.2.826.0.1.88");
    series.name = QStringLiteral("Captures <b>1</b>");
    series.modality = QStringLiteral("OT");
    for (int i = 0; i < frames; ++i)
        series.frames.push_back(referenceFrame(std::uint8_t(60 + 30 * i), withCounts(i)));
    return series;
}

class ReferenceSheetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        widgettest::ensureApplication();
        window.resize(900, 700);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // The caller owns the sheet although the window is its parent. The pointer is a local of the
    // test, so the sheet goes first and takes itself off the window's children, and nothing is
    // deleted twice.
    std::unique_ptr<ReferenceSheet> open(const ReferenceSeries &series)
    {
        auto sheet = std::make_unique<ReferenceSheet>(series, windowWorkspace, &window);
        sheet->open();
        // The keys go to the active window: the sheet, once the platform says so.
        ReferenceSheet *shown = sheet.get();
        // Activation is asked for again at each poll until the sheet has it or 3 s are over. A
        // failure is only recorded here, because an ASSERT cannot return from a function that
        // gives back a value.
        EXPECT_TRUE(QTest::qWaitFor([shown] {
            if (QApplication::activeWindow() != shown)
                shown->activateWindow();
            return QApplication::activeWindow() == shown;
        }, 3000));
        return sheet;
    }

    // The application exists before the widgets below.
    bool applicationMade = (widgettest::ensureApplication(), true);
    // Members are made in the order they are declared, so the application has to stay above the
    // window: a QWidget cannot be constructed without one.
    QWidget window;
    Workspace windowWorkspace;
};

} // namespace

TEST_F(ReferenceSheetTest, OneFrameCountsOneAndCannotStep)
{
    const std::unique_ptr<ReferenceSheet> sheet = open(referenceSeries(1));
    EXPECT_EQ(sheet->frameText(), QStringLiteral("Frame 1 of 1"));
    EXPECT_FALSE(sheet->previousButton()->isEnabled());
    EXPECT_FALSE(sheet->nextButton()->isEnabled());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_GE(sheet->width(), 500);
    EXPECT_GE(sheet->height(), 360);
    EXPECT_EQ(sheet->minimumSize(), QSize(500, 360));
    // The name is shown as written, not as markup.
    bool named = false;
    for (QLabel *label : sheet->findChildren<QLabel *>())
        if (label->text() == QStringLiteral("Captures <b>1</b>"))
            named = label->textFormat() == Qt::PlainText;
    // The flag stays false both when no label carries the name and when the label would read it as
    // markup, so one check covers the two cases.
    EXPECT_TRUE(named);
    // Return presses nothing: no button takes it.
    for (QPushButton *button : sheet->findChildren<QPushButton *>()) {
        // Push buttons in a QDialog are auto-default unless told otherwise, and Return would then
        // click one of them. Both properties have to be off for the key press below to leave the
        // sheet open.
        EXPECT_FALSE(button->autoDefault()) << button->text().toStdString();
        EXPECT_FALSE(button->isDefault()) << button->text().toStdString();
    }
    QTest::keyClick(sheet.get(), Qt::Key_Return);
    EXPECT_TRUE(sheet->isVisible());
    QTest::keyClick(sheet.get(), Qt::Key_Escape);
    EXPECT_FALSE(sheet->isVisible()) << "Escape is Done";
}

TEST_F(ReferenceSheetTest, ArrowKeysAndButtonsStepWithinTheSeries)
{
    const std::unique_ptr<ReferenceSheet> sheet = open(referenceSeries(6));
    EXPECT_EQ(sheet->frameText(), QStringLiteral("Frame 1 of 6"));
    QTest::keyClick(sheet.get(), Qt::Key_Left);
    EXPECT_EQ(sheet->index(), 0) << "Left on the first frame does nothing";
    EXPECT_FALSE(sheet->previousButton()->isEnabled());

    // The text counts from 1 and the index from 0. Right goes to index 1, the button to 2 ("Frame
    // 3 of 6"), two more Rights to 4 and the button to 5, which is the last frame.
    QTest::keyClick(sheet.get(), Qt::Key_Right);
    EXPECT_EQ(sheet->index(), 1);
    sheet->nextButton()->click();
    EXPECT_EQ(sheet->frameText(), QStringLiteral("Frame 3 of 6"));
    for (int i = 0; i < 2; ++i)
        QTest::keyClick(sheet.get(), Qt::Key_Right);
    sheet->nextButton()->click();
    EXPECT_EQ(sheet->frameText(), QStringLiteral("Frame 6 of 6"));
    EXPECT_FALSE(sheet->nextButton()->isEnabled());
    QTest::keyClick(sheet.get(), Qt::Key_Right);
    EXPECT_EQ(sheet->index(), 5) << "Right on the last frame does nothing";
    sheet->previousButton()->click();
    EXPECT_EQ(sheet->frameText(), QStringLiteral("Frame 5 of 6"));
    EXPECT_TRUE(sheet->nextButton()->isEnabled());

    // The picture follows the index without being built again.
    const QPointer<ReferencePicture> picture = sheet->picture();
    ASSERT_FALSE(picture.isNull());
    QTest::keyClick(sheet.get(), Qt::Key_Left);
    // The QPointer turns null if the picture is destroyed, so this would also catch a new picture
    // that happened to be built at the old address.
    EXPECT_EQ(sheet->picture(), picture.data());
}

TEST_F(ReferenceSheetTest, TheTextButtonFlipsTheWindowsSwitchAndTheCorners)
{
    // Set before the sheet opens, so that it starts with its corner texts and the first click
    // turns them off.
    windowWorkspace.viewportTextVisible.set(true);
    const std::unique_ptr<ReferenceSheet> sheet = open(referenceSeries(2));
    ASSERT_NE(sheet->picture(), nullptr);
    ASSERT_NE(sheet->picture()->corners(), nullptr);
    EXPECT_EQ(sheet->textButton()->accessibleName(), QStringLiteral("Toggle viewport text"));
    EXPECT_FALSE(sheet->textButton()->icon().isNull());

    // The picture is asked for again after each switch, so the checks hold whether the sheet keeps
    // its picture or puts another in its place.
    sheet->textButton()->click();
    EXPECT_FALSE(windowWorkspace.viewportTextVisible());
    ASSERT_NE(sheet->picture(), nullptr);
    EXPECT_EQ(sheet->picture()->corners(), nullptr);

    // A change made elsewhere (the panes' own toggle) reaches the sheet.
    windowWorkspace.viewportTextVisible.set(true);
    ASSERT_NE(sheet->picture(), nullptr);
    EXPECT_NE(sheet->picture()->corners(), nullptr);
}

TEST_F(ReferenceSheetTest, FramesWithAndWithoutCountsSwitchBetweenViewerAndPicture)
{
    windowWorkspace.viewportTextVisible.set(true);
    // Frames 0 and 2 carry counts and frames 1 and 3 do not, so each step in this test changes the
    // kind of view.
    const std::unique_ptr<ReferenceSheet> sheet = open(referenceSeries(4, [](int i) { return i % 2 == 0; }));
    const QPointer<PlanarNMView> first = sheet->planarView();
    ASSERT_FALSE(first.isNull()) << "a frame with counts shows in the planar viewer";
    EXPECT_EQ(sheet->picture(), nullptr);
    sheet->nextButton()->click();
    EXPECT_EQ(sheet->planarView(), nullptr);
    ASSERT_NE(sheet->picture(), nullptr);
    sheet->nextButton()->click();
    ASSERT_NE(sheet->planarView(), nullptr);
    EXPECT_EQ(sheet->planarView()->frameIndex(), 2);

    // Without the texts the viewer shows no overlays.
    windowWorkspace.viewportTextVisible.set(false);
    ASSERT_NE(sheet->planarView(), nullptr);
    // Hidden corners and no corners at all both pass. On an empty list value(0) gives a null
    // pointer instead of reading out of bounds.
    EXPECT_TRUE(sheet->planarView()->findChildren<DICOMCorners *>().value(0) == nullptr
                || !sheet->planarView()->findChildren<DICOMCorners *>().value(0)->isVisible());
    windowWorkspace.viewportTextVisible.set(true);

    // A step made inside the viewer moves the sheet; the viewer that made it
    // outlives its own event.
    const QPointer<PlanarNMView> stepping = sheet->planarView();
    // The step goes from frame 2, which has counts, to frame 3, which has none, so the viewer is
    // replaced while its own call is still on the stack. Deleting it at once would leave step()
    // running in a dead object.
    stepping->step(1);
    EXPECT_EQ(sheet->index(), 3);
    EXPECT_EQ(sheet->frameText(), QStringLiteral("Frame 4 of 4"));
    EXPECT_FALSE(stepping.isNull()) << "not deleted under its own step";
    EXPECT_NE(sheet->picture(), nullptr);
    // A deferred deletion is carried out by the event loop, so the loop has to run before the
    // pointer can be seen to turn null.
    QTest::qWait(20);
    EXPECT_TRUE(stepping.isNull()) << "gone once its event returned";
}

TEST_F(ReferenceSheetTest, ACaptureWithoutPixelsIsABlackArea)
{
    // The texts are off so that no light corner text counts among the pixels that have to be
    // black.
    windowWorkspace.viewportTextVisible.set(false);
    ReferenceSeries series = referenceSeries(1);
    series.frames.front() = referenceFrame(0, false, false);
    const std::unique_ptr<ReferenceSheet> sheet = open(series);
    ASSERT_NE(sheet->picture(), nullptr);
    EXPECT_TRUE(sheet->picture()->pictureRect().isEmpty());
    const QImage area = sheet->picture()->grab().toImage();
    ASSERT_FALSE(area.isNull());
    EXPECT_EQ(widgettest::countPixels(area, area.rect(), [](QColor c) { return c != QColor(Qt::black); }), 0);

    // A frame with pixels fills the middle, aspect kept: 4 × 2 is twice as wide as high.
    const std::unique_ptr<ReferenceSheet> shown = open(referenceSeries(1));
    const QRectF drawn = shown->picture()->pictureRect();
    ASSERT_FALSE(drawn.isEmpty());
    EXPECT_NEAR(drawn.width() / drawn.height(), 2.0, 0.01);
    EXPECT_NEAR(drawn.center().x(), shown->picture()->width() / 2.0, 1);
    EXPECT_NEAR(drawn.center().y(), shown->picture()->height() / 2.0, 1);
}

TEST_F(ReferenceSheetTest, AWindowStudyThatEndsClosesTheSheet)
{
    // The workspace is on the heap so that it can end before the sheet that reads it, which the
    // fixture's own member could not do.
    auto owned = std::make_unique<Workspace>();
    // A plain pointer, since the sheet is expected to delete itself; a smart pointer here would
    // delete it a second time. The QPointer tells when it has gone.
    auto *sheet = new ReferenceSheet(referenceSeries(3), *owned, &window);
    const QPointer<ReferenceSheet> watched = sheet;
    sheet->open();
    owned.reset();
    EXPECT_FALSE(watched.isNull() && watched->isVisible());
    // Nothing left to read: the text button and the steps do no harm.
    if (watched) {
        // Both clicks come after the workspace has ended, so neither handler may reach into it.
        watched->textButton()->click();
        watched->nextButton()->click();
    }
    QTest::qWait(20);
    EXPECT_TRUE(watched.isNull());
}
