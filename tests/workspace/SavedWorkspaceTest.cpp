/*
 * Tests the stored form of a workspace as a plain value, without a window: a Session becomes a
 * property list, then binary bytes, and comes back the same way. Damage tests edit one spot of a
 * sample tree, decode it and compare the whole message, which names the place of the fault. Two
 * tests go through Python's plistlib, so that our reader and writer are not checked only against
 * each other; they need a python3 that can be started.
 */
#include "workspace/SavedWorkspace.h"

#include "base/ImportError.h"
#include "TestPaths.h"
#include "support/DicomTools.h"
#include "support/SavedWorkspaceSample.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cmath>
#include <limits>

namespace {

using namespace savedworkspace;
using namespace savedworkspacesample;

// Gives the message of a failed decode, or a marker that no message equals. Only ImportError is
// caught, so an exception of another type still fails the test.
QString decodeFailure(const QByteArray &bytes)
{
    try {
        Session::fromBinary(bytes);
    } catch (const ImportError &error) {
        return error.message;
    }
    return QStringLiteral("(decoded)");
}

// Starts behind the container, from a tree already in memory, so a failure here comes from the
// record and not from the bytes.
QString decodeFailure(const PropertyList &value)
{
    try {
        Session::fromPropertyList(value);
    } catch (const ImportError &error) {
        return error.message;
    }
    return QStringLiteral("(decoded)");
}

// Builds the full text from place and problem: "version" and "expected a whole number" give "The
// saved workspace is damaged (version: expected a whole number)."
QString damagedAt(const char *where, const QString &problem)
{
    return QStringLiteral("The saved workspace is damaged (") + QLatin1String(where) + QStringLiteral(": ") +
           problem + QStringLiteral(").");
}

// The value at a key path; numbers step into arrays.
PropertyList &at(PropertyList &root, const QString &path)
{
    // The result refers into the tree, so callers can assign, insert or remove there. For
    // "root.view.zoom.0" the walk goes through two dictionaries to the zoom array and ends at its
    // first item, a pane name.
    PropertyList *node = &root;
    for (const QString &step : path.split(u'.', Qt::SkipEmptyParts)) {
        if (PropertyList::Array *array = node->asArray()) {
            // The index is taken as given, so the path has to fit the sample's arrays.
            node = &(*array)[step.toULongLong()];
            continue;
        }
        // In a dictionary a number is an ordinary key: "root.assigned.0" looks up the key "0", not
        // the first entry.
        PropertyList::Dictionary *entries = node->asDictionary();
        auto found = std::find_if(entries->begin(), entries->end(),
                                  [&](const PropertyList::Entry &entry) { return entry.key == step; });
        // A mistyped path or a changed sample has to stop the test; otherwise a case could go on
        // without having damaged anything.
        if (found == entries->end())
            throw std::runtime_error("no such key " + step.toStdString());
        node = &found->value;
    }
    return *node;
}

// True only if every byte was accepted; write returns -1 on an error and a smaller count when it
// falls short.
bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// --- Round trip -----------------------------------------------------------------------

TEST(SavedWorkspace, FullTreeSurvivesItsBinaryForm)
{
    // Comparing the whole tree takes the place of a check for each field. The sample's root view
    // has its optional keys set, so they take part too.
    const Session session = fullSession();
    EXPECT_EQ(Session::fromBinary(session.toBinary()), session);
}

TEST(SavedWorkspace, EmptyTablesAndAbsentOptionsRoundTrip)
{
    Session session;
    session.studies = {QStringLiteral("1.2.3")};
    // Two empty strings have to come back as two entries and not as an empty list.
    session.root.view.rowSources = {QString(), QString()};
    EXPECT_EQ(Session::fromBinary(session.toBinary()), session);
}

TEST(SavedWorkspace, OptionalKeysAreLeftOutAndRequiredOnesAlwaysWritten)
{
    Session session;
    session.studies = {QStringLiteral("1.2.3")};
    // Copied and not kept as a pointer, because the tree that value looks into is a temporary that
    // ends with this statement.
    const PropertyList root = *session.toPropertyList().value(u"root");
    // An unset option leaves no key at all, not a key with an empty value.
    for (const char *key : {"anatomy", "nuclear", "fusionCandidate", "marLink", "reference", "planar", "cursor",
                            "inspected", "active", "maximized", "batch"})
        EXPECT_FALSE(root.value(QString::fromLatin1(key))) << key;
    for (const char *key : {"frame", "rotation", "rotations", "offsets", "marks", "selected", "assigned", "tabs",
                            "activeTab"})
        EXPECT_TRUE(root.value(QString::fromLatin1(key))) << key;
    // Required tables are written even when they are empty, because the reader treats a missing
    // required key as damage.
    EXPECT_EQ(*root.value(u"rotations"), PropertyList::array());
    EXPECT_EQ(*root.value(u"assigned"), PropertyList());
    EXPECT_EQ(*root.value(u"tabs"), PropertyList());
    const PropertyList &view = *root.value(u"view");
    for (const char *key : {"singlePane", "maximizedPane", "scanOffset", "batchSourceRole"})
        EXPECT_FALSE(view.value(QString::fromLatin1(key))) << key;
    // The four keys above are the view's optional ones: 43 are written without them and 43 + 4 =
    // 47 with them. Adding a field to the view means updating these counts and the one checked
    // through plistlib.
    EXPECT_EQ(view.asDictionary()->size(), 43u);
    EXPECT_EQ(toPropertyList(fullView()).asDictionary()->size(), 47u);
    EXPECT_EQ(toPropertyList(fullPlan()).asDictionary()->size(), 24u);
}

// Reads the file with Python's plistlib: an independent reader of the format.
TEST(SavedWorkspace, PlistlibReadsOurFile)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("Workspace.plist"));
    ASSERT_TRUE(writeBytes(path, fullSession().toBinary()));
    // Prints a JSON summary of the parts checked below. frameKind carries the name of the Python
    // type, since a number read back from JSON through Qt no longer tells a stored integer from a
    // stored real.
    const char *script = R"(
import json, plistlib, sys
with open(sys.argv[1], 'rb') as f:
    d = plistlib.load(f)
r = d['root']
print(json.dumps({'version': d['version'], 'studies': d['studies'], 'zoom': r['view']['zoom'],
                  'assigned': sorted(r['assigned'].keys()), 'tabs': sorted(r['tabs'].keys()),
                  'preset': r['view']['preset'], 'frameKind': type(r['frame']).__name__,
                  'batchKeys': len(r['tabs']['export']['batch']), 'viewKeys': len(r['view']),
                  'marks': r['marks'], 'ranges': r['tabs']['export']['batch']['ranges']}))
)";
    // With -c the script itself is the program, so the path after it arrives as sys.argv[1].
    const auto result = dicomtest::runTool(QStringLiteral("python3"), {QStringLiteral("-c"), QLatin1String(script), path});
    ASSERT_EQ(result.exitCode, 0) << result.output.toStdString();
    const QJsonObject seen = QJsonDocument::fromJson(result.output.toUtf8()).object();
    ASSERT_FALSE(seen.isEmpty()) << result.output.toStdString();
    EXPECT_EQ(seen[u"version"].toInt(), 1);
    EXPECT_EQ(seen[u"studies"].toVariant().toStringList(), (QStringList{"1.2.3", "4.5.6"}));
    // A table keyed by pane is stored as one flat array in which pane and value alternate, so two
    // zoomed panes give 4 items and the length is even.
    const QJsonArray zoom = seen[u"zoom"].toArray();
    EXPECT_EQ(zoom.size() % 2, 0);
    EXPECT_EQ(zoom.size(), 4);
    // Slot numbers are written as text, because the keys of a property list dictionary are
    // strings.
    EXPECT_EQ(seen[u"assigned"].toVariant().toStringList(), (QStringList{"0", "7"}));
    EXPECT_EQ(seen[u"tabs"].toVariant().toStringList(), (QStringList{"export", "mpr"}));
    EXPECT_EQ(seen[u"preset"].toObject()[u"columns"].toInt(), 4);
    EXPECT_EQ(seen[u"frameKind"].toString(), QStringLiteral("int"));
    EXPECT_EQ(seen[u"batchKeys"].toInt(), 24);
    EXPECT_EQ(seen[u"viewKeys"].toInt(), 47);
    // Identifiers are stored in upper case without braces, unlike the default form of
    // QUuid::toString.
    EXPECT_EQ(seen[u"marks"].toArray()[0].toString(), QStringLiteral("0F6C2B9E-3D4A-4C1B-9E7F-2A5D8C3B1E40"));
    // A slice range is stored as an array of two whole numbers, the lower bound first.
    EXPECT_EQ(seen[u"ranges"].toArray()[1].toArray(), (QJsonArray{2, 40}));
}

// A file written by hand in the stored format, turned into its binary form by
// plistlib, reads as exactly these values.
TEST(SavedWorkspace, HandWrittenSampleReadsAsWritten)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString binary = folder.filePath(QStringLiteral("Workspace.plist"));
    const QString xml = QStringLiteral(TARNWELL_TEST_DIR "/workspace/data/SavedWorkspace.xml");
    // The sample is kept as XML, which can be read and edited by hand, and converted because it is
    // decoded through fromBinary. The bytes come from plistlib, so the reader is tested here
    // without our writer.
    const auto converted = dicomtest::runTool(
        QStringLiteral("python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import plistlib, sys\n"
                        "d = plistlib.load(open(sys.argv[1], 'rb'))\n"
                        "open(sys.argv[2], 'wb').write(plistlib.dumps(d, fmt=plistlib.FMT_BINARY))\n"),
         xml, binary});
    ASSERT_EQ(converted.exitCode, 0) << converted.output.toStdString();
    QFile file(binary);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const Session session = Session::fromBinary(file.readAll());

    EXPECT_EQ(session.version, 1);
    EXPECT_EQ(session.studies, (QStringList{"1.2.3", "4.5.6"}));
    EXPECT_FALSE(session.browserVisible);
    ASSERT_EQ(session.metal.size(), 1u);
    EXPECT_EQ(session.metal[0].stack, (StackKey{"1.2.3", "ct-stack"}));
    EXPECT_TRUE(session.metal[0].enabled);
    // The strength stays the text found in the file. Whether it names a known strength is decided
    // when the workspace is restored, not by the decoder.
    EXPECT_EQ(session.metal[0].strength, QStringLiteral("Med"));

    const SavedPane &root = session.root;
    EXPECT_EQ(root.view.preset, (PaneGridPreset{2, 4, false}));
    EXPECT_TRUE(root.view.comparing);
    EXPECT_EQ(root.view.rowSources, (QStringList{"1.2.3|current", "4.5.6|prior"}));
    EXPECT_EQ(root.view.scanOffset, -12.5f);
    EXPECT_EQ(root.view.zoom, (std::map<Pane, float>{{Pane::fused, 1.5f}, {Pane::axial, 2}}));
    ASSERT_EQ(root.view.windows.count(Pane::fused), 1u);
    EXPECT_EQ(root.view.windows.at(Pane::fused).emission, (ClosedRange{0, 7.5}));
    EXPECT_EQ(root.view.windows.at(Pane::fused).anatomicalSetting.presetName, QStringLiteral("Soft Tissue"));
    EXPECT_EQ(root.view.palettes, (PanePalettes{Palette::bw, {{Pane::emission, Palette::iron}}}));
    EXPECT_FALSE(root.view.singlePane);
    EXPECT_EQ(root.view.tool, DrawTool::cursor);
    EXPECT_EQ(root.cursor, (PatientCursor{{10, -20.25f, -120.5f}, QStringLiteral("1.2.3.4.5")}));
    EXPECT_EQ(root.anatomy, (StackKey{"1.2.3", "ct-stack"}));
    EXPECT_EQ(root.active, 4);
    ASSERT_EQ(root.assigned.size(), 2u);
    // The text keys have become numbers, and the map orders them by value.
    EXPECT_EQ(root.assigned.begin()->first, 0);
    EXPECT_EQ(root.assigned.rbegin()->first, 4);
    const QUuid mark = QUuid::fromString(u"0F6C2B9E-3D4A-4C1B-9E7F-2A5D8C3B1E40");
    EXPECT_EQ(root.assigned.at(0).marks, (std::vector<QUuid>{mark}));
    EXPECT_EQ(root.assigned.at(4).anatomy, (StackKey{"4.5.6", "prior-ct"}));
    ASSERT_EQ(root.tabs.count(QStringLiteral("mpr")), 1u);
    EXPECT_EQ(root.tabs.at(QStringLiteral("mpr")).marLink, (StackKey{"1.2.3", "ct-stack"}));
    EXPECT_EQ(root.activeTab, QStringLiteral("main"));

    // The values have been checked one by one above, so this round trip now tests how they are
    // written.
    EXPECT_EQ(Session::fromBinary(session.toBinary()), session);
}

// --- Damage -------------------------------------------------------------------------

TEST(SavedWorkspace, DamageFailsTheWholeFileNamingItsPlace)
{
    struct Case {
        const char *name;
        std::function<void(PropertyList &)> damage;
        QString message;
    };
    const QString tab = QStringLiteral("root.tabs.export");
    // Each entry breaks one part of a complete tree. The expected place is the key for a missing
    // value, the index for an item of a table, and the enclosing item where its parts are read as
    // one: a bad emission range at root.view.windows.1.emission is reported at
    // root.view.windows.1.
    const Case cases[] = {
        {"view lacks a required key", [](PropertyList &s) { at(s, "root.view").remove(u"tool"); },
         damagedAt("root.view.tool", "missing")},
        {"palettes without overrides", [](PropertyList &s) { at(s, "root.view.palettes").remove(u"overrides"); },
         damagedAt("root.view.palettes", "not a readable palette choice")},
        {"slot key that is no number",
         [](PropertyList &s) { at(s, "root.assigned").insert("x", at(s, "root.assigned.0")); },
         damagedAt("root.assigned.x", "not a slot number")},
        {"inverted emission range",
         [](PropertyList &s) { at(s, "root.view.windows.1.emission") = PropertyList::reals({10, 0}); },
         damagedAt("root.view.windows.1", "not a readable window")},
        {"odd pane table", [](PropertyList &s) { at(s, "root.view.zoom").append(PropertyList::string("Axial")); },
         damagedAt("root.view.zoom", "a pane without its value")},
        {"unknown pane", [](PropertyList &s) { at(s, "root.view.zoom.0") = PropertyList::string("Oblique"); },
         damagedAt("root.view.zoom.0", QStringLiteral("unknown value \u201COblique\u201D"))},
        {"pane listed twice", [](PropertyList &s) { at(s, "root.view.zoom.2") = PropertyList::string("Axial"); },
         damagedAt("root.view.zoom.2", "pane listed twice")},
        {"two reals for a 3-vector", [](PropertyList &s) { at(s, "root.view.sliceLocation") = PropertyList::reals({1, 2}); },
         damagedAt("root.view.sliceLocation", "expected 3 numbers")},
        {"bad identifier",
         [](PropertyList &s) { at(s, "root.marks.1") = PropertyList::string("1F6C2B9E-3D4A-4C1B-9E7F-2A5D8C3B1E4"); },
         damagedAt("root.marks.1", "not an identifier")},
        {"text for a number", [](PropertyList &s) { at(s, "version") = PropertyList::string("1"); },
         damagedAt("version", "expected a whole number")},
        {"frame beyond a whole number of the field",
         [](PropertyList &s) { at(s, "root.frame") = PropertyList::integer(std::int64_t(1) << 40); },
         damagedAt("root.frame", "number out of range")},
        {"slot key beyond the field",
         [](PropertyList &s) { at(s, "root.assigned").insert("4294967296", at(s, "root.assigned.0")); },
         damagedAt("root.assigned.4294967296", "not a slot number")},
        {"real beyond single precision", [](PropertyList &s) { at(s, "root.view.threshold") = PropertyList::real(1e300); },
         damagedAt("root.view.threshold", "number out of range")},
        {"real beyond single precision inside a window",
         [](PropertyList &s) { at(s, "root.view.windows.1.anatomicalSetting.values") = PropertyList::reals({1e300, 0}); },
         damagedAt("root.view.windows.1", "number out of range")},
        {"a date for a number", [](PropertyList &s) { at(s, "root.view.alpha") = PropertyList::date(5); },
         damagedAt("root.view.alpha", "expected a number")},
        {"plan lacks a key", [&tab](PropertyList &s) { at(s, tab + ".batch").remove(u"crops"); },
         damagedAt("root.tabs.export.batch.crops", "missing")},
        {"inverted slice range",
         [&tab](PropertyList &s) {
             at(s, tab + ".batch.ranges.1") = PropertyList::array({PropertyList::integer(5), PropertyList::integer(4)});
         },
         damagedAt("root.tabs.export.batch.ranges.1", "inverted range")},
        {"unknown export format", [&tab](PropertyList &s) { at(s, tab + ".batch.format") = PropertyList::string("GIF"); },
         damagedAt("root.tabs.export.batch.format", QStringLiteral("unknown value \u201CGIF\u201D"))},
        {"slot beyond the largest grid",
         [](PropertyList &s) { at(s, "root.assigned").insert("12", at(s, "root.assigned.0")); },
         damagedAt("root.assigned.12", "slot beyond the grid")},
        {"more slots than a grid holds",
         [](PropertyList &s) {
             // Negative slot numbers pass the check that refuses slot 12, so these 13, from -13 to
             // -1, join the sample's slots 0 and 7. That makes 15 entries and reaches the limit on
             // their number.
             for (int slot = -13; slot < 0; ++slot)
                 at(s, "root.assigned").insert(QString::number(slot), at(s, "root.assigned.0"));
         },
         damagedAt("root.assigned", "more slots than a grid holds")},
        {"more panes than a window holds",
         [](PropertyList &s) {
             // A pane without children, copied four times into each row. Twelve such rows make 12
             // x (1 + 4) = 60 panes below the root, while no single pane has more slots than a
             // grid holds, so only the total is too large.
             PropertyList leaf = at(s, "root.assigned.0");
             at(leaf, "assigned") = PropertyList::dictionary({});
             at(leaf, "tabs") = PropertyList::dictionary({});
             PropertyList row = leaf;
             for (int slot = 0; slot < 4; ++slot)
                 at(row, "assigned").insert(QString::number(slot), leaf);
             for (int slot = 0; slot < 12; ++slot)
                 at(s, "root.assigned").insert(QString::number(slot), row);
         },
         damagedAt("root", "more panes than a window holds")},
        {"root not a dictionary", [](PropertyList &s) { at(s, "root") = PropertyList::array(); },
         damagedAt("root", "expected a dictionary")},
        {"top object not a dictionary", [](PropertyList &s) { s = PropertyList::array(); },
         damagedAt("file", "the top object is not a dictionary")},
    };
    for (const Case &c : cases) {
        // Built anew for each case, so the damage does not add up from one to the next.
        PropertyList value = fullSession().toPropertyList();
        c.damage(value);
        EXPECT_EQ(decodeFailure(value), c.message) << c.name;
        // The same through the bytes: the container is fine, the record is not.
        EXPECT_EQ(decodeFailure(value.toBinary()), c.message) << c.name;
    }
}

TEST(SavedWorkspace, PanesNestedDeeperThanSixteenLevelsFail)
{
    // Builds the tree from the innermost pane outwards and counts the root as a level: nested(1)
    // is a single pane, and nested(16) is the root with 15 panes below it, each in slot 0 of the
    // one above.
    const auto nested = [](int levels) {
        Session session;
        session.studies = {QStringLiteral("1.2.3")};
        SavedPane pane = leaf(Pane::axial);
        for (int level = 1; level < levels; ++level) {
            SavedPane parent = leaf(Pane::axial);
            parent.assigned.emplace(0, pane);
            pane = parent;
        }
        session.root = pane;
        return session.toBinary();
    };
    // Sixteen is the last depth that is read; one more fails.
    EXPECT_NO_THROW(Session::fromBinary(nested(16)));
    QString deepest = QStringLiteral("root");
    // Adds ".assigned.0" 16 times, which names the seventeenth pane: the fault is reported at the
    // first pane that is too deep, not at the root.
    for (int level = 1; level < 17; ++level)
        deepest += QStringLiteral(".assigned.0");
    EXPECT_EQ(decodeFailure(nested(17)), QStringLiteral("The saved workspace is damaged (") + deepest +
                                             QStringLiteral(": panes nested too deeply)."));
}

TEST(SavedWorkspace, BrokenContainerFailsAsTheFile)
{
    const QByteArray good = fullSession().toBinary();
    // When the container cannot be read there is no key to name, so each of these failures gives
    // the file as its place.
    const QString message = damagedAt("file", "not a readable binary property list");

    EXPECT_EQ(decodeFailure(good.left(good.size() / 2)), message) << "truncated";
    // The trailer is a block of fixed size counted back from the end, so one lost byte shifts all
    // its fields.
    EXPECT_EQ(decodeFailure(good.left(good.size() - 1)), message) << "trailer cut";
    EXPECT_EQ(decodeFailure(QByteArray()), message) << "empty";
    QByteArray header = good;
    // The replacement has the same length as the real header, bplist00, so nothing behind it moves
    // and only the last digit is wrong.
    header.replace(0, 8, "bplist01");
    EXPECT_EQ(decodeFailure(header), message) << "wrong header";
    // The trailer's last eight bytes place the offset table.
    QByteArray offset = good;
    // The field is big-endian, so this writes 0x7fffffffffffffff, the largest signed 64-bit
    // number. It lies far past the end of the file, and adding a size to it in signed arithmetic
    // would overflow.
    for (int i = 0; i < 8; ++i)
        offset[offset.size() - 8 + i] = char(i == 0 ? 0x7f : 0xff);
    EXPECT_EQ(decodeFailure(offset), message) << "offset table outside the file";
    // Long enough to hold a header and a trailer, so it is not refused merely for being short.
    QByteArray garbage(4096, '\xff');
    EXPECT_EQ(decodeFailure(garbage), message) << "garbage";
}

TEST(SavedWorkspace, UnknownKeysAreIgnored)
{
    PropertyList value = fullSession().toPropertyList();
    // One unknown key on each of three levels: the root pane, its view and the top of the file.
    at(value, "root").insert(QStringLiteral("laterField"), PropertyList::string("x"));
    at(value, "root.view").insert(QStringLiteral("laterView"), PropertyList::integer(3));
    value.insert(QStringLiteral("laterTop"), PropertyList::array());
    EXPECT_EQ(Session::fromPropertyList(value), fullSession());
}

TEST(SavedWorkspace, NonFiniteRealsAreReadAsTheyAre)
{
    PropertyList value = fullSession().toPropertyList();
    // The damage table has 1e300 refused because it is finite but too large for single precision.
    // NaN and infinity exist in single precision and are carried over; the restore then keeps its
    // current value for such fields.
    at(value, "root.view.threshold") = PropertyList::real(std::numeric_limits<double>::quiet_NaN());
    at(value, "root.view.scanScale") = PropertyList::real(std::numeric_limits<double>::infinity());
    const Session session = Session::fromPropertyList(value);
    // NaN is not equal to itself, so comparing it with an expected value would fail.
    EXPECT_TRUE(std::isnan(session.root.view.threshold));
    EXPECT_TRUE(std::isinf(session.root.view.scanScale));
}

TEST(SavedWorkspace, HandWrittenIntegersReadAsRealsAndSlotKeysMayBeNegative)
{
    PropertyList value = fullSession().toPropertyList();
    // A whole number is a valid way to write a real by hand, so the field takes it. The damage
    // table shows a date in the same place being refused.
    at(value, "root.view.alpha") = PropertyList::integer(1);
    at(value, "root.assigned").insert(QStringLiteral("-3"), at(value, "root.assigned.0"));
    const Session session = Session::fromPropertyList(value);
    EXPECT_EQ(session.root.view.alpha, 1.0f);
    // The sign is read as part of the number, so the text key "-3" becomes slot -3.
    EXPECT_EQ(session.root.assigned.count(-3), 1u);
}
