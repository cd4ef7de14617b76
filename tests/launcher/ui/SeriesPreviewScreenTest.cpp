/*
 * Tests the series preview from the making of one thumbnail up to the panel and the tag sheet. The
 * fixture gives a test its own folder and thumbnail cache, and the cards of that test share this
 * cache. Cards and tag sheets load their files in the background, so a test spins the event loop
 * until the load has ended and only then judges the result. The panel test needs no image files,
 * since it looks at order, selection and actions alone.
 */
#include "launcher/LauncherPreviewSelection.h"
#include "launcher/LauncherThumbnailCache.h"
#include "launcher/ui/LauncherSeriesPreview.h"
#include "launcher/ui/SeriesPreviewCard.h"
#include "launcher/ui/SeriesTagViewer.h"
#include "launcher/ui/SeriesThumbnail.h"
#include "platform/UtilityPool.h"
#include "preferences/ui/WorkstationStyle.h"
#include "support/WidgetApplication.h"
#include "launcher/ui/SeriesPreviewFixtures.h"

#include <QAccessible>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTableView>
#include <QTest>
#include <QSemaphore>
#include <QThreadPool>

#include <gtest/gtest.h>

using namespace seriespreviewtest;

namespace {

// GoogleTest builds a new fixture object for each test, so files and cache entries do not carry
// over from one test to the next. Cards made as locals of a test body are gone before the cache
// they refer to.
class SeriesPreviewScreenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Qt needs an application object before the first widget is made, so this runs ahead of
        // the test body.
        widgettest::ensureApplication();
        ASSERT_TRUE(folder.isValid());
    }

    // The index carries the shared series UID even if the image names another one in its tags. The
    // name serves both as the series name and as the file name, so two images of one test need
    // different names. The frame count is passed on, so that index and file agree.
    SeriesIndex seriesWith(const ImageFile &image, const QString &name = QStringLiteral("Image"))
    {
        SeriesIndex series = seriesNamed(image.seriesUID == seriesUID ? seriesUID : image.seriesUID, name);
        series.id = seriesUID;
        addInstance(series, writeImage(folder, name + QStringLiteral(".dcm"), image), 1, image.frames);
        return series;
    }

    // Loading can end in a thumbnail or in the symbol. A wait on this therefore ends for files
    // that fail as well, and the caller still has to check which look came out.
    static bool settled(const SeriesPreviewCard &card) { return card.look() != SeriesPreviewCard::Look::loading; }

    QTemporaryDir folder;
    LauncherThumbnailCache cache;
};

// The table is keyed by series id, so the series of one study need different ids.
StudyRecord recordWith(const QString &id, const std::vector<SeriesIndex> &series)
{
    StudyRecord record;
    record.id = id;
    record.patient = QStringLiteral("Patient");
    SeriesTable table;
    for (const SeriesIndex &index : series)
        table.insert(index.id, index);
    record.series = table;
    return record;
}

// Compares the pixels with the top left one and stops at the first difference. The image must not
// be empty, because pixel(0, 0) would then be out of range.
bool uniform(const QImage &image)
{
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != first)
                return false;
    return true;
}

} // namespace

TEST_F(SeriesPreviewScreenTest, AThumbnailIsTheMiddleFrameScaledIntoRGB32)
{
    ImageFile wide;
    wide.columns = 512;
    wide.rows = 256;
    const SeriesIndex series = seriesWith(wide);
    const std::optional<QImage> made = SeriesThumbnail::make(*series.representativeInstance(), seriesUID);
    ASSERT_TRUE(made.has_value());
    // 512 by 256 is divided by four: the longer side becomes 128 and the 2:1 shape stays.
    EXPECT_EQ(made->size(), QSize(128, 64));
    EXPECT_EQ(made->format(), QImage::Format_RGB32);

    // Seven frames, only frame 3 holds a pattern: the thumbnail shows it.
    ImageFile seven;
    seven.frames = 7;
    seven.columns = 16;
    seven.rows = 16;
    // Only the right half of frame 3 is bright and the other frames are flat zero, so a thumbnail
    // with any contrast must come from frame 3. For seven frames the middle index is 7 / 2 = 3 in
    // whole numbers.
    seven.value = [](int frame, int x, int) { return frame == 3 && x >= 8 ? 3000u : 0u; };
    const QString path = writeImage(folder, QStringLiteral("seven.dcm"), seven);
    const std::optional<QImage> middle = SeriesThumbnail::make(SeriesIndex::Instance{path, 1, 7}, seriesUID);
    ASSERT_TRUE(middle.has_value());
    EXPECT_FALSE(uniform(*middle)) << "frame 3 was decoded";
    // The same file again, now with a count of 1 in the instance. The middle is then 1 / 2 = 0,
    // and frame 0 is flat. This shows that the count in the index picks the frame, not the count
    // in the file.
    const std::optional<QImage> first = SeriesThumbnail::make(SeriesIndex::Instance{path, 1, 1}, seriesUID);
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(uniform(*first)) << "a single-frame count decodes frame 0";

    // The cache's rows give the same image back.
    const QImage back = SeriesThumbnail::image(SeriesThumbnail::entry(*made));
    // QImage compares the pixel contents here, so the way into a cache entry and back has to be
    // lossless.
    EXPECT_EQ(back, *made);
}

TEST_F(SeriesPreviewScreenTest, FilesThatGiveNoThumbnailShowTheSymbolAndCacheNothing)
{
    ImageFile foreign;
    // The file itself is a readable image, but its tags name series 9.9.9 while the index below
    // claims the shared UID. The mismatch alone has to keep the thumbnail from being made.
    foreign.seriesUID = QStringLiteral("9.9.9");
    SeriesIndex other = seriesNamed(seriesUID, QStringLiteral("Foreign"));
    addInstance(other, writeImage(folder, QStringLiteral("foreign.dcm"), foreign), 1);

    SeriesIndex unreadable = seriesNamed(seriesUID, QStringLiteral("Unreadable"));
    addInstance(unreadable, dicomtest::writeFile(folder, QStringLiteral("junk.dcm"), dicomtest::Bytes{1, 2, 3, 4}), 1);

    // An encapsulated frame that is not JPEG at all.
    dicomtest::DatasetBuilder builder;
    builder.text(tags::modality, "CS", "OT").text(tags::seriesInstanceUID, "UI", seriesUID.toStdString());
    dicomtest::MonochromePixels pixels;
    pixels.columns = 8;
    pixels.rows = 8;
    pixels.bits = 8;
    pixels.stored = 8;
    pixels.high = 7;
    pixels.writeGeometry(builder);
    pixels.writeBitLayout(builder);
    // A JPEG stream begins with the bytes FF D8, and 64 times 0x33 has no such marker. Tags,
    // geometry and bit layout are well formed, so this file gets as far as the decoding of its
    // frame, unlike the four junk bytes above.
    builder.encapsulatedPixels({dicomtest::Bytes(64, 0x33)});
    SeriesIndex undecodable = seriesNamed(seriesUID, QStringLiteral("Undecodable"));
    addInstance(undecodable,
                dicomtest::writeFile(folder, QStringLiteral("bad.dcm"),
                                     dicomtest::buildFile(builder, TransferSyntax::baseline)),
                1);

    for (const SeriesIndex &series : {other, unreadable, undecodable}) {
        SeriesPreviewCard card(series, cache);
        // The series name goes into the message because the three cases share these lines.
        ASSERT_TRUE(testloop::spinUntil([&] { return settled(card); })) << series.name.toStdString();
        EXPECT_EQ(card.look(), SeriesPreviewCard::Look::symbol) << series.name.toStdString();
    }
    // The three cards all used the fixture's cache, so an entry stored for any one of the failures
    // would show in this count.
    EXPECT_EQ(cache.count(), 0);

    SeriesPreviewCard empty(seriesNamed(seriesUID, QStringLiteral("Empty")), cache);
    // The event loop does not spin here: with nothing to load, the look has to be settled when the
    // constructor returns.
    EXPECT_EQ(empty.look(), SeriesPreviewCard::Look::symbol) << "no instance: the symbol at once";
}

TEST_F(SeriesPreviewScreenTest, CardsShareTheCacheReloadWhenClearedAndWhenTheFileChanges)
{
    ImageFile image;
    image.columns = 40;
    image.rows = 20;
    const SeriesIndex series = seriesWith(image);
    SeriesPreviewCard card(series, cache);
    // Checked before the event loop spins: on a cache miss a new card starts out as loading.
    EXPECT_EQ(card.look(), SeriesPreviewCard::Look::loading);
    ASSERT_TRUE(testloop::spinUntil([&] { return settled(card); }));
    ASSERT_EQ(card.look(), SeriesPreviewCard::Look::thumbnail);
    // 40 by 20 is already smaller than the 128 pixels that the wide image was reduced to, and it
    // is not enlarged.
    EXPECT_EQ(card.thumbnail().size(), QSize(40, 20));
    EXPECT_EQ(cache.count(), 1);

    SeriesPreviewCard again(series, cache);
    // The second card has the same file and so the same key. It finds the entry of the first card
    // while it is being built, without a turn of the event loop.
    EXPECT_EQ(again.look(), SeriesPreviewCard::Look::thumbnail) << "a cache hit shows at once";

    cache.clear();
    // Clearing the cache reaches both living cards within the call, so they are back to loading
    // before the event loop runs again.
    EXPECT_EQ(card.look(), SeriesPreviewCard::Look::loading) << "every card reloads";
    EXPECT_EQ(again.look(), SeriesPreviewCard::Look::loading);
    ASSERT_TRUE(testloop::spinUntil([&] { return settled(card) && settled(again); }));
    EXPECT_EQ(card.look(), SeriesPreviewCard::Look::thumbnail);
    // A lower bound is enough: both cards load the same file again, and the test leaves open how
    // their results share the cache.
    EXPECT_GE(cache.count(), 1);

    // A touched file has a new key: the next load makes a new entry.
    const QString file = series.representativeInstance()->file;
    QFile touched(file);
    ASSERT_TRUE(touched.open(QIODevice::ReadWrite));
    // One hour ahead differs from the old modification time however coarse the file system's clock
    // is. The pixels stay as they were, so the time alone has to change the key.
    ASSERT_TRUE(touched.setFileTime(QDateTime::currentDateTime().addSecs(3600), QFileDevice::FileModificationTime));
    touched.close();
    const qsizetype before = cache.count();
    card.reload();
    ASSERT_TRUE(testloop::spinUntil([&] { return settled(card); }));
    // Exactly one more: the entry under the old key is still in the cache next to the new one.
    EXPECT_EQ(cache.count(), before + 1);
}

TEST_F(SeriesPreviewScreenTest, ACardRemovedWhileLoadingCachesNothing)
{
    ImageFile image;
    image.columns = 300;
    image.rows = 300;
    const SeriesIndex series = seriesWith(image);
    // Hold the one utility thread so that the load cannot finish before the card goes.
    QSemaphore gate;
    // The blocking task has to be queued before the card is made, so that the card's load waits
    // behind it. The task refers to the local semaphore, which therefore has to outlive it.
    utilityPool()->start([&gate] { gate.acquire(); });
    auto *card = new SeriesPreviewCard(series, cache);
    // EXPECT and not ASSERT: a return at this point would destroy the semaphore while the worker
    // still waits on it, and the card would not be deleted.
    EXPECT_EQ(card->look(), SeriesPreviewCard::Look::loading);
    delete card;
    gate.release();
    // First the worker has to finish, then the event loop runs for a moment, so that a result
    // posted to this thread would have arrived before the cache is counted.
    ASSERT_TRUE(utilityPool()->waitForDone(30000));
    testloop::spin(50);
    EXPECT_EQ(cache.count(), 0);
}

TEST_F(SeriesPreviewScreenTest, ThePanelListsTheStudysSeriesAndForwardsItsActions)
{
    LauncherPreviewSelection selection;
    LauncherSeriesPreview panel(selection, cache);
    panel.resize(240, 400);
    panel.show();
    EXPECT_TRUE(panel.findChild<QLabel *>(QStringLiteral("previewEmpty"))->isVisible());
    EXPECT_EQ(panel.findChild<QLabel *>(QStringLiteral("previewTitle"))->text(), QStringLiteral("Series Preview"));
    EXPECT_EQ(panel.findChild<QLabel *>(QStringLiteral("previewEmpty"))->text(), QStringLiteral("Select a study"));

    // Keeps the actions in the order of their calls, so that the sizes checked below tell one call
    // from two.
    std::vector<std::pair<SeriesPreviewAction, QString>> performed;
    panel.action = [&](SeriesPreviewAction action, const StudyRecord &, const SeriesIndex &series) {
        performed.emplace_back(action, series.id);
    };
    // Given as B, A, A with the ids 2, 9, 1. The panel sorts by name first and by id among equal
    // names, which gives 1, 9, 2.
    const StudyRecord study = recordWith(QStringLiteral("s1"), {seriesNamed(QStringLiteral("2"), QStringLiteral("B")),
                                                                seriesNamed(QStringLiteral("9"), QStringLiteral("A")),
                                                                seriesNamed(QStringLiteral("1"), QStringLiteral("A"))});
    panel.setRecord(study);
    QStringList order;
    for (SeriesPreviewCard *card : panel.cards())
        order.append(card->series().id);
    EXPECT_EQ(order, (QStringList{"1", "9", "2"}));
    EXPECT_FALSE(panel.findChild<QLabel *>(QStringLiteral("previewEmpty"))->isVisible());
    EXPECT_EQ(LauncherSeriesPreview::columnsFor(216), 2);
    // A width of 60 is too narrow for two columns and still gives one.
    EXPECT_EQ(LauncherSeriesPreview::columnsFor(60), 1);

    SeriesPreviewCard *nine = panel.card(QStringLiteral("9"));
    QTest::mouseClick(nine, Qt::LeftButton);
    EXPECT_EQ(selection.seriesID(), QStringLiteral("9"));
    EXPECT_TRUE(nine->selected());
    // A single click selects the card and performs no action.
    EXPECT_TRUE(performed.empty());

    const QImage drawn = widgettest::grab(*nine);
    const QColor accent = currentAccentColor();
    // The strip at the card's left edge is 2 pixels wide and 36 high, 72 pixels in all. More than
    // 30 of them must be within 40 of the accent in each channel, so a border one pixel wide, with
    // 36 hits, is enough even if a few pixels are blended.
    const int bordered = widgettest::countPixels(drawn, QRect(0, 10, 2, 36), [&](QColor c) {
        return std::abs(c.red() - accent.red()) < 40 && std::abs(c.green() - accent.green()) < 40
               && std::abs(c.blue() - accent.blue()) < 40;
    });
    EXPECT_GT(bordered, 30) << "the selected card's box has the accent border";

    QTest::mouseDClick(panel.card(QStringLiteral("2")), Qt::LeftButton);
    ASSERT_EQ(performed.size(), 1u) << "a double click opens once";
    EXPECT_EQ(performed.front(), std::make_pair(SeriesPreviewAction::open, QStringLiteral("2")));
    EXPECT_EQ(selection.seriesID(), QStringLiteral("2"));

    // Ctrl+click: the menu, no selection until an entry is chosen.
    QTest::mouseClick(panel.card(QStringLiteral("1")), Qt::LeftButton, Qt::ControlModifier);
    ASSERT_NE(panel.menu(), nullptr);
    EXPECT_EQ(selection.seriesID(), QStringLiteral("2"));
    QStringList titles;
    for (QAction *entry : panel.menu()->actions())
        titles.append(entry->text());
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Open Series in Viewer"), QStringLiteral("Export Series to DICOM\u2026"),
                                   QStringLiteral("Export Series as PNG / JPEG\u2026"),
                                   QStringLiteral("View DICOM Tags / Info")}));
    // The last entry is the one for the tags. Choosing it selects series 1, on which the menu was
    // opened, and also reports the action.
    panel.menu()->actions().back()->trigger();
    EXPECT_EQ(selection.seriesID(), QStringLiteral("1"));
    ASSERT_EQ(performed.size(), 2u);
    EXPECT_EQ(performed.back(), std::make_pair(SeriesPreviewAction::tags, QStringLiteral("1")));
    panel.menu()->close();

    // Accessibility: "Preview <name>", a press that selects and "Open series" that opens without selecting.
    QAccessibleInterface *reader = QAccessible::queryAccessibleInterface(panel.card(QStringLiteral("9")));
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->text(QAccessible::Name), QStringLiteral("Preview A"));
    ASSERT_NE(reader->actionInterface(), nullptr);
    EXPECT_TRUE(reader->actionInterface()->actionNames().contains(QStringLiteral("Open series")));
    reader->actionInterface()->doAction(QStringLiteral("Open series"));
    ASSERT_EQ(performed.size(), 3u);
    EXPECT_EQ(performed.back(), std::make_pair(SeriesPreviewAction::open, QStringLiteral("9")));
    EXPECT_EQ(selection.seriesID(), QStringLiteral("1")) << "opening by accessibility selects nothing";
    reader->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(selection.seriesID(), QStringLiteral("9"));
    EXPECT_TRUE(reader->state().selected);
    // The press left series 9 selected, and 9 is removed next. The selection moves to 1 first, so
    // that the first removal concerns a series that is not selected.
    selection.select(QStringLiteral("s1"), QStringLiteral("1"));

    // Removing another series keeps the selection; removing the selected one clears it.
    StudyRecord fewer = study;
    // The record id stays "s1", so the panel has to take this as an update of the study it shows
    // and not as another study.
    fewer.series->remove(QStringLiteral("9"));
    panel.setRecord(fewer);
    EXPECT_EQ(selection.seriesID(), QStringLiteral("1"));
    EXPECT_EQ(panel.cards().size(), 2u);
    fewer.series->remove(QStringLiteral("1"));
    panel.setRecord(fewer);
    EXPECT_FALSE(selection.seriesID().has_value());

    // Another study clears the selection, even one with a series of the same id.
    panel.setRecord(study);
    selection.select(QStringLiteral("s1"), QStringLiteral("2"));
    // Series 2 exists in both studies and only the study id differs. A panel that compared series
    // ids alone would keep the selection here.
    panel.setRecord(recordWith(QStringLiteral("s2"), {seriesNamed(QStringLiteral("2"), QStringLiteral("B"))}));
    EXPECT_FALSE(selection.seriesID().has_value());
    EXPECT_FALSE(panel.card(QStringLiteral("2"))->selected());
}

TEST_F(SeriesPreviewScreenTest, TheTagSheetListsFiltersAndShowsFailures)
{
    ImageFile image;
    image.columns = 12;
    image.rows = 10;
    // The name holds a tag and an entity, which a label that detects rich text could interpret.
    // The check of the label's text format below depends on this name being shown literally.
    const SeriesIndex series = seriesWith(image, QStringLiteral("<i>Tagged &amp; kept"));
    QWidget host;
    host.resize(800, 600);
    host.show();
    // The sheet is a child of the host, so it is destroyed with the host at the latest and needs
    // no delete here.
    auto *sheet = new SeriesTagViewer(SeriesDetails{series}, &host);
    sheet->open();
    EXPECT_EQ(sheet->size(), QSize(700, 465));
    ASSERT_TRUE(testloop::spinUntil([&] { return sheet->loaded(); }));
    // The unfiltered count is what the filtered one is compared with below.
    const int all = sheet->shownRows();
    EXPECT_GT(all, 8);
    // Transfer Syntax UID belongs to the file meta group 0002, which comes before the groups of
    // the data set, so it heads the table.
    EXPECT_EQ(sheet->table()->model()->index(0, 1).data().toString(), QStringLiteral("Transfer Syntax UID"));
    EXPECT_EQ(sheet->findChild<QLabel *>(QStringLiteral("seriesName"))->textFormat(), Qt::PlainText);
    // The file says OT in its modality tag, while the index got CT from the default of
    // seriesNamed. The line of facts therefore shows what the index says.
    EXPECT_EQ(sheet->findChild<QLabel *>(QStringLiteral("seriesFacts"))->text(),
              QStringLiteral("CT \u00B7 1 frame \u00B7 Representative source image"));
    widgettest::keepArtifact(widgettest::grab(*sheet), QStringLiteral("series-tag-sheet.png"));
    // Typed in lower case, while the DICOM attribute is called Rows: the filter has to ignore
    // case, and it has to leave fewer rows than before.
    sheet->filterField()->setText(QStringLiteral("rows"));
    EXPECT_GE(sheet->shownRows(), 1);
    EXPECT_LT(sheet->shownRows(), all);
    sheet->doneButton()->click();

    SeriesIndex replaced = seriesNamed(seriesUID, QStringLiteral("Replaced"));
    ImageFile foreign;
    foreign.seriesUID = QStringLiteral("9.9.9");
    addInstance(replaced, writeImage(folder, QStringLiteral("replaced.dcm"), foreign), 1);
    QPointer<SeriesTagViewer> failing = new SeriesTagViewer(SeriesDetails{replaced}, &host);
    failing->open();
    // loaded() also turns true when the load fails, so this wait ends and the message can be read.
    ASSERT_TRUE(testloop::spinUntil([&] { return failing->loaded(); }));
    EXPECT_EQ(failing->errorLabel()->text(), QStringLiteral("A source file no longer matches the selected series."));
    failing->close();
}
