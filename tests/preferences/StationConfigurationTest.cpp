/*
 * Checks the record of a station's settings: its JSON form, equality, folders, accent colours,
 * display helpers and permitted ranges. Two ways of decoding are compared throughout: fromJson
 * demands the members it knows, while decodeMerging first fills missing ones from the defaults and
 * then is just as strict about their form. Most tests start from StationConfiguration::defaults(),
 * change a few fields and look at the result. defaultsObject and bytes carry a record to editable
 * JSON and back, so a test can damage one member at a time.
 */
#include "preferences/StationConfiguration.h"

#include "base/TextFormat.h"
#include "preferences/WorkstationStorage.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace {

// Gives a fresh, complete JSON object on each call, which a test may edit without touching another
// case. The result of toJson is used unchecked, which needs every number in the defaults to be
// finite.
QJsonObject defaultsObject()
{
    return QJsonDocument::fromJson(*StationConfiguration::defaults().toJson()).object();
}

QByteArray bytes(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// A record with every field away from its default.
StationConfiguration everythingChanged()
{
    StationConfiguration c = StationConfiguration::defaults();
    c.theme = QStringLiteral("Light Mode");
    c.startup = QStringLiteral("Reopen Last Study");
    c.accent = WorkstationAccent::custom;
    c.customAccentRGB = {0.1, 0.2, 0.3};
    // The ids are new on each call, so two records made by this function are never equal. A test
    // has to keep one record and compare with that.
    c.savedAccents = {{QUuid::createUuid(), QStringLiteral("Night"), {0.0, 0.5, 1.0}},
                      {QUuid::createUuid(), QStringLiteral("Day"), {1.0, 0.75, 0.125}}};
    // Selects the second accent, so that a decoder which always took the first would be noticed.
    c.selectedAccentID = c.savedAccents[1].id;
    c.security = true;
    c.archives = false;
    c.corrected = false;
    c.lengthUnit = QStringLiteral("cm");
    c.doseUnit = QStringLiteral("mCi");
    c.normalization = QStringLiteral("SUVlbm / SUL");
    c.fps = 42;
    c.grids = {{QStringLiteral("PT/CT"), QStringLiteral("2+1")}, {QStringLiteral("CT"), QStringLiteral("1×1")}};
    c.hiddenOverlays = {QStringLiteral("Age"), QStringLiteral("Sex")};
    c.overlaySize = QStringLiteral("Medium");
    c.gap = 12;
    c.lineWidth = 1.35;
    c.natural = true;
    c.sensitivity = 2.05;
    c.right = QStringLiteral("Zoom");
    c.middle = QStringLiteral("Window / Level");
    c.button4 = QStringLiteral("3D Rotate");
    c.button5 = QStringLiteral("Scroll Slices");
    // The quotation marks must be escaped in JSON and come back unchanged.
    c.databasePath = QStringLiteral("/data/studies \"quoted\"");
    c.cleanup = QStringLiteral("90 Days");
    c.importMode = QStringLiteral("Copy DICOMs into Local Database");
    c.removable = true;
    c.exportPath = QStringLiteral("/exports");
    c.format = QStringLiteral("MP4 Cine");
    c.burn = true;
    c.stripped = {QStringLiteral("Patient Sex")};
    c.hiddenMetrics = {QStringLiteral("CT.Mean HU")};
    c.lut = QStringLiteral("Jet");
    c.suvMin = 0.5;
    c.suvMax = 7.25;
    c.favorites = {QStringLiteral("BW"), QStringLiteral("PET")};
    c.thinCT = true;
    c.ctStartup = QStringLiteral("Lung");
    c.mrGrid = true;
    c.mrContrast = true;
    c.mrSync = false;
    c.adcColor = QStringLiteral("Color LUT");
    c.balance = 0.37;
    c.quality = QStringLiteral("Ultra-High Precision");
    c.computeEngine = ComputeEngine::cpu;
    c.rotationSensitivity = 0.1;
    c.cineStep = 29.5;
    return c;
}

TEST(StationConfigurationJson, DefaultsEncodeTo47MembersAndDecodeBackEqual)
{
    const StationConfiguration defaults = StationConfiguration::defaults();
    EXPECT_EQ(defaults.databasePath, WorkstationStorage::root());
    const QJsonObject object = defaultsObject();
    // The record has 48 fields; selectedAccentID is left out of the JSON while it is unset, which
    // leaves 47.
    EXPECT_EQ(object.size(), 47);
    EXPECT_FALSE(object.contains("selectedAccentID"));
    EXPECT_EQ(object.value("fps"), QJsonValue(15));
    EXPECT_EQ(object.value("computeEngine"), QJsonValue("GPU"));
    EXPECT_EQ(object.value("accent"), QJsonValue("Green"));
    EXPECT_EQ(object.value("stripped").toArray().size(), 6);
    // An empty result would compare unequal to the record, so this also proves that decoding
    // succeeded.
    EXPECT_EQ(StationConfiguration::fromJson(*defaults.toJson()), defaults);
}

TEST(StationConfigurationJson, EveryFieldRoundTrips)
{
    const StationConfiguration changed = everythingChanged();
    const auto json = changed.toJson();
    ASSERT_TRUE(json);
    const QJsonObject object = QJsonDocument::fromJson(*json).object();
    // With an accent selected, the optional member is written too, so there is one more than for
    // the defaults.
    EXPECT_EQ(object.size(), 48);
    EXPECT_EQ(object.value("selectedAccentID").toString(), uuidText(changed.savedAccents[1].id));
    // Comparing the text with its own upper case pins that ids are written in capitals.
    EXPECT_EQ(object.value("selectedAccentID").toString(), object.value("selectedAccentID").toString().toUpper());
    const auto decoded = StationConfiguration::fromJson(*json);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, changed);
    // Each field differs from the default, so equality above checks all 48.
    EXPECT_NE(changed, StationConfiguration::defaults());
}

TEST(StationConfigurationJson, StrictDecodingRefusesMissingOrMistypedMembers)
{
    struct Case {
        const char *member;
        // Undefined can serve as the mark for removal because no JSON text can contain it.
        QJsonValue value; // undefined: remove the member
    };
    // Nothing is converted to fit: 15.5 and 1e30 are no integer for fps, 1 is no boolean, and
    // names such as "green" and "gpu" fail on their case alone. Colours need exactly three
    // numbers. One bad item inside a list or a saved accent refuses the whole record.
    const Case cases[] = {
        {"theme", QJsonValue::Undefined},
        {"cineStep", QJsonValue::Undefined},
        {"databasePath", QJsonValue::Null},
        {"gap", QJsonValue::Null},
        {"fps", QJsonValue("15")},
        {"fps", QJsonValue(15.5)},
        {"fps", QJsonValue(1e30)},
        {"security", QJsonValue(1)},
        {"gap", QJsonValue("6")},
        {"theme", QJsonValue(true)},
        {"accent", QJsonValue("green")},
        {"accent", QJsonValue("Red")},
        {"computeEngine", QJsonValue("gpu")},
        {"computeEngine", QJsonValue("Metal")},
        {"customAccentRGB", QJsonArray{0.1, 0.2}},
        {"customAccentRGB", QJsonArray{0.1, 0.2, 0.3, 0.4}},
        {"customAccentRGB", QJsonArray{0.1, "0.2", 0.3}},
        {"stripped", QJsonValue("Patient Name")},
        {"stripped", QJsonArray{"Patient Name", 3}},
        {"grids", QJsonArray{}},
        {"grids", QJsonObject{{"CT", 4}}},
        {"savedAccents", QJsonArray{QJsonObject{{"name", "x"}, {"rgb", QJsonArray{0, 0, 0}}}}},
        {"savedAccents", QJsonArray{QJsonObject{{"id", "not a uuid"}, {"name", "x"}, {"rgb", QJsonArray{0, 0, 0}}}}},
        {"savedAccents", QJsonArray{QJsonObject{{"id", uuidText(QUuid::createUuid())}, {"name", "x"}, {"rgb", QJsonArray{0, 0}}}}},
        {"selectedAccentID", QJsonValue("123")},
        {"selectedAccentID", QJsonValue(5)},
    };
    for (const Case &c : cases) {
        // Each case starts from a complete object, so the one changed member is the only cause of
        // a refusal.
        QJsonObject object = defaultsObject();
        if (c.value.isUndefined())
            object.remove(c.member);
        else
            object.insert(c.member, c.value);
        EXPECT_FALSE(StationConfiguration::fromJson(bytes(object)))
            << c.member << " " << bytes(QJsonObject{{"v", c.value}}).toStdString();
        // A wrong form survives merging and fails it as a whole; only a
        // missing member is filled in from the defaults.
        EXPECT_EQ(bool(StationConfiguration::decodeMerging(bytes(object))), c.value.isUndefined())
            << c.member;
    }
}

TEST(StationConfigurationJson, ToleratedFormsDecode)
{
    QJsonObject object = defaultsObject();
    // A number with a zero fraction is still whole, null means no selected accent, repeated names
    // fall together in the set, and unknown members are ignored. Null is tolerated for the
    // optional id only among the members tried here; databasePath and gap refuse it.
    object.insert("fps", 24.0);
    object.insert("selectedAccentID", QJsonValue::Null);
    object.insert("stripped", QJsonArray{"Patient ID", "Patient ID"});
    object.insert("unknownFutureSetting", QJsonArray{1, 2});
    const auto decoded = StationConfiguration::fromJson(bytes(object));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->fps, 24);
    EXPECT_FALSE(decoded->selectedAccentID);
    EXPECT_EQ(decoded->stripped, std::set<QString>{QStringLiteral("Patient ID")});

    // Ids are written in capitals but read in either case, as QUuid compares the value and not its
    // spelling.
    object.insert("selectedAccentID", QStringLiteral("a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11"));
    EXPECT_EQ(StationConfiguration::fromJson(bytes(object))->selectedAccentID,
              QUuid(QStringLiteral("A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11")));
}

TEST(StationConfigurationJson, MergingFillsMissingMembersFromTheDefaults)
{
    const StationConfiguration defaults = StationConfiguration::defaults();

    auto merged = StationConfiguration::decodeMerging(R"({"theme":"Light Mode"})");
    ASSERT_TRUE(merged);
    // Comparing with the defaults plus this one change shows that no other field was affected.
    StationConfiguration expected = defaults;
    expected.theme = QStringLiteral("Light Mode");
    EXPECT_EQ(*merged, expected);

    // An older record without cineStep keeps everything it has.
    const StationConfiguration changed = everythingChanged();
    // Starts from a record without any default value, so a field wrongly taken from the defaults
    // would be seen.
    QJsonObject older = QJsonDocument::fromJson(*changed.toJson()).object();
    older.remove("cineStep");
    older.insert("retiredSetting", "whatever");
    merged = StationConfiguration::decodeMerging(bytes(older));
    ASSERT_TRUE(merged);
    expected = changed;
    // The changed record held 29.5; with the member gone, the default of 1.0 takes its place. The
    // unknown member is dropped without harm.
    expected.cineStep = 1.0;
    EXPECT_EQ(*merged, expected);

    // Nested values are replaced whole, never merged.
    merged = StationConfiguration::decodeMerging(R"({"stripped":[]})");
    ASSERT_TRUE(merged);
    // The defaults strip six fields, so an empty set here can only come from the stored list.
    EXPECT_TRUE(merged->stripped.empty());

    // An array counts as a record with no members and gives plain defaults, whereas a bare number,
    // text or null fails in the next test.
    EXPECT_EQ(StationConfiguration::decodeMerging("[1, 2]"), defaults);
    EXPECT_EQ(StationConfiguration::decodeMerging("{}"), defaults);
}

TEST(StationConfigurationJson, MergingFailsOnBytesThatAreNoRecord)
{
    // The size of 21 is given because a plain char pointer would end at the zero byte: 13 bytes of
    // valid object, the zero and 7 bytes of garbage. Without it the garbage would be cut off and
    // the case would test a sound record.
    const QByteArray stored[] = {"", "null", "42", "\"text\"", "{\"theme\":", "not json",
                                 QByteArray("{\"theme\":\"x\"}\0garbage", 21)};
    for (const QByteArray &bytes : stored)
        EXPECT_FALSE(StationConfiguration::decodeMerging(bytes)) << bytes.toStdString();
}

TEST(StationConfigurationJson, NonFiniteFieldsDoNotEncode)
{
    // JSON has no notation for these values, so toJson gives no result at all instead of writing a
    // record that could not be read back.
    const double bad[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity()};
    for (const double value : bad) {
        // The edits reach plain fields, one item of the custom colour and a colour nested in a
        // saved accent, so the check has to go into the lists as well.
        const std::function<void(StationConfiguration &)> edits[] = {
            [value](StationConfiguration &c) { c.gap = value; },
            [value](StationConfiguration &c) { c.suvMax = value; },
            [value](StationConfiguration &c) { c.cineStep = value; },
            [value](StationConfiguration &c) { c.customAccentRGB[2] = value; },
            [value](StationConfiguration &c) {
                c.savedAccents.push_back({QUuid::createUuid(), QStringLiteral("x"), {0, value, 0}});
            },
        };
        for (const auto &edit : edits) {
            // A fresh record for each edit keeps one bad number from hiding that another went
            // unnoticed.
            StationConfiguration c = StationConfiguration::defaults();
            edit(c);
            EXPECT_FALSE(c.toJson());
        }
    }
}

TEST(StationConfigurationEquality, FloatsCompareNumericallyAndSetsAsSets)
{
    StationConfiguration a = StationConfiguration::defaults();
    StationConfiguration b = a;
    b.gap = std::numeric_limits<double>::quiet_NaN();
    // NaN equals nothing, itself included, so a record holding one differs even from its own copy.
    // Code that looks for changes by comparing records would see one every time.
    EXPECT_NE(b, b);
    b = a;
    // The default is 0.0, and the two zeros are equal as numbers although their bits differ.
    b.suvMin = -0.0;
    EXPECT_EQ(a, b);
    b.hiddenOverlays = {QStringLiteral("Age"), QStringLiteral("Sex")};
    // Neither the order of the names nor a repeated one makes a difference, since both sides end
    // up as the same set of two.
    a.hiddenOverlays = {QStringLiteral("Sex"), QStringLiteral("Age"), QStringLiteral("Sex")};
    EXPECT_EQ(a, b);
    b.selectedAccentID = QUuid::createUuid();
    EXPECT_NE(a, b);
}

TEST(StationConfigurationFolders, DatabaseAndExportURLs)
{
    StationConfiguration c = StationConfiguration::defaults();
    c.databasePath = QStringLiteral("/data/Studies");
    // The closing slash marks the URL as a folder. It is added when the path lacks one and not
    // doubled when the path has it, as the next case shows.
    EXPECT_EQ(c.databaseURL(), QUrl::fromLocalFile(QStringLiteral("/data/Studies/")));
    EXPECT_EQ(c.databaseURL().toLocalFile(), QStringLiteral("/data/Studies/"));
    c.databasePath = QStringLiteral("/data/Studies/");
    EXPECT_EQ(c.databaseURL().toLocalFile(), QStringLiteral("/data/Studies/"));
    c.databasePath = QString();
    // An empty database path still gives a usable local URL, unlike an empty export path, which
    // gives none.
    EXPECT_TRUE(c.databaseURL().isValid());
    EXPECT_TRUE(c.databaseURL().isLocalFile());

    c.exportPath = QString();
    EXPECT_FALSE(c.exportURL());
    c.exportPath = QStringLiteral("/exports/day one");
    ASSERT_TRUE(c.exportURL());
    // The space survives the way through the URL and back.
    EXPECT_EQ(c.exportURL()->toLocalFile(), QStringLiteral("/exports/day one/"));
}

TEST(StationConfigurationAccent, SavedAccentIsUsedOnlyWhileCustom)
{
    StationConfiguration c = StationConfiguration::defaults();
    const NamedAccent night{QUuid::createUuid(), QStringLiteral("Night"), {0.0, 0.25, 0.5}};
    c.savedAccents = {night};
    c.selectedAccentID = night.id;

    // The selected id stays in the record under a built-in accent but has no effect. accentRGB
    // then returns the custom colour, so it must not be taken for the colour of teal.
    c.accent = WorkstationAccent::teal;
    EXPECT_FALSE(c.selectedSavedAccent());
    EXPECT_EQ(c.accentName(), QStringLiteral("Teal"));
    EXPECT_EQ(c.accentRGB(), c.customAccentRGB);

    c.accent = WorkstationAccent::custom;
    EXPECT_EQ(c.selectedSavedAccent(), night);
    EXPECT_EQ(c.accentName(), QStringLiteral("Night"));
    EXPECT_EQ(c.accentRGB(), night.rgb);

    // An id that no saved accent carries falls back to the plain name "Custom" and the custom
    // colour.
    c.selectedAccentID = QUuid::createUuid(); // dangling: harmless
    EXPECT_FALSE(c.selectedSavedAccent());
    EXPECT_EQ(c.accentName(), QStringLiteral("Custom"));
    EXPECT_EQ(c.accentRGB(), c.customAccentRGB);
}

TEST(StationConfigurationAccent, AccentNamesAreRefusedWhenTakenOrEmpty)
{
    StationConfiguration c = StationConfiguration::defaults();
    c.savedAccents = {{QUuid::createUuid(), QStringLiteral("Night Shift"), {0, 0, 0}}};
    // Names are trimmed and compared without regard to case, against the saved accents and the
    // built-in ones: "custom", "GREEN" and "Orange" are taken although only "Night Shift" is
    // saved. Only the whole name counts, so "Green Tea" is free.
    const std::pair<const char *, bool> cases[] = {
        {"  custom \n", false}, {"GREEN", false},    {"Green Tea", true}, {"night shift", false},
        {"   ", false},         {"", false},         {"Ocean", true},     {"Orange", false},
    };
    for (const auto &[name, accepted] : cases)
        EXPECT_EQ(c.canUseAccentName(QString::fromUtf8(name)), accepted) << name;
}

TEST(StationConfigurationAccent, SavingAppendsTheColourInUseAndSelectsIt)
{
    StationConfiguration c = StationConfiguration::defaults();
    const NamedAccent first{QUuid::createUuid(), QStringLiteral("First"), {0.5, 0.5, 0.5}};
    c.savedAccents = {first};
    c.accent = WorkstationAccent::custom;
    c.selectedAccentID = first.id;

    // The colour saved is the one in use, here that of the selected accent and not
    // customAccentRGB. The name is stored without the spaces around it, and the new entry goes to
    // the end with an id of its own.
    c.saveAccent(QStringLiteral("  Second \t"));
    ASSERT_EQ(c.savedAccents.size(), 2u);
    EXPECT_EQ(c.savedAccents[0], first);
    // A later saveAccent may move the items of the vector, so this reference is used only before
    // the next call.
    const NamedAccent &second = c.savedAccents[1];
    EXPECT_EQ(second.name, QStringLiteral("Second"));
    EXPECT_EQ(second.rgb, first.rgb);
    EXPECT_NE(second.id, first.id);
    EXPECT_EQ(c.selectedAccentID, second.id);
    EXPECT_EQ(c.accent, WorkstationAccent::custom);

    const StationConfiguration before = c;
    // "second" matches "Second" without regard to case. A refused name changes nothing, neither
    // the list nor the selection.
    c.saveAccent(QStringLiteral("second"));
    EXPECT_EQ(c, before);

    // Starts from the built-in default accent, so the custom colour is what gets saved. The name
    // at the end shows that accent was switched to custom as well, because a saved name is used
    // only then.
    StationConfiguration plain = StationConfiguration::defaults();
    plain.customAccentRGB = {0.9, 0.1, 0.2};
    plain.saveAccent(QStringLiteral("Red-ish"));
    ASSERT_EQ(plain.savedAccents.size(), 1u);
    EXPECT_EQ(plain.savedAccents[0].rgb, plain.customAccentRGB);
    EXPECT_EQ(plain.accentName(), QStringLiteral("Red-ish"));
}

TEST(StationConfigurationDisplay, FormatLength)
{
    struct Case {
        const char *unit;
        float millimetres;
        int decimals;
        const char *text;
    };
    // Only "cm" converts: 123 mm is 12.3 cm, and 12 cm without decimals. An unknown unit such as
    // "in" leaves the number in millimetres and just appends its text. 2.25 is exact in binary, so
    // the tie rounds to the even digit, 2.2. Negative decimals give six, as a negative precision
    // does in printf.
    const Case cases[] = {
        {"mm", 123.f, 1, "123.0 mm"}, {"cm", 123.f, 1, "12.3 cm"}, {"cm", 123.f, 0, "12 cm"},
        {"in", 123.f, 1, "123.0 in"}, {"mm", 2.25f, 1, "2.2 mm"},  {"mm", -4.f, 2, "-4.00 mm"},
        {"mm", 7.f, -3, "7.000000 mm"},
    };
    StationConfiguration c = StationConfiguration::defaults();
    for (const Case &test : cases) {
        c.lengthUnit = QString::fromUtf8(test.unit);
        EXPECT_EQ(c.formatLength(test.millimetres, test.decimals), QString::fromUtf8(test.text));
    }
    c.lengthUnit = QStringLiteral("mm");
    EXPECT_EQ(c.formatLength(5.f), QStringLiteral("5.0 mm"));
    // Only the presence of some text is required for NaN, not its wording.
    EXPECT_FALSE(c.formatLength(std::numeric_limits<float>::quiet_NaN()).isEmpty());
}

TEST(StationConfigurationDisplay, OverlaysAndProfileTables)
{
    StationConfiguration c = StationConfiguration::defaults();
    c.hiddenOverlays = {QStringLiteral("Age")};
    EXPECT_FALSE(c.showsOverlay(QStringLiteral("Age")));
    EXPECT_TRUE(c.showsOverlay(QStringLiteral("Sex")));
    EXPECT_EQ(StationConfiguration::overlayItems().size(), 8u);

    const auto &tags = StationConfiguration::anonymizationTags();
    ASSERT_EQ(tags.size(), 10u);
    // A tag holds the group in its upper 16 bits and the element in the lower ones: 0x0008103E is
    // (0008,103E).
    EXPECT_EQ(StationConfiguration::anonymizationTag(QStringLiteral("Series Description")), 0x0008103Eu);
    EXPECT_EQ(StationConfiguration::anonymizationTag(QStringLiteral("Referring Physician")), 0x00080090u);
    // The lookup is exact, so another case finds nothing.
    EXPECT_FALSE(StationConfiguration::anonymizationTag(QStringLiteral("patient name")));
    // Every default stripped field is one of the profile's.
    for (const QString &name : StationConfiguration::defaults().stripped)
        EXPECT_TRUE(StationConfiguration::anonymizationTag(name)) << name.toStdString();
}

TEST(StationConfigurationDisplay, CalloutMetricsFollowHiddenMetrics)
{
    // The labels mix cases and wordings on purpose of the matching: the cases below show each of
    // them being assigned to a metric.
    const std::vector<StatisticRow> rows{{"mean", "1"}, {"max", "2"}, {"min", "3"},
                                         {"Median", "4"}, {"Sum", "5"}, {"Max HU", "6"},
                                         {"volume", "7"}};
    struct Case {
        const char *modality;
        std::set<QString> hidden;
        std::vector<QString> shown; // labels
    };
    // A hidden name is a modality prefix and a metric; PT and NM share the prefix "PET/SPECT", and
    // a name with another prefix has no effect. SUVmax hides "max" but not "Max HU", which goes
    // with Min in the NM case. On CT one name covers "max", "min" and "Max HU" together. MR shows
    // only "mean" and "volume" even with nothing hidden.
    const Case cases[] = {
        {"PT", {}, {"mean", "max", "min", "Median", "Sum", "Max HU", "volume"}},
        {"PT", {"PET/SPECT.SUVmax"}, {"mean", "min", "Median", "Sum", "Max HU", "volume"}},
        {"NM", {"PET/SPECT.Min", "PET/SPECT.SUVmean"}, {"max", "Median", "Sum", "volume"}},
        {"MR", {}, {"mean", "volume"}},
        {"MR", {"MR.Mean Signal"}, {"volume"}},
        {"CT", {"CT.Sum", "CT.Min/Max HU"}, {"mean", "Median", "volume"}},
        {"CT", {"PET/SPECT.SUVmax", "CT.Area/Volume"}, {"mean", "max", "min", "Median", "Sum", "Max HU"}},
        {"US", {"US.Mean HU"}, {"max", "min", "Median", "Sum", "Max HU", "volume"}},
    };
    StationConfiguration c = StationConfiguration::defaults();
    for (const Case &test : cases) {
        c.hiddenMetrics = test.hidden;
        std::vector<QString> labels;
        for (const StatisticRow &row : c.displayMetrics(rows, QString::fromUtf8(test.modality)))
            labels.push_back(row.label);
        EXPECT_EQ(labels, test.shown) << test.modality;
    }
    // Rows come back unchanged, values included.
    c.hiddenMetrics.clear();
    // Comparing the rows themselves also pins their order and values, which the labels above do
    // not cover.
    EXPECT_EQ(c.displayMetrics(rows, QStringLiteral("CT")), rows);
    EXPECT_TRUE(c.displayMetrics({}, QStringLiteral("CT")).empty());
}

// The defaults and both ends of every offered range are within range; NaN
// and numbers just past the ends are not.
TEST(StationConfigurationRanges, TheOfferedEndsAreKeptAndNothingBeyond)
{
    // Collects the names of the fields that were put back to their defaults.
    QStringList reset;
    EXPECT_EQ(StationConfiguration::defaults().withinRanges(&reset), StationConfiguration::defaults());
    EXPECT_TRUE(reset.isEmpty());

    // Each field sits at one end of its range. suvMax has no such end at 1e300, and the three
    // colour parts touch both 0 and 1.
    StationConfiguration ends = StationConfiguration::defaults();
    ends.fps = 60;
    ends.gap = 0;
    ends.lineWidth = 3;
    ends.sensitivity = 0.1;
    ends.balance = 1;
    ends.rotationSensitivity = 4;
    ends.cineStep = 0.5;
    ends.suvMin = 0;
    ends.suvMax = 1e300;
    ends.customAccentRGB = {0, 1, 1};
    EXPECT_EQ(ends.withinRanges(&reset), ends);
    EXPECT_TRUE(reset.isEmpty());

    // Built on the ends and not on the defaults, so a field that is reset without need, such as
    // balance, would show. The list is still empty here, so the names it holds afterwards come
    // from this call alone.
    StationConfiguration beyond = ends;
    beyond.fps = 0;
    beyond.gap = std::numeric_limits<double>::quiet_NaN();
    beyond.lineWidth = 3.0001;
    beyond.suvMin = 2;
    beyond.suvMax = 2; // the minimum must lie below the maximum
    const StationConfiguration checked = beyond.withinRanges(&reset);
    EXPECT_EQ(checked.fps, 15);
    EXPECT_EQ(checked.gap, 6.0);
    // A value past the end goes back to the default and not to the nearest end: 3.0001 becomes
    // 0.75 and not 3.
    EXPECT_EQ(checked.lineWidth, 0.75);
    // The two limits are judged as a pair, so 2 and 2 puts both back, to 0 and 10.
    EXPECT_EQ(checked.suvMin, 0.0);
    EXPECT_EQ(checked.suvMax, 10.0);
    EXPECT_EQ(checked.balance, 1.0) << "the others stay";
    // Sorting keeps the test independent of the order in which the fields are checked.
    reset.sort();
    EXPECT_EQ(reset, (QStringList{"fps", "gap", "lineWidth", "suvMax", "suvMin"}));
}

} // namespace
