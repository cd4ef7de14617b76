// The workstation's sheets, its cursor readout and its browser expansion in
// the real window: a generated PET/CT study with a three-frame secondary
// capture, opened through the launcher; the grabs are kept in artifacts/.
// Also the window's set-up over a temporary catalogue: a moved database
// folder renews the session and cuts the old study's imports and errors off.

#include "app/PositionReadout.h"
#include "app/ui/AnnotationPresenter.h"
#include "app/ui/CommandButton.h"
#include "app/ui/CommandPopover.h"
#include "app/ui/CommandToolbar.h"
#include "app/ui/PositionReadoutLabel.h"
#include "app/ui/ReferenceSheet.h"
#include "app/ui/StudySession.h"
#include "app/ui/TarnwellApp.h"
#include "app/ui/ViewerWindow.h"
#include "app/ui/Workstation.h"
#include "app/ui/WorkstationContent.h"
#include "base/TextFormat.h"
#include "browser/ui/SeriesBrowserRow.h"
#include "browser/ui/WorkstationDragSource.h"
#include "database/StudyDatabase.h"
#include "import/StudyImport.h"
#include "launcher/LauncherStatus.h"
#include "launcher/ui/LauncherSheets.h"
#include "launcher/ui/LauncherStatusLine.h"
#include "launcher/ui/StudyDatabaseLauncher.h"
#include "preferences/ui/WorkstationStyle.h"
#include "support/DicomBuilder.h"
#include "support/LauncherRoad.h"
#include "support/PetCtStudy.h"
#include "support/WidgetApplication.h"
#include "viewport/ui/DICOMCorners.h"
#include "browser/ui/SeriesBrowserPanel.h"
#include "viewport/ui/Viewport.h"
#include "viewport/ui/ViewportInputView.h"
#include "grid/ui/AssignedPane.h"
#include "grid/ui/WorkstationGrid.h"
#include "workspace/Workspace.h"

#include <QAbstractAnimation>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace sheetswindow {

// The capture derives its other identifiers from this one: ".90" is added for the series and
// ".90.1" for the instance.
const char *const studyUID = "1.2.826.0.1.3680043.9.7777.1";

// Three 48 × 32 RGB frames: an orange block on black, moving right frame by frame.
bool writeCapture(const QString &folder)
{
    constexpr int columns = 48;
    constexpr int rows = 32;
    constexpr int frames = 3;
    dicomtest::Bytes pixels;
    for (int f = 0; f < frames; ++f)
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < columns; ++x) {
                // The block is 12 columns wide and 16 rows high and moves by its own width:
                // columns 6 to 17 in frame 0, 18 to 29 in frame 1 and 30 to 41 in frame 2. It
                // stays within the 48 columns, and no two frames share a block pixel.
                const bool block = y >= 8 && y < 24 && x >= 6 + 12 * f && x < 18 + 12 * f;
                // Red, green and blue follow each other for each pixel, the layout that a planar
                // configuration of 0 declares below. Three frames come to 48 × 32 × 3 × 3 = 13824
                // bytes.
                pixels.push_back(block ? 255 : 0);
                pixels.push_back(block ? 140 : 0);
                pixels.push_back(block ? 0 : 0);
            }
    dicomtest::DatasetBuilder b;
    // The standard class for Secondary Capture images.
    b.text(0x00080016, "UI", "1.2.840.10008.5.1.4.1.1.7");
    b.text(0x00080018, "UI", std::string(studyUID) + ".90.1");
    b.text(0x00080020, "DA", "20240105");
    b.text(0x00080060, "CS", "OT");
    b.text(0x0008103E, "LO", "Captures");
    b.text(0x00100010, "PN", "Doe^Jane");
    b.text(0x00100020, "LO", "P-17");
    b.text(0x0020000D, "UI", studyUID);
    b.text(0x0020000E, "UI", std::string(studyUID) + ".90");
    b.text(0x00200011, "IS", "90");
    b.text(0x00200013, "IS", "1");
    // From here to the pixel data the elements describe how the bytes above are to be read: three
    // interleaved samples of eight unsigned bits, with 7 as the highest bit. Change them together
    // with the loop, or the frames decode to something else.
    b.us(0x00280002, {3});
    b.text(0x00280004, "CS", "RGB");
    b.us(0x00280006, {0});
    b.text(0x00280008, "IS", std::to_string(frames));
    b.us(0x00280010, {rows});
    b.us(0x00280011, {columns});
    b.us(0x00280100, {8});
    b.us(0x00280101, {8});
    b.us(0x00280102, {7});
    b.us(0x00280103, {0});
    b.nativePixels(pixels, "OB");
    const dicomtest::Bytes bytes = dicomtest::buildFile(b, TransferSyntax::explicitLE);
    QFile file(QDir(folder).filePath(QStringLiteral("capture.dcm")));
    // A short write counts as a failure, so a truncated file is not handed to the import. The file
    // is closed when it goes out of scope.
    return file.open(QIODevice::WriteOnly)
           && file.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size())) == qint64(bytes.size());
}

// A temporary home for the user defaults and the catalogue, in place before
// the application is made.
struct SheetsHome {
    QTemporaryDir folder;
    SheetsHome() { widgettest::useTemporaryHome(folder); }
    QString filePath(const QString &name) const { return folder.filePath(name); }
};

bool waitUntil(const std::function<bool()> &condition, int milliseconds)
{
    return QTest::qWaitFor(condition, milliseconds);
}

// The block's own colour (255, 140, 0) passes with room on each side, which lets slightly blended
// pixels through. A half-dark edge pixel such as (128, 70, 0) does not count.
bool orange(QColor c)
{
    return c.red() > 200 && c.green() > 90 && c.green() < 190 && c.blue() < 60;
}

bool nearWhite(QColor c)
{
    return c.red() > 200 && c.green() > 200 && c.blue() > 200;
}

// A window of the application with the PET/CT study and the capture open.
class SheetsStudy : public ::testing::Test
{
protected:
    // The study and the capture are written to the same folder, so that one opening takes in both.
    // A failed ASSERT here makes the test body be skipped, so the tests can rely on the window and
    // the content being set.
    void SetUp() override
    {
        const QString folder = home.filePath(QStringLiteral("PETCT"));
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(dicomtest::writePetCtStudy(folder));
        ASSERT_TRUE(writeCapture(folder));
        content = widgettest::openInNewWindow(application, folder, window);
        ASSERT_NE(content, nullptr) << "the study did not open";
        QTest::qWait(300);
    }

    void TearDown() override { application.quit(); }

    // Looked up on each call instead of being kept, because a renewed session has another
    // workspace.
    Workspace &study() { return window->session().workstation().workspace(); }

    // Panes that show a projection are passed over even if they have the role, as are hidden ones.
    // The result is null when the layout shows no such pane.
    Viewport *pane(Pane role) const
    {
        for (Viewport *candidate : content->grid()->findChildren<Viewport *>())
            if (candidate->isVisible() && candidate->facts().role == role && !candidate->facts().showsProjection)
                return candidate;
        return nullptr;
    }

    // In the window's coordinates, so that the rectangle fits a grab of the whole window.
    QRect inWindow(const QWidget *widget) const { return {widget->mapTo(window, QPoint(0, 0)), widget->size()}; }

    SeriesBrowserPanel *browser() const { return qobject_cast<SeriesBrowserPanel *>(content->browserPanel()); }

    // Declared before the application, so the temporary defaults and catalogue are in place when
    // it is constructed, and are removed only after it has ended.
    SheetsHome home;
    TarnwellApp application;
    ViewerWindow *window = nullptr;
    WorkstationContent *content = nullptr;
};

} // namespace sheetswindow

using namespace sheetswindow;

TEST_F(SheetsStudy, AnnotateOpensTheSheetAndTheSavedTextIsDrawnBesideTheMark)
{
    Viewport *fused = pane(Pane::fused);
    ASSERT_NE(fused, nullptr);
    QWidget *input = fused->inputView();
    // The point lies 60 to the left of the middle and 40 below it, in the coordinates of the input
    // view that receives the mouse events.
    const QPoint at(input->width() / 2 - 60, input->height() / 2 + 40);
    // Taken before the mark exists. The image itself may have light pixels at this place, so the
    // label can only be shown by comparison.
    const QImage before = widgettest::grab(*window);

    study().marks().tool.set(DrawTool::annotate);
    // Press and release fall on the same point, which makes this a plain click and not a drag.
    QTest::mouseMove(input, at);
    QTest::mousePress(input, Qt::LeftButton, {}, at);
    QTest::mouseRelease(input, Qt::LeftButton, {}, at);
    // The sheet comes up through the event loop after the click has made a draft, so it has to be
    // waited for.
    ASSERT_TRUE(waitUntil([&] { return content->annotationPresenter()->sheet() != nullptr; }, 5000))
        << "the click made no draft, or the draft no sheet";
    QDialog *sheet = content->annotationPresenter()->sheet();
    ASSERT_TRUE(waitUntil([&] { return sheet->isVisible(); }, 2000));
    EXPECT_EQ(sheet->width(), 320);
    EXPECT_TRUE(sheet->isModal() || sheet->windowModality() == Qt::WindowModal);
    EXPECT_EQ(sheet->parentWidget()->window(), window);
    widgettest::keepArtifact(widgettest::grab(*sheet), QStringLiteral("annotation-sheet.png"));

    QLineEdit *field = content->annotationPresenter()->field();
    field->setFocus();
    // The blanks at both ends are typed on purpose: the stored note below has to be "Lesion 1"
    // without them.
    QTest::keyClicks(field, QStringLiteral("  Lesion 1  "));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return content->annotationPresenter()->sheet() == nullptr; }, 2000));
    EXPECT_FALSE(study().marks().annotationDraft());
    // The draft has become a single measurement. With none the call to front() below would be
    // undefined, hence an ASSERT.
    ASSERT_EQ(study().marks().measurements().size(), 1u);
    EXPECT_EQ(study().marks().measurements().front().note, QStringLiteral("Lesion 1"));

    // The label is drawn beside the mark: light pixels appear around the click.
    const QImage after = widgettest::grab(*window, 300);
    widgettest::keepArtifact(after, QStringLiteral("annotation-label.png"));
    // A box of 240 × 120 with the click in its middle, cut to the input view so that texts outside
    // the pane cannot count.
    const QRect around = QRect(input->mapTo(window, at) - QPoint(120, 60), QSize(240, 120)).intersected(inWindow(input));
    const auto changedLight = [&](const QImage &image) {
        return widgettest::countPixels(image, around, [](QColor c) { return c.lightness() > 170; });
    };
    // Both grabs are counted over the same box, and the margin of 20 keeps small changes in
    // drawing from passing for a label.
    EXPECT_GT(changedLight(after), changedLight(before) + 20) << "no label pixels beside the mark";
}

TEST_F(SheetsStudy, TheStatusBarEndsWithTheCursorReadout)
{
    PositionReadoutLabel *readout = content->positionReadout();
    ASSERT_NE(readout, nullptr);
    ASSERT_TRUE(readout->isVisible());
    EXPECT_TRUE(readout->text().startsWith(QStringLiteral("LPS   "))) << readout->text().toStdString();
    // The last item at the right end of the status bar.
    QWidget *bar = content->statusBar();
    const QRect place(readout->mapTo(bar, QPoint(0, 0)), readout->size());
    EXPECT_GT(place.right(), bar->width() - 40);
    // Only direct children are compared, since their geometry is given in the bar's own
    // coordinates; a deeper child's would be relative to its parent.
    for (QWidget *other : bar->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (other != readout && other->isVisible())
            EXPECT_LE(other->geometry().right(), place.left()) << other->metaObject()->className();
    // The caption font's digits share one width, so the text holds still.
    const QFontMetricsF metrics(readout->font());
    // The dash in the list is passed over, so the digits 1 to 9 are what is measured against the
    // 0.
    for (const QChar digit : QStringLiteral("123456789-"))
        if (digit != u'-')
            EXPECT_DOUBLE_EQ(metrics.horizontalAdvance(digit), metrics.horizontalAdvance(u'0')) << digit.toLatin1();

    const QImage status = widgettest::grab(*bar);
    widgettest::keepArtifact(status, QStringLiteral("status-readout.png"));
    // Sampled two pixels to the left of the label, where only the bar's own background shows.
    // Measuring the text by its difference from this colour works on a dark bar as well as on a
    // light one.
    const QColor background = status.pixelColor(place.left() - 2, 2);
    const int drawn = widgettest::countPixels(status, place, [&](QColor c) {
        return std::abs(c.lightness() - background.lightness()) > 60;
    });
    EXPECT_GT(drawn, 40) << "the readout's text is drawn";

    // One Up on the axial pane moves its slice, and the readout with it.
    window->activateWindow();
    // The key has to find the window active, or it might not be delivered to the pane that has the
    // focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    study().focus(Pane::axial);
    const QString before = readout->text();
    // Sent to the native window handle and not to a widget, so the key takes the path through Qt's
    // window handling that a real key press takes.
    QTest::keyClick(window->windowHandle(), Qt::Key_Up);
    // The first check shows that the readout moved, the second that it moved to the position
    // worked out from the workspace. Either one alone could hold with a stale or a wrong text.
    EXPECT_NE(readout->text(), before);
    EXPECT_EQ(readout->text(), positionReadout(study().activeWorkspace()).value_or(QString()));
}

TEST_F(SheetsStudy, ACaptureRowOpensTheReferenceSheet)
{
    SeriesBrowserPanel *panel = browser();
    ASSERT_NE(panel, nullptr);
    SeriesBrowserRow *captureRow = nullptr;
    // The model's items and the panel's widgets run in parallel, so the index found in one is used
    // in the other.
    for (std::size_t i = 0; i < panel->model().items.size(); ++i)
        if (panel->model().items[i].kind == SeriesBrowserItem::Kind::referenceRow
            && panel->model().items[i].name.contains(QStringLiteral("Captures")))
            captureRow = qobject_cast<SeriesBrowserRow *>(panel->itemWidgets()[i]);
    ASSERT_NE(captureRow, nullptr) << "the capture is listed as a reference row";
    // Turned on first so that the corner texts can be looked for in the grab, and so that the text
    // button has something to switch off.
    study().viewportTextVisible.set(true);
    QTest::mouseClick(captureRow->dragSource(), Qt::LeftButton, {}, QPoint(20, 10));
    ASSERT_TRUE(waitUntil([&] { return content->referenceSheet() && content->referenceSheet()->isVisible(); }, 3000));
    ReferenceSheet *sheet = content->referenceSheet();
    ASSERT_TRUE(content->reference().has_value());
    EXPECT_EQ(sheet->frameText(), QStringLiteral("Frame 1 of 3"));
    EXPECT_EQ(sheet->size(), QSize(740, 590));
    ReferencePicture *picture = sheet->picture();
    ASSERT_NE(picture, nullptr) << "a capture without counts shows as a picture";

    const QImage first = widgettest::grab(*sheet, 150);
    widgettest::keepArtifact(first, QStringLiteral("reference-sheet.png"));
    // The picture's place in the sheet's coordinates, to match a grab of the whole sheet.
    const QRect area(picture->mapTo(sheet, QPoint(0, 0)), picture->size());
    // Black whether or not the picture reaches the edge of its area: beside the frame lies the
    // empty area, and the frame's own first six columns are black.
    EXPECT_NEAR(first.pixelColor(area.left() + 3, area.center().y()).lightness(), 0, 10) << "on black";
    const int blockPixels = widgettest::countPixels(first, area, orange);
    EXPECT_GT(blockPixels, 2000) << "the capture's pixels";
    // The corner texts over the picture.
    const QRect bottomLeft(area.left(), area.bottom() - 60, 200, 60);
    EXPECT_GT(widgettest::countPixels(first, bottomLeft, nearWhite), 10);

    sheet->nextButton()->click();
    EXPECT_EQ(sheet->frameText(), QStringLiteral("Frame 2 of 3"));
    const QImage second = widgettest::grab(*sheet, 100);
    // The block moved right.
    const QRect leftHalf(area.left(), area.top(), area.width() / 2 - 40, area.height());
    EXPECT_LT(widgettest::countPixels(second, leftHalf, orange), widgettest::countPixels(first, leftHalf, orange));

    // The text button: the corners go here and in the panes behind.
    sheet->textButton()->click();
    EXPECT_FALSE(study().viewportTextVisible());
    const QImage plain = widgettest::grab(*sheet, 100);
    widgettest::keepArtifact(plain, QStringLiteral("reference-sheet-no-text.png"));
    // The picture is asked for and measured again, since switching the text may have changed it or
    // its place.
    const QRect area2(sheet->picture()->mapTo(sheet, QPoint(0, 0)), sheet->picture()->size());
    EXPECT_EQ(widgettest::countPixels(plain, QRect(area2.left(), area2.bottom() - 60, 200, 60), nearWhite), 0);
    EXPECT_EQ(widgettest::countPixels(plain, QRect(area2.left(), area2.top(), 200, 80), nearWhite), 0);
    // The sheet and the panes share one switch, so the button pressed in the sheet has to reach
    // the viewports behind it too.
    for (Viewport *shown : content->grid()->findChildren<Viewport *>())
        EXPECT_FALSE(shown->environment().textVisible);
    // A second click puts the texts back, which shows that the button toggles and does not only
    // switch off.
    sheet->textButton()->click();
    EXPECT_TRUE(study().viewportTextVisible());

    // Done closes it and clears the screen's reference.
    const QPointer<ReferenceSheet> watched = sheet;
    sheet->doneButton()->click();
    // Closed may mean deleted or just hidden. The QPointer makes the question safe to ask in both
    // cases.
    ASSERT_TRUE(waitUntil([&] { return watched.isNull() || !watched->isVisible(); }, 2000));
    EXPECT_FALSE(content->reference().has_value());
}

TEST_F(SheetsStudy, AStudyHeaderOpensHalfWayAt80Milliseconds)
{
    SeriesBrowserPanel *panel = browser();
    ASSERT_NE(panel, nullptr);
    // Looked up anew on each call, because opening and closing the header changes the list of
    // widgets and an old pointer might be dead. A study header is told from an acquisition header
    // by its empty acquisition ID.
    const auto studyHeader = [&]() -> BrowserHeader * {
        for (std::size_t i = 0; i < panel->model().items.size(); ++i)
            if (panel->model().items[i].kind == SeriesBrowserItem::Kind::header
                && panel->model().items[i].acquisitionID.isEmpty())
                return qobject_cast<BrowserHeader *>(panel->itemWidgets()[i]);
        return nullptr;
    };
    ASSERT_NE(studyHeader(), nullptr);
    // Stands for reduced motion: with this effect off, the panel opens and closes without an
    // animation. The setting belongs to the whole application, so the test also turns it off at
    // its end.
    QApplication::setEffectEnabled(Qt::UI_General, false);
    if (!studyHeader()->isExpanded())
        QTest::mouseClick(studyHeader(), Qt::LeftButton, {}, QPoint(30, 8));
    QTest::qWait(100);
    ASSERT_TRUE(studyHeader()->isExpanded());
    const std::size_t openItems = panel->itemWidgets().size();
    // The sum leaves out frame 0 and is the height that the reopened list has to reach again at
    // the end.
    int openHeight = 0;
    for (std::size_t i = 1; i < panel->itemFrames().size(); ++i)
        openHeight += panel->itemFrames()[i]->height();

    // Closed at once with reduced motion.
    QTest::mouseClick(studyHeader(), Qt::LeftButton, {}, QPoint(30, 8));
    ASSERT_LT(panel->itemWidgets().size(), openItems);
    // With the effect off there must be no animation left that could still change the heights
    // measured below.
    EXPECT_EQ(panel->expansionAnimation(), nullptr);
    QTest::qWait(100);

    // Opened with the animation, looked at 80 ms in.
    QApplication::setEffectEnabled(Qt::UI_General, true);
    // Counted while the study is closed; it tells the sums further down where to begin.
    const std::size_t closedItems = panel->itemWidgets().size();
    QTest::mouseClick(studyHeader(), Qt::LeftButton, {}, QPoint(30, 8));
    QAbstractAnimation *animation = panel->expansionAnimation();
    ASSERT_NE(animation, nullptr);
    // Pausing takes the clock out of the test: the time is then set by hand to 80 ms, so a slow
    // machine sees the same state as a fast one.
    animation->pause();
    animation->setCurrentTime(80);
    const QImage half = widgettest::grab(*panel, 50);
    widgettest::keepArtifact(half, QStringLiteral("browser-half-open.png"));
    int grown = 0;
    // The two sums cover the same frames. This one adds the heights they have at the moment, the
    // next the heights they would have when fully open, so a value between 0 and the second sum
    // means half-way open.
    for (std::size_t i = closedItems - 1; i < panel->itemFrames().size(); ++i)
        grown += panel->itemFrames()[i]->height();
    int finalHeight = 0;
    for (std::size_t i = closedItems - 1; i < panel->itemFrames().size(); ++i)
        finalHeight += panel->itemFrames()[i]->naturalHeight(panel->itemFrames()[i]->width());
    EXPECT_GT(grown, 0);
    EXPECT_LT(grown, finalHeight);
    // Qt holds a time past the end to the animation's duration, so this finishes any animation of
    // 200 ms or less.
    animation->setCurrentTime(200);
    QTest::qWait(50);
    const QImage open = widgettest::grab(*panel, 50);
    widgettest::keepArtifact(open, QStringLiteral("browser-open.png"));
    EXPECT_EQ(panel->itemWidgets().size(), openItems);
    int reopened = 0;
    for (std::size_t i = 1; i < panel->itemFrames().size(); ++i)
        reopened += panel->itemFrames()[i]->height();
    // Compared with the height measured before closing, over the same range of frames: the
    // animation must end exactly where the unanimated list stood.
    EXPECT_EQ(reopened, openHeight);
    QApplication::setEffectEnabled(Qt::UI_General, false);
}

namespace sheetswindow {

// One window on its launcher over a temporary catalogue, with no study.
class EmptyWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window = application.newWindow();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }

    void TearDown() override { application.quit(); }

    // The window starts on the launcher. Hiding the database brings up the workstation's screen,
    // after a short run of the event loop. The result is null if another kind of screen is
    // showing, so callers check it.
    WorkstationContent *showScreen()
    {
        Workstation &station = window->session().workstation();
        station.workspace().studies().databaseVisible.set(false);
        QTest::qWait(50);
        return qobject_cast<WorkstationContent *>(station.currentScreen());
    }

    // A series of n grey 4 × 4 frames without counts.
    static ReferenceSeries greySeries(int n)
    {
        ReferenceSeries series;
        series.id = QStringLiteral("1.2.826.0.1.99");
        series.name = QStringLiteral("Surview");
        for (int i = 0; i < n; ++i) {
            ReferenceCapture capture;
            capture.image.width = 4;
            capture.image.height = 4;
            // 4 × 4 pixels of four bytes make 64, all with the same value, alpha included. Frame 0
            // has 100 and frame 5 has 200; from a ninth frame on (260) the eight bits would wrap
            // round.
            capture.image.rgba = std::make_shared<const std::vector<std::uint8_t>>(64, std::uint8_t(100 + 20 * i));
            series.frames.push_back(std::move(capture));
        }
        return series;
    }

    SheetsHome home;
    TarnwellApp application;
    ViewerWindow *window = nullptr;
};

} // namespace sheetswindow

TEST_F(EmptyWindow, EveryOpeningOfTheReferenceSheetStartsAtItsFirstFrameAndAnEmptySeriesOpensNothing)
{
    WorkstationContent *content = showScreen();
    ASSERT_NE(content, nullptr);

    // An empty series has no first frame to show, so neither a sheet nor a stored reference may
    // come of it.
    content->showReferenceSheet(greySeries(0));
    EXPECT_EQ(content->referenceSheet(), nullptr);
    EXPECT_FALSE(content->reference().has_value());

    content->showReferenceSheet(greySeries(6));
    ReferenceSheet *sheet = content->referenceSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(content->reference().has_value());
    EXPECT_EQ(content->reference()->frames.size(), 6u);
    // Four steps from "Frame 1" lead to "Frame 5", away from the start, so that a remembered
    // position would show at the next opening.
    for (int i = 0; i < 4; ++i)
        sheet->nextButton()->click();
    EXPECT_EQ(sheet->frameText(), QStringLiteral("Frame 5 of 6"));
    QTest::keyClick(sheet, Qt::Key_Escape);
    // The stored reference is cleared when the sheet closes. Waiting for that makes the next call
    // a new opening and not a change to a sheet that is still open.
    ASSERT_TRUE(waitUntil([&] { return !content->reference().has_value(); }, 2000));

    content->showReferenceSheet(greySeries(6));
    ASSERT_NE(content->referenceSheet(), nullptr);
    EXPECT_EQ(content->referenceSheet()->frameText(), QStringLiteral("Frame 1 of 6"));

    // The study ends under the open sheet (a new database folder): it goes
    // with the screen, and nothing is left to read it.
    const QPointer<ReferenceSheet> open = content->referenceSheet();
    // Renewing ends the workspace that the sheet reads from. The short wait after it lets deferred
    // deletions run before the pointer is checked.
    window->session().renew();
    QTest::qWait(50);
    EXPECT_TRUE(open.isNull());
}

TEST_F(EmptyWindow, AMovedDatabaseFolderRenewsTheSessionAndCutsTheOldStudyOff)
{
    StudyDatabase &database = application.database();
    StudySession &session = window->session();
    const QUuid firstSession = session.session();
    Workspace *oldStudy = &session.workstation().workspace();
    const QPointer<Workspace> watched = oldStudy;
    // The old study's hooks, as the window installed them.
    const auto reportError = oldStudy->marks().patientNotes->annotationFiles.reportError;
    const StudyImporter importer = oldStudy->studies().importer;
    ASSERT_TRUE(reportError);
    // While the folder is the same, an annotation-store error reaches the alert.
    reportError(QStringLiteral("The annotations could not be written."));
    EXPECT_EQ(database.error(), std::optional<QString>(QStringLiteral("The annotations could not be written.")));
    QMessageBox *alert = nullptr;
    // The alert is searched for at each poll, because it may be built only once the event loop
    // runs.
    ASSERT_TRUE(waitUntil([&] {
        alert = window->findChild<QMessageBox *>();
        return alert && alert->isVisible();
    }, 2000));
    EXPECT_EQ(alert->text(), QStringLiteral("The annotations could not be written."));
    alert->button(QMessageBox::Ok)->click();
    EXPECT_FALSE(database.error()) << "the alert's OK clears the error";

    // The database folder moves.
    const QString moved = home.filePath(QStringLiteral("Moved/Studies.json"));
    // The folder is made beforehand, so that the catalogue can be written to its new place.
    ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral("Moved"))));
    database.setFile(moved);
    ASSERT_TRUE(waitUntil([&] { return session.session() != firstSession; }, 3000)) << "no new session";
    // From here on the plain pointer to the old workspace must not be used any more; the rest of
    // the test works with the two copied hooks.
    EXPECT_TRUE(watched.isNull()) << "the old study's workspace ended";
    EXPECT_NE(qobject_cast<StudyDatabaseLauncher *>(session.workstation().currentScreen()), nullptr)
        << "the window shows the launcher again";

    // What the old study still delivers is dropped: an import that finishes
    // now is not ingested into the new catalogue, and its errors are not shown.
    StudyImport late;
    StudyRecord record;
    record.id = QStringLiteral("1.2.826.0.1.555");
    record.folder = home.filePath(QStringLiteral("Late"));
    // Keyed by the record's own ID, the one that is searched for in the catalogue below.
    late.catalog.emplace(record.id, record);
    // Called on the old study's copy, after the move. It has to return without touching the
    // catalogue.
    importer.catalogue(late);
    reportError(QStringLiteral("Too late."));
    QTest::qWait(100);
    // Both the event loop and the saving are finished before the records are read, so that an
    // import wrongly taken in would have arrived and be seen.
    database.finishSaving();
    for (const StudyRecord &kept : database.records())
        EXPECT_NE(kept.id, record.id);
    EXPECT_FALSE(database.error());

    // The new session's own hooks work on the new folder.
    Workspace &fresh = session.workstation().workspace();
    // The very same import now goes through the new session's hook and is kept. This shows that
    // the record was acceptable and that its absence above was due to the old hook being cut off.
    fresh.studies().importer.catalogue(late);
    database.finishSaving();
    EXPECT_TRUE(waitUntil([&] {
        for (const StudyRecord &kept : database.records())
            if (kept.id == record.id)
                return true;
        return false;
    }, 3000));
    // Both sides are turned into absolute paths, so a relative spelling of the same folder does
    // not count as a difference.
    EXPECT_EQ(QFileInfo(fresh.marks().patientNotes->annotationFiles.databaseFolder()).absoluteFilePath(),
              QFileInfo(home.filePath(QStringLiteral("Moved"))).absoluteFilePath());
}

TEST_F(EmptyWindow, SaveCopyShowsOnlyWhileTheSnapshotsMessageAndFileBothExist)
{
    WorkstationContent *content = showScreen();
    ASSERT_NE(content, nullptr);
    Workspace &windowWorkspace = window->session().workstation().workspace();
    QPushButton *saveCopy = content->saveCopyButton();
    ASSERT_NE(saveCopy, nullptr);
    EXPECT_EQ(saveCopy->text(), QStringLiteral("Save Copy…"));
    const QString file = home.filePath(QStringLiteral("key-image.dcm"));
    struct Case {
        QString message;
        std::optional<QString> file;
        bool shown;
    };
    // All four combinations of message and file. Only the last, with both present, may show the
    // button.
    const Case cases[] = {
        {QString(), std::nullopt, false},
        {QStringLiteral("Saved key image 1."), std::nullopt, false},
        {QString(), file, false},
        {QStringLiteral("Saved key image 1."), file, true},
    };
    for (const Case &c : cases) {
        // Both values are set in each round, so nothing carries over from the round before. The
        // file comes first and the message second, and the check waits until both have taken
        // effect.
        windowWorkspace.lastSnapshot.set(c.file);
        windowWorkspace.snapshotMessage.set(c.message);
        QTest::qWait(20);
        EXPECT_EQ(saveCopy->isVisible(), c.shown) << c.message.toStdString() << " " << c.file.has_value();
    }
}

namespace sheetswindow {

// The button of the status bar with the text, or null.
QPushButton *statusButton(WorkstationContent &content, const QString &text)
{
    // Hidden buttons are passed over, so a null result can also mean that the button exists but is
    // not showing.
    for (QPushButton *button : content.statusBar()->findChildren<QPushButton *>())
        if (button->isVisible() && button->text() == text)
            return button;
    return nullptr;
}

// A key as the system delivers it: to the window that has the focus.
void pressKey(Qt::Key key)
{
    // The focused window is asked for at the moment of the press. A sheet that failed to take the
    // focus would therefore not get the key, and the test would notice. Some window must have the
    // focus when this is called.
    QTest::keyClick(QGuiApplication::focusWindow(), key);
    QTest::qWait(100);
}

} // namespace sheetswindow

// The notices sheet answers the keyboard even after the window it blocks
// was clicked (or handed the focus by the window manager): Escape, Return,
// Enter and Space each close it, and the window takes keys again after it.
TEST_F(EmptyWindow, TheNoticesSheetClosesOnEscapeReturnAndSpaceAfterTheWindowUnderItWasActivated)
{
    WorkstationContent *content = showScreen();
    ASSERT_NE(content, nullptr);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    Workspace &windowWorkspace = window->session().workstation().workspace();
    // Two entries, which gives the button its text "2 import notices" that the loop looks for.
    windowWorkspace.studies().issues.set({QStringLiteral("Series 3 skipped"), QStringLiteral("Series 4 skipped")});
    QTest::qWait(50);
    // Each round has to leave the window as it found it, with the button showing and nothing
    // modal, or the next key could not open the sheet again.
    for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
        // Adds the key's name to a failure message, since the four rounds share the same lines.
        SCOPED_TRACE(QKeySequence(key).toString().toStdString());
        QPushButton *notices = statusButton(*content, QStringLiteral("2 import notices"));
        ASSERT_NE(notices, nullptr);
        QTest::mouseClick(notices, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return content->noticesSheet() && content->noticesSheet()->isActiveWindow(); },
                              3000));
        // A click on the window under the sheet.
        window->activateWindow();
        // Time for the window system to carry out the activation. Without it, the check below
        // could still see the sheet active from before and pass too early.
        QTest::qWait(200);
        ASSERT_TRUE(waitUntil([&] { return content->noticesSheet()->isActiveWindow(); }, 3000))
            << "the sheet comes forward with the keys";
        pressKey(key);
        EXPECT_TRUE(waitUntil([&] { return content->noticesSheet() == nullptr; }, 2000));
        // The state behind the sheet has to be reset along with it; if it stayed set, the next
        // click on the button would change nothing.
        EXPECT_FALSE(windowWorkspace.studies().details());
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "nothing blocks the window and its menus";
        EXPECT_TRUE(waitUntil([&] { return window->isActiveWindow(); }, 2000)) << "the window has the keys back";
    }
    // The window's own keys work again: Escape is the workstation's.
    windowWorkspace.marks().tool.set(DrawTool::voi);
    ASSERT_TRUE(window->isActiveWindow());
    // The voi tool was set just before, so a return to the cursor tool shows that Escape reached
    // the workstation itself and was not swallowed by a leftover of the sheet.
    pressKey(Qt::Key_Escape);
    EXPECT_EQ(windowWorkspace.marks().tool(), DrawTool::cursor);
}

// Every popover of the screen closes on Escape, whichever of its controls
// has the focus: the layout, sync and slab popovers of the command column
// and the series popover of a slot.
TEST_F(SheetsStudy, PopoversCloseOnEscape)
{
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    CommandToolbar *column = content->viewToolbar();
    ASSERT_NE(column, nullptr);
    // One popover is opened and closed before the next, so a popover that stays open is reported
    // under its own command.
    for (const WorkCommand command : {WorkCommand::layout, WorkCommand::link, WorkCommand::slab}) {
        SCOPED_TRACE(rawValue(command).toStdString());
        CommandButton *button = column->button(command);
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button->icon(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return column->popover() && column->popover()->isVisible(); }, 2000));
        QTest::qWait(100);
        pressKey(Qt::Key_Escape);
        // The column may drop its popover or keep it hidden; both count as closed.
        EXPECT_TRUE(waitUntil([&] { return !column->popover() || !column->popover()->isVisible(); }, 2000));
    }

    study().rows().applyPreset(PaneGridPreset{2, 3, false});
    // The slots are made after the preset is applied, so the test waits for at least one of them;
    // front() on an empty list would be undefined.
    ASSERT_TRUE(waitUntil([&] { return !content->grid()->findChildren<AssignedPane *>().empty(); }, 5000));
    QTest::qWait(200);
    AssignedPane *slot = content->grid()->findChildren<AssignedPane *>().front();
    // The slot's own popover is a separate one from the command column's, so Escape is tried on it
    // too.
    QTest::mouseClick(slot->assignButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return slot->popover() && slot->popover()->isVisible(); }, 2000));
    QTest::qWait(100);
    pressKey(Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !slot->popover() || !slot->popover()->isVisible(); }, 2000));
}

// The launcher's "N import notices" beside the summary of an import opens
// the same sheet, which closes on Escape and on Return and can be opened
// again while the summary stands.
TEST_F(EmptyWindow, TheLaunchersImportNoticesOpenTheNoticesSheet)
{
    const QString folder = home.filePath(QStringLiteral("PETCT"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(dicomtest::writePetCtStudy(folder));
    QFile notes(folder + QStringLiteral("/notes.txt"));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    // 4096 bytes of "x" have no DICM mark after the first 128 bytes, so this is no DICOM file, and
    // the import has something to report beside the study.
    notes.write(QByteArray(4096, 'x'));
    // Closing writes out what is still buffered, so the import reads the whole file.
    notes.close();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    auto *launcher = qobject_cast<StudyDatabaseLauncher *>(window->session().workstation().currentScreen());
    ASSERT_NE(launcher, nullptr);
    launcher->importItems({folder});
    // Reading the study and taking it into the catalogue can be slow on a loaded machine, hence
    // the long limit of 60 s.
    ASSERT_TRUE(waitUntil([&] { return !launcher->state().status().busy(); }, 60000));
    const QStringList notices = launcher->state().status().importNotices();
    ASSERT_FALSE(notices.isEmpty());
    const QString counted = countedNoun(notices.size(), u"import notice", u"import notices");
    // The message and the button have to use the same wording for the count, so both are compared
    // with one string.
    EXPECT_TRUE(launcher->state().status().message()->endsWith(u' ' + counted + u'.'));
    QPushButton *button = launcher->statusLine().noticesButton();
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isVisible());
    EXPECT_EQ(button->text(), counted);

    // The second round proves that the sheet can be opened again from the same summary after it
    // was closed once.
    for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return launcher->sheets().noticesSheet() && launcher->sheets().noticesSheet()->isActiveWindow(); },
                              3000));
        EXPECT_TRUE(launcher->sheets().noticesSheet()->text().contains(QStringLiteral("notes.txt")))
            << launcher->sheets().noticesSheet()->text().toStdString();
        // One picture is enough, so it is taken in the first round only. The whole screen is
        // grabbed, so that the sheet appears together with the launcher beneath it.
        if (key == Qt::Key_Escape)
            EXPECT_TRUE(window->screen()->grabWindow(0).save(
                QDir(QStringLiteral(TARNWELL_BUILD_DIR)).filePath(QStringLiteral("artifacts/launcher-import-notices.png"))));
        pressKey(key);
        EXPECT_TRUE(waitUntil([&] { return launcher->sheets().noticesSheet() == nullptr; }, 2000));
        // The flag that says the notices are showing has to fall together with the sheet, or the
        // button could not bring it up again.
        EXPECT_FALSE(launcher->state().status().importNoticesShown());
        EXPECT_TRUE(button->isVisible()) << "the notices stay with their summary";
    }
}
