/*
 * Follows a drawn mark to its file and back: a record is built from a mark and a volume, turned
 * into a property list, written as binary, decoded, and converted into a mark for the volume being
 * loaded. Decoding and conversion report trouble by throwing ImportError, which two helpers turn
 * into text so that an empty string stands for success. The tests compare records and marks after
 * the round trip, read the file with Python's plistlib, and hand altered records to both steps.
 */
#include "measure/SavedAnnotation.h"

#include "AnnotationFixture.h"
#include "base/ImportError.h"
#include "base/TextFormat.h"
#include "measure/ImageMeasurement.h"
#include "support/DicomTools.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace annotationtest;

namespace {

// Conversion gives this one message for each refusal tested below, and it is compared whole, so a
// change of wording has to be made here too.
const QString mismatch = QStringLiteral("Saved annotation does not match the loaded series.");

SavedAnnotation decoded(const PropertyList &value)
{
    return SavedAnnotation::fromPropertyList(value);
}

// The file's bytes read back, as the store reads them.
SavedAnnotation throughBytes(const SavedAnnotation &record)
{
    const auto value = PropertyList::fromBinary(record.toPropertyList().toBinary());
    // A failed parse is reported here without ending the test; the empty property list put in its
    // place then fails to decode for want of its required keys, so no missing value is
    // dereferenced.
    EXPECT_TRUE(value);
    return decoded(value.value_or(PropertyList()));
}

// Gives the message of the ImportError thrown while decoding, or a null string when nothing is
// thrown. An error without a message would therefore look like success, and other exception types
// pass through to the calling test.
QString decodeError(const PropertyList &value)
{
    try {
        decoded(value);
    } catch (const ImportError &error) {
        return error.message;
    }
    return {};
}

// Follows the same convention as decodeError for the later step, in which a decoded record is
// matched against a volume; the volume may be null.
QString conversionError(const SavedAnnotation &record, const std::shared_ptr<Volume> &volume)
{
    try {
        record.measurement(volume);
    } catch (const ImportError &error) {
        return error.message;
    }
    return {};
}

// What a mark becomes when it is read back for the volume it was filed under.
ImageMeasurement expectedAfterLoading(ImageMeasurement mark, const std::shared_ptr<Volume> &volume)
{
    mark.drawingVolumeID = volume->id;
    // The record keeps flags and not the source identifiers, so a source that was set comes back
    // as the loading volume's id, whichever volume it named before, and an unset one stays unset.
    mark.ctSourceID = mark.ctSourceID ? std::optional(volume->id) : std::nullopt;
    mark.emissionSourceID = mark.emissionSourceID ? std::optional(volume->id) : std::nullopt;
    mark.targetVolume = volume->detectorView ? volume : nullptr;
    // This has to follow the assignment above, because a mark with an annotation anchor targets
    // the volume even when that is not a detector view. It also gives up its slice anchor.
    if (mark.annotationAnchor()) {
        mark.sliceAnchor.reset();
        mark.targetVolume = volume;
    }
    // Statistics are not part of the file, so a loaded mark starts with empty ones.
    mark.stats = Measurements();
    return mark;
}

// Reads a file with plistlib and prints what the report and other readers
// see: the kinds of all keys in file order and a few values.
constexpr char pythonReader[] = R"(
import json, plistlib, sys
with open(sys.argv[1], 'rb') as f:
    d = plistlib.load(f)
print(json.dumps({
    'keys': list(d.keys()),
    'kinds': {k: type(v).__name__ for k, v in d.items()},
    'rotationKinds': [type(x).__name__ for x in d['rotation']],
    'rotation': d['rotation'],
    'boxes': d['boxes'],
    'tool': d['tool'],
    'id': d['id'],
    'anchor': d['anchor'],
    'vertices': d['vertices'],
}))
)";

} // namespace

// --- the record and its file form ----------------------------------------------

TEST(SavedAnnotation, EveryToolSurvivesTheFileWithEveryStoredField)
{
    const auto volume = stackVolume();
    for (DrawTool tool : allCases<DrawTool>()) {
        SCOPED_TRACE(rawValue(tool).toStdString());
        const ImageMeasurement mark = fullMark(tool);
        const SavedAnnotation record(mark, *volume);
        EXPECT_EQ(record.version, 1);
        EXPECT_EQ(record.study, studyKey);
        EXPECT_EQ(record.stack, stackKey);
        // Building a record from a mark leaves this field empty; a later test adds it by hand to
        // show that decoding accepts it.
        EXPECT_FALSE(record.referenceFrame);
        EXPECT_TRUE(record.anatomicalRegion);
        EXPECT_TRUE(record.emissionRegion);

        const SavedAnnotation read = throughBytes(record);
        // Comparing the records first separates a loss in the file from a loss in the conversion
        // checked next.
        EXPECT_EQ(read, record);
        EXPECT_EQ(read.measurement(volume), expectedAfterLoading(mark, volume));
    }
}

TEST(SavedAnnotation, AbsentOptionalsStayAbsentAndFalseFlagsStayFalse)
{
    const auto volume = stackVolume();
    // The qualification is needed: inside its own initializer the plain name would already mean
    // the variable and not the function.
    ImageMeasurement mark = measuretest::mark(DrawTool::measure, {0, 0, 0}, {10, 0, 0});
    // Conversion refuses numbers below 1, so the mark needs a positive one to be read back.
    mark.number = 1;
    const SavedAnnotation record(mark, *volume);
    EXPECT_FALSE(record.anatomicalRegion);
    EXPECT_FALSE(record.emissionRegion);

    const PropertyList value = record.toPropertyList();
    // An optional without a value has its key left out, not written with a placeholder, and the
    // lookup of a missing key yields a null pointer.
    for (const char *key : {"referenceFrame", "anchor", "projectionArrow", "perpendicularFraction", "labelAxis"})
        EXPECT_EQ(value.value(QString::fromLatin1(key)), nullptr) << key;
    const ImageMeasurement read = throughBytes(record).measurement(volume);
    EXPECT_EQ(read, expectedAfterLoading(mark, volume));
    EXPECT_FALSE(read.ctSourceID);
    EXPECT_FALSE(read.emissionSourceID);
    EXPECT_FALSE(read.perpendicularFraction);
}

TEST(SavedAnnotation, PlistlibReadsTheKeysWithTheirKinds)
{
    const auto volume = stackVolume();
    const ImageMeasurement mark = fullMark(DrawTool::voi);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("sphere.mark"));
    ASSERT_TRUE(writeBytes(path, SavedAnnotation(mark, *volume).toPropertyList().toBinary()));

    // An independent reader catches what a round trip cannot: a mistake that the project's own
    // writer and reader share.
    const auto result =
        dicomtest::runTool(QStringLiteral("python3"), {QStringLiteral("-c"), QLatin1String(pythonReader), path});
    ASSERT_EQ(result.exitCode, 0) << result.output.toStdString();
    const QJsonObject seen = QJsonDocument::fromJson(result.output.toUtf8()).object();
    ASSERT_FALSE(seen.isEmpty()) << result.output.toStdString();

    // The keys come as a JSON array because a QJsonObject sorts its own, so this comparison covers
    // their order in the file as well as their names. The key referenceFrame is missing, as the
    // record has no value for it.
    const QStringList keys{"version", "id", "study", "stack", "number", "seriesNumber", "tool", "normal", "a", "b",
                           "right", "vertices", "pane", "plane", "rotation", "anchor", "projectionArrow",
                           "perpendicularFraction", "note", "labelAxis", "labelScale", "anatomicalRegion",
                           "emissionRegion", "boxes", "collapsed"};
    EXPECT_EQ(seen["keys"].toVariant().toStringList(), keys);
    const QJsonObject kinds = seen["kinds"].toObject();
    // JSON has a single number type, so integers and reals can be told apart only by the names of
    // their Python types.
    const std::pair<const char *, const char *> expectedKinds[] = {
        {"version", "int"}, {"number", "int"}, {"seriesNumber", "int"}, {"id", "str"}, {"tool", "str"},
        {"normal", "list"}, {"anchor", "dict"}, {"projectionArrow", "bool"}, {"perpendicularFraction", "float"},
        {"labelScale", "float"}, {"anatomicalRegion", "bool"}, {"boxes", "list"}, {"collapsed", "list"}};
    for (const auto &[key, kind] : expectedKinds)
        EXPECT_EQ(kinds[QLatin1String(key)].toString(), QLatin1String(kind)) << key;

    EXPECT_EQ(seen["tool"].toString(), "Sphere");
    EXPECT_EQ(seen["id"].toString(), uuidText(mark.id));
    // Upper-casing must change nothing, which shows that the identifier is written in capitals.
    EXPECT_EQ(seen["id"].toString(), seen["id"].toString().toUpper());
    EXPECT_EQ(seen["rotationKinds"].toArray(), (QJsonArray{"float", "float", "float", "float"}));
    const QJsonArray rotation = seen["rotation"].toArray();
    ASSERT_EQ(rotation.size(), 4);
    // Widened to double, 0.1f is about 0.10000000149 and not 0.1, so a value rounded through short
    // decimal text would fail here.
    EXPECT_EQ(rotation[0].toDouble(), double(0.1f)) << "x first, widened exactly";
    EXPECT_EQ(rotation[3].toDouble(), double(0.9f)) << "w last";
    // The array alternates a pane's title with its point, so two boxes make four elements.
    EXPECT_EQ(seen["boxes"].toArray(), (QJsonArray{"Axial", QJsonArray{10.5, 20.25}, "Fused PET/CT", QJsonArray{-1, 2}}));
    const QJsonObject anchor = seen["anchor"].toObject();
    EXPECT_EQ(anchor["bounds"].toArray(), (QJsonArray{24.5, 28.5}));
    EXPECT_EQ(anchor["origin"].toArray(), (QJsonArray{-10, 20, 5}));
    EXPECT_EQ(seen["vertices"].toArray().size(), 2);
    // Each vertex is an array of its own with three coordinates; the list is not flattened.
    EXPECT_EQ(seen["vertices"].toArray()[1].toArray().size(), 3);
}

// --- conversion for a loading volume -------------------------------------------

TEST(SavedAnnotation, ConversionRefusesRecordsOfAnotherSeries)
{
    const auto volume = stackVolume();
    SavedAnnotation good(fullMark(DrawTool::roi), *volume);
    good.number = 1;
    // The unchanged record has to convert, or the refusals below could have some other cause.
    EXPECT_EQ(conversionError(good, volume), QString());

    // Study and stack keys are compared exactly, letter case included, and a version on either
    // side of 1 is refused, older as well as newer.
    const std::pair<const char *, std::function<void(SavedAnnotation &)>> cases[] = {
        {"another stack", [](SavedAnnotation &r) { r.stack = QStringLiteral("stack-8"); }},
        {"stack in another case", [](SavedAnnotation &r) { r.stack = stackKey.toUpper(); }},
        {"another study", [](SavedAnnotation &r) { r.study = QStringLiteral("other"); }},
        {"version 2", [](SavedAnnotation &r) { r.version = 2; }},
        {"version 0", [](SavedAnnotation &r) { r.version = 0; }},
        {"number 0", [](SavedAnnotation &r) { r.number = 0; }},
        {"negative number", [](SavedAnnotation &r) { r.number = -4; }},
    };
    for (const auto &[name, change] : cases) {
        // A fresh copy for each case keeps the changes from adding up, so one alteration alone
        // explains each refusal.
        SavedAnnotation record = good;
        change(record);
        EXPECT_EQ(conversionError(record, volume), mismatch) << name;
    }
    // A missing volume counts as a mismatch and is not dereferenced.
    EXPECT_EQ(conversionError(good, nullptr), mismatch);
}

TEST(SavedAnnotation, ConversionRebuildsSourcesTargetsAndAnchorsFromTheVolume)
{
    const auto plain = stackVolume();
    auto detector = stackVolume();
    // This optional is what marks a volume as a detector view, and it decides the target of a
    // circle below.
    detector->detectorView = Volume::DetectorView{QStringLiteral("1.2"), QStringLiteral("ANT"), false, false};

    struct Case {
        const char *name;
        DrawTool tool;
        std::optional<bool> projectionArrow;
        std::shared_ptr<Volume> volume;
        bool targetsVolume;
        bool keepsAnchor;
    };
    // Two rules meet here. Annotations and arrows drawn on a slice target the volume and lose
    // their slice anchor; a detector view makes the volume the target but leaves the anchor alone.
    // The last row falls under both and still loses its anchor.
    const Case cases[] = {
        {"annotation", DrawTool::annotate, std::nullopt, plain, true, false},
        {"arrow on a slice", DrawTool::arrow, false, plain, true, false},
        {"arrow on a projection", DrawTool::arrow, true, plain, false, true},
        {"length", DrawTool::measure, std::nullopt, plain, false, true},
        {"circle on a detector view", DrawTool::roi, std::nullopt, detector, true, true},
        {"annotation on a detector view", DrawTool::annotate, std::nullopt, detector, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ImageMeasurement mark = fullMark(c.tool);
        mark.projectionArrow = c.projectionArrow;
        // Clearing one source and keeping the other shows that the two flags are stored and
        // restored independently.
        mark.ctSourceID.reset();
        const ImageMeasurement read = SavedAnnotation(mark, *c.volume).measurement(c.volume);
        EXPECT_EQ(read.targetVolume, c.targetsVolume ? c.volume : nullptr);
        EXPECT_EQ(read.sliceAnchor.has_value(), c.keepsAnchor);
        EXPECT_EQ(read.drawingVolumeID, c.volume->id);
        EXPECT_FALSE(read.ctSourceID);
        EXPECT_EQ(read.emissionSourceID, c.volume->id) << "whatever volume the flag came from";
        EXPECT_EQ(read.stats, Measurements());
    }
}

// --- reading damaged and hand-edited records -----------------------------------

TEST(SavedAnnotation, EveryRequiredKeyIsRequired)
{
    const PropertyList good = SavedAnnotation(fullMark(DrawTool::roi), *stackVolume()).toPropertyList();
    // The list leaves out referenceFrame, anchor, projectionArrow, perpendicularFraction and
    // labelAxis, which a record may lack.
    for (const char *key : {"version", "id", "study", "stack", "number", "seriesNumber", "tool", "normal", "a", "b",
                            "right", "vertices", "pane", "plane", "rotation", "note", "labelScale",
                            "anatomicalRegion", "emissionRegion", "boxes", "collapsed"}) {
        PropertyList damaged = good;
        // Requiring the removal to succeed catches a misspelt key, which would otherwise leave the
        // record undamaged.
        ASSERT_TRUE(damaged.remove(QString::fromLatin1(key)));
        EXPECT_TRUE(decodeError(damaged).contains(QLatin1String(key))) << key;
    }
}

TEST(SavedAnnotation, ValuesOfTheWrongKindOrUnknownTitlesAreRefused)
{
    const PropertyList good = SavedAnnotation(fullMark(DrawTool::roi), *stackVolume()).toPropertyList();
    // This fits a double but exceeds the largest float, about 3.4e38, so it cannot be narrowed to
    // the type of the fields it is written to below.
    const double beyondFloat = 1e39;
    // Each change spoils one aspect of a record that otherwise decodes, so a refusal can be traced
    // to it.
    const std::pair<const char *, std::function<void(PropertyList &)>> cases[] = {
        {"number as a real", [](PropertyList &p) { p.insert("number", PropertyList::real(3)); }},
        {"version as text", [](PropertyList &p) { p.insert("version", PropertyList::string("1")); }},
        {"tool in lower case", [](PropertyList &p) { p.insert("tool", PropertyList::string("circle")); }},
        {"tool as an integer", [](PropertyList &p) { p.insert("tool", PropertyList::integer(15)); }},
        {"unknown pane", [](PropertyList &p) { p.insert("pane", PropertyList::string("Oblique")); }},
        {"normal of two reals", [](PropertyList &p) { p.insert("normal", PropertyList::reals({0, 1})); }},
        {"a holding text",
         [](PropertyList &p) {
             // The array has the right length, which leaves the text element as the reason for
             // refusal.
             p.insert("a", PropertyList::array({PropertyList::real(0), PropertyList::string("1"), PropertyList::real(2)}));
         }},
        {"vertex of four reals",
         [](PropertyList &p) { p.insert("vertices", PropertyList::array({PropertyList::reals({1, 2, 3, 4})})); }},
        {"rotation of three reals", [](PropertyList &p) { p.insert("rotation", PropertyList::reals({0, 0, 1})); }},
        {"boxes with a pane but no point",
         [](PropertyList &p) { p.insert("boxes", PropertyList::array({PropertyList::string("Axial")})); }},
        {"boxes keyed by an unknown pane",
         [](PropertyList &p) {
             // The trailing space is what makes this title unknown: titles are matched exactly,
             // without trimming.
             p.insert("boxes", PropertyList::array({PropertyList::string("Axial "), PropertyList::reals({1, 2})}));
         }},
        {"boxes as a dictionary", [](PropertyList &p) { p.insert("boxes", PropertyList()); }},
        {"collapsed holding an integer",
         [](PropertyList &p) { p.insert("collapsed", PropertyList::array({PropertyList::integer(0)})); }},
        {"identifier with braces",
         [](PropertyList &p) {
             // QUuid itself can parse the form with braces, so the refusal has to come from a
             // stricter check of the text.
             p.insert("id", PropertyList::string(QUuid::createUuid().toString(QUuid::WithBraces)));
         }},
        {"identifier of another form", [](PropertyList &p) { p.insert("id", PropertyList::string("mark-1")); }},
        {"label scale beyond the float range",
         [=](PropertyList &p) { p.insert("labelScale", PropertyList::real(beyondFloat)); }},
        {"vertex beyond the float range",
         [=](PropertyList &p) {
             // The value is negative and in the second coordinate, so checking just the upper
             // limit or just the first coordinate would miss it.
             p.insert("vertices", PropertyList::array({PropertyList::reals({1, -beyondFloat, 3})}));
         }},
        {"reversed anchor bounds",
         [](PropertyList &p) {
             // Origin and axis are well formed, leaving the order of the bounds, 3 before 2, as
             // the reason.
             p.insert("anchor", PropertyList::dictionary({{"origin", PropertyList::reals({0, 0, 0})},
                                                          {"axis", PropertyList::reals({0, 0, 1})},
                                                          {"bounds", PropertyList::reals({3, 2})}}));
         }},
        {"anchor without an axis",
         [](PropertyList &p) {
             // An anchor may be absent as a whole, but one that is present has to be complete.
             p.insert("anchor", PropertyList::dictionary({{"origin", PropertyList::reals({0, 0, 0})},
                                                          {"bounds", PropertyList::reals({2, 3})}}));
         }},
        {"projection arrow as an integer", [](PropertyList &p) { p.insert("projectionArrow", PropertyList::integer(1)); }},
        {"record as an array", [](PropertyList &p) { p = PropertyList::array(); }},
    };
    for (const auto &[name, change] : cases) {
        PropertyList damaged = good;
        change(damaged);
        EXPECT_FALSE(decodeError(damaged).isEmpty()) << name;
    }
}

TEST(SavedAnnotation, HandEditedButReadableRecordsLoad)
{
    const auto volume = stackVolume();
    ImageMeasurement mark = fullMark(DrawTool::measure);
    PropertyList value = SavedAnnotation(mark, *volume).toPropertyList();
    value.insert("referenceFrame", PropertyList::string("1.2.3.4"));
    // A key the reader does not know is passed over, so notes added to a file do not stop it from
    // loading.
    value.insert("comment", PropertyList::string("added by hand"));
    value.insert("id", PropertyList::string(mark.id.toString(QUuid::WithoutBraces).toLower()));
    // The leniency goes one way: an integer is taken where a real is expected, while a real in
    // place of the integer number is refused in the test above.
    value.insert("labelScale", PropertyList::integer(2));
    // NaN is accepted although finite values beyond the float range are refused, because float has
    // a NaN of its own to hold it.
    value.insert("a", PropertyList::reals({std::numeric_limits<double>::quiet_NaN(), 0, 30}));
    for (const char *optional : {"anchor", "projectionArrow", "perpendicularFraction", "labelAxis"})
        value.remove(QString::fromLatin1(optional));

    const SavedAnnotation read = decoded(value);
    EXPECT_EQ(read.referenceFrame, "1.2.3.4");
    EXPECT_EQ(read.id, mark.id) << "either letter case";
    EXPECT_EQ(read.labelScale, 2) << "an integer is a number";
    EXPECT_TRUE(std::isnan(read.a.x)) << "NaN is a real like any other";

    // The fields are checked one by one, since the NaN in a would make a comparison of whole marks
    // fail.
    const ImageMeasurement loaded = read.measurement(volume);
    EXPECT_FALSE(loaded.sliceAnchor);
    EXPECT_FALSE(loaded.projectionArrow);
    EXPECT_FALSE(loaded.perpendicularFraction);
    EXPECT_FALSE(loaded.annotationLabelAxis);
    // The NaN end point leaves the length without a value, so the text shows a dash in place of a
    // number.
    EXPECT_EQ(loaded.valueText(StationConfiguration()), QString::fromUtf8("—"));
}
