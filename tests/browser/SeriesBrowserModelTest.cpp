/*
 * Checks the flat list of rows that the series browser shows, and what a click on one of them
 * does. The helpers put studies and acquisitions together by hand, without grouping, and
 * SeriesBrowserModel::build turns them into headers, volume rows, reference rows and dividers. The
 * tests compare the sequence of kinds first, because the later checks pick items by index. Click
 * routing is tested apart from build: browserClick gets hand-made items and a context with the
 * active slot, current study, layout and focused pane.
 */
#include "browser/SeriesBrowserModel.h"

#include "volume/Volume.h"

#include <gtest/gtest.h>

namespace {

using Kind = SeriesBrowserItem::Kind;

// The voxel count must follow the size; the default 2 × 2 × 3 gives 12 zeros. The stack tells
// series apart when a header counts them.
std::shared_ptr<Volume> volume(const char *modality, const char *stack, std::array<std::int64_t, 3> size = {2, 2, 3})
{
    Volume::Parameters p;
    p.modality = modality;
    p.name = QStringLiteral("%1 series").arg(modality);
    p.size = size;
    p.voxels.assign(std::size_t(size[0] * size[1] * size[2]), 0);
    p.sourceStack = stack;
    return Volume::create(std::move(p));
}

// A planar series differs from a plain one only in that its first frame holds a one-slice volume.
// The check on frames matters, since front() on an empty vector is undefined.
ReferenceSeries reference(const char *id, bool planar, int frames = 12)
{
    ReferenceSeries series;
    series.id = id;
    series.number = QStringLiteral("3");
    series.name = QStringLiteral("Whole body");
    series.frames.resize(std::size_t(frames));
    if (planar && frames > 0)
        series.frames.front().planarVolume = volume("NM", "planar", {2, 2, 1});
    return series;
}

// Minute 615 is 10:15, the time that the header texts below expect. The acquisition is opened
// explicitly, so its rows appear unless a test closes it.
BrowserAcquisition acquisition(const char *id, const char *title, std::vector<std::shared_ptr<Volume>> volumes,
                               std::vector<ReferenceSeries> references = {})
{
    BrowserAcquisition a;
    a.id = id;
    a.title = title;
    a.info = AcquisitionInfo(QStringLiteral("20240312"), 615, QString());
    a.volumes = std::move(volumes);
    a.references = std::move(references);
    a.expanded = true;
    return a;
}

// The study's own expanded flag keeps its default, which the tests below rely on being open.
BrowserStudy study(const char *id, const char *title, std::vector<BrowserAcquisition> acquisitions)
{
    BrowserStudy s;
    s.id = id;
    s.title = title;
    s.acquisitions = std::move(acquisitions);
    return s;
}

std::vector<Kind> kinds(const SeriesBrowserModel &model)
{
    std::vector<Kind> result;
    for (const auto &item : model.items)
        result.push_back(item.kind);
    return result;
}

} // namespace

TEST(SeriesBrowserModel, OneAcquisitionSharesTheStudyHeader)
{
    const auto ct = volume("CT", "ct");
    // When the acquisition is named like its study, the shared header shows the title once;
    // otherwise it joins the two with a dot.
    for (const auto &[acquisitionTitle, expected] : std::vector<std::pair<QString, QString>>{
             {"PET/CT", "PET/CT"}, {"Early", QString::fromUtf8("PET/CT \u00b7 Early")}}) {
        SeriesBrowserInput input;
        // The pointer from constData() lasts only until the end of this statement, which is enough
        // because the helper copies the text into a QString.
        input.studies = {study("S", "PET/CT", {acquisition("A", acquisitionTitle.toUtf8().constData(), {ct})})};
        input.volumeCount = 1;
        const SeriesBrowserModel model = SeriesBrowserModel::build(input);
        ASSERT_EQ(kinds(model), (std::vector<Kind>{Kind::header, Kind::volumeRow, Kind::divider}));
        EXPECT_EQ(model.items[0].title, expected);
        EXPECT_EQ(model.items[0].subtitle, QString::fromUtf8("2024-03-12 \u00b7 10:15"));
        EXPECT_EQ(model.items[0].count, 1);
        // The shared header stands for the study, so it carries no acquisition id.
        EXPECT_EQ(model.items[0].acquisitionID, QString());
    }
}

TEST(SeriesBrowserModel, SeveralAcquisitionsCountDistinctSeriesAndIndent)
{
    const auto ct = volume("CT", "ct");
    const auto pet = volume("PT", "pet");
    const auto late = volume("PT", "late");
    SeriesBrowserInput input;
    // The CT belongs to both acquisitions (the same source stack).
    input.studies = {study("S", "PET/CT", {acquisition("A", "Early", {ct, pet}), acquisition("B", "Late", {ct, late})})};
    input.volumeCount = 3;
    const SeriesBrowserModel model = SeriesBrowserModel::build(input);
    // With two acquisitions the study header stands alone and each acquisition adds its own header
    // above its rows. One divider closes the study.
    ASSERT_EQ(kinds(model), (std::vector<Kind>{Kind::header, Kind::header, Kind::volumeRow, Kind::volumeRow,
                                               Kind::header, Kind::volumeRow, Kind::volumeRow, Kind::divider}));
    EXPECT_EQ(model.items[0].title, QStringLiteral("PET/CT"));
    // The date and time are left off the study header here, unlike the shared header of a single
    // acquisition.
    EXPECT_EQ(model.items[0].subtitle, QString());
    // There are four volume rows but three distinct series, since the CT in both acquisitions
    // counts once.
    EXPECT_EQ(model.items[0].count, 3);
    EXPECT_EQ(model.items[0].indent, 0);
    EXPECT_EQ(model.items[1].title, QStringLiteral("Early"));
    EXPECT_EQ(model.items[1].acquisitionID, QStringLiteral("A"));
    EXPECT_EQ(model.items[1].count, 2);
    // Acquisition headers and their rows are both indented by 5, while the study header and the
    // closing divider stay at 0.
    EXPECT_EQ(model.items[1].indent, 5);
    EXPECT_EQ(model.items[2].indent, 5);
    EXPECT_EQ(model.items.back().indent, 0);
}

TEST(SeriesBrowserModel, CollapsedGroupsHideTheirRows)
{
    // The closed acquisition keeps its header and loses only its row, so three headers stand
    // before the one PET row.
    auto early = acquisition("A", "Early", {volume("CT", "ct")});
    early.expanded = false;
    SeriesBrowserInput input;
    input.studies = {study("S", "PET/CT", {early, acquisition("B", "Late", {volume("PT", "pet")})})};
    EXPECT_EQ(kinds(SeriesBrowserModel::build(input)),
              (std::vector<Kind>{Kind::header, Kind::header, Kind::header, Kind::volumeRow, Kind::divider}));
    // Closing the study hides the acquisition headers as well, although Late is still open.
    input.studies.front().expanded = false;
    const SeriesBrowserModel collapsed = SeriesBrowserModel::build(input);
    EXPECT_EQ(kinds(collapsed), (std::vector<Kind>{Kind::header, Kind::divider}));
    // The count covers hidden series too: one CT and one PET make 2.
    EXPECT_EQ(collapsed.items[0].accessibilityValue, QStringLiteral("Collapsed, 2 series"));
}

TEST(SeriesBrowserModel, HeaderAccessibilityAndRowCaptions)
{
    // This size gives the caption large, realistic numbers, at the cost of 78,643,200 voxels in
    // memory.
    const auto ct = volume("CT", "ct", {512, 512, 300});
    const auto pet = volume("PT", "pet");
    SeriesBrowserInput input;
    input.session = QUuid::createUuid();
    input.studies = {study("S", "S", {acquisition("A", "S", {ct, pet}, {reference("R1", false)})})};
    // Marks the PET as the nuclear volume in use, so its row must report inUse and the CT row must
    // not.
    input.nuclear = pet->id;
    input.volumeCount = 2;
    input.referenceCount = 1;
    const SeriesBrowserModel model = SeriesBrowserModel::build(input);
    // The references follow the volumes under a label of their own, with a divider before the
    // label and another at the end.
    ASSERT_EQ(kinds(model), (std::vector<Kind>{Kind::header, Kind::volumeRow, Kind::volumeRow, Kind::divider,
                                               Kind::referenceLabel, Kind::referenceRow, Kind::divider}));
    // The spoken text puts the state first, then the count of two volumes and one reference, then
    // the subtitle.
    EXPECT_EQ(model.items[0].accessibilityValue, QString::fromUtf8("Expanded, 3 series, 2024-03-12 \u00b7 10:15"));
    EXPECT_EQ(model.seriesCount, QStringLiteral("3"));

    const SeriesBrowserItem &ctRow = model.items[1];
    EXPECT_EQ(ctRow.caption, QString::fromUtf8("512 \u00d7 512 \u00b7 300 slices"));
    // The row's drag payload names the input's session and the volume's id, and is not marked as
    // fusion only.
    EXPECT_EQ(ctRow.item, (BrowserSeries{input.session, BrowserSeries::Volume{ct->id}, false}));
    EXPECT_FALSE(ctRow.allowsFusionDrag);
    EXPECT_FALSE(ctRow.inUse);
    const SeriesBrowserItem &petRow = model.items[2];
    // The PET may be dragged for fusion; the CT above and the reference below may not.
    EXPECT_TRUE(petRow.allowsFusionDrag);
    EXPECT_TRUE(petRow.inUse);

    const SeriesBrowserItem &referenceRow = model.items[5];
    EXPECT_EQ(referenceRow.caption, QString::fromUtf8("Series 3 \u00b7 12 frames"));
    EXPECT_EQ(referenceRow.item, (BrowserSeries{input.session, BrowserSeries::Reference{"R1"}, false}));
    EXPECT_FALSE(referenceRow.allowsFusionDrag);
}

TEST(SeriesBrowserModel, ACountOfOneIsSingular)
{
    // A one-slice volume and a one-frame planar series.
    const auto single = volume("NM", "static", {64, 64, 1});
    SeriesBrowserInput input;
    input.studies = {study("S", "S", {acquisition("A", "S", {single}, {reference("R1", true, 1)})})};
    const SeriesBrowserModel model = SeriesBrowserModel::build(input);
    ASSERT_EQ(kinds(model), (std::vector<Kind>{Kind::header, Kind::volumeRow, Kind::divider, Kind::referenceLabel,
                                               Kind::referenceRow, Kind::divider}));
    EXPECT_EQ(model.items[1].caption, QString::fromUtf8("64 \u00d7 64 \u00b7 1 slice"));
    EXPECT_EQ(model.items[4].caption, QString::fromUtf8("Series 3 \u00b7 1 frame"));
}

TEST(SeriesBrowserModel, EmptyLoadingAndHintLines)
{
    SeriesBrowserInput empty;
    // Loading does not hold back the empty text: both are set together.
    empty.loading = true;
    const SeriesBrowserModel model = SeriesBrowserModel::build(empty);
    EXPECT_TRUE(model.showsEmptyText);
    EXPECT_FALSE(model.showsHint);
    EXPECT_TRUE(model.loading);
    EXPECT_EQ(model.seriesCount, QStringLiteral("0"));

    SeriesBrowserInput referencesOnly;
    // The studies list is still empty here, so the reference count alone is enough to turn off the
    // empty text.
    referencesOnly.referenceCount = 1;
    EXPECT_FALSE(SeriesBrowserModel::build(referencesOnly).showsEmptyText);
    EXPECT_FALSE(SeriesBrowserModel::build(referencesOnly).showsHint);

    // A study without acquisitions: its header with count 0.
    SeriesBrowserInput bare;
    bare.studies = {study("S", "Bare", {})};
    const SeriesBrowserModel header = SeriesBrowserModel::build(bare);
    ASSERT_EQ(kinds(header), (std::vector<Kind>{Kind::header, Kind::divider}));
    EXPECT_EQ(header.items[0].count, 0);
}

TEST(SeriesBrowserModel, ClickRouting)
{
    const QUuid session = QUuid::createUuid();
    const auto pet = volume("PT", "pet");
    // A pane's place in this list is its slot: anatomy 0, emission 1, fused 2 and mip 3. The slots
    // and roles expected below come from this order.
    const std::vector<Pane> clinical{Pane::anatomy, Pane::emission, Pane::fused, Pane::mip};

    SeriesBrowserItem firstStudyRow;
    firstStudyRow.kind = Kind::volumeRow;
    firstStudyRow.studyID = "current";
    firstStudyRow.volume = pet;
    firstStudyRow.item = BrowserSeries{session, BrowserSeries::Volume{pet->id}, false};
    // The copy differs from the first row in its study alone, so any difference in routing comes
    // from comparing that with the context's current study.
    SeriesBrowserItem priorRow = firstStudyRow;
    priorRow.studyID = "prior";

    SeriesBrowserItem secondaryCapture;
    secondaryCapture.kind = Kind::referenceRow;
    // Without a planar volume in its first frame, the series cannot fill a pane by an ordinary
    // click and opens the sheet.
    secondaryCapture.reference = reference("SC", false);
    secondaryCapture.item = BrowserSeries{session, BrowserSeries::Reference{"SC"}, false};
    SeriesBrowserItem planar = secondaryCapture;
    planar.reference = reference("NM", true);
    // Only the series id is replaced; the payload keeps the session it was copied with.
    planar.item.series = BrowserSeries::Reference{"NM"};

    const auto context = [&](std::optional<int> active, Pane focused) {
        return BrowserClickContext{active, QStringLiteral("current"), clinical, focused};
    };
    // Gives nullopt for no click and for any other kind of click, so that a wrong route shows as a
    // missing placement.
    const auto place = [](const std::optional<BrowserClick> &click) -> std::optional<PlaceSeries> {
        if (!click || !std::holds_alternative<PlaceSeries>(*click))
            return std::nullopt;
        return std::get<PlaceSeries>(*click);
    };
    const auto fuses = [](const std::optional<BrowserClick> &click) {
        return click && std::holds_alternative<FuseVolume>(*click);
    };

    // The first study fuses, whichever pane has the focus.
    EXPECT_TRUE(fuses(browserClick(firstStudyRow, context(std::nullopt, Pane::emission))));
    // Another study goes into the focused pane of the layout ...
    const auto placed = place(browserClick(priorRow, context(std::nullopt, Pane::fused)));
    ASSERT_TRUE(placed);
    EXPECT_EQ(placed->slot, 2);
    EXPECT_EQ(placed->role, Pane::fused);
    EXPECT_EQ(placed->item, priorRow.item);
    // ... or fuses when the focused pane is not in the layout.
    EXPECT_TRUE(fuses(browserClick(priorRow, context(std::nullopt, Pane::coronal))));
    // An active assignment takes any volume, with the layout's pane or none.
    const auto assigned = place(browserClick(firstStudyRow, context(6, Pane::emission)));
    ASSERT_TRUE(assigned);
    EXPECT_EQ(assigned->slot, 6);
    EXPECT_EQ(assigned->role, std::nullopt);
    EXPECT_EQ(place(browserClick(firstStudyRow, context(1, Pane::emission)))->role, Pane::emission);
    // A fusion-only payload is clicked as a plain one.
    SeriesBrowserItem fusionOnly = priorRow;
    // The flag is set on the row's payload, and the placed item must come back without it.
    fusionOnly.item.fusionOnly = true;
    EXPECT_FALSE(place(browserClick(fusionOnly, context(std::nullopt, Pane::fused)))->item.fusionOnly);

    // A secondary capture opens the sheet; with an active assignment it is placed there.
    const auto sheet = browserClick(secondaryCapture, context(std::nullopt, Pane::fused));
    ASSERT_TRUE(sheet && std::holds_alternative<OpenReferenceSheet>(*sheet));
    EXPECT_EQ(std::get<OpenReferenceSheet>(*sheet).series.id, QStringLiteral("SC"));
    // The active slot wins over the sheet, even though 4 is past the end of the layout.
    EXPECT_EQ(place(browserClick(secondaryCapture, context(4, Pane::fused)))->slot, 4);
    // A planar series goes into the focused pane, else slot 0, with no role.
    const auto planarPlaced = place(browserClick(planar, context(std::nullopt, Pane::mip)));
    ASSERT_TRUE(planarPlaced);
    EXPECT_EQ(planarPlaced->slot, 3);
    EXPECT_EQ(planarPlaced->role, std::nullopt);
    // The axial pane is not in the layout, so the planar series falls back to slot 0, where a
    // volume from another study would fuse instead.
    EXPECT_EQ(place(browserClick(planar, context(std::nullopt, Pane::axial)))->slot, 0);

    // Headers and labels do nothing.
    SeriesBrowserItem header;
    header.kind = Kind::header;
    EXPECT_EQ(browserClick(header, context(std::nullopt, Pane::fused)), std::nullopt);
}
