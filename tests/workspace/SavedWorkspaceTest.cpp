#include "workspace/SavedWorkspace.h"

#include "base/ImportError.h"
#include "support/DicomTools.h"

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

QUuid uuid(const char *text)
{
    return QUuid::fromString(QLatin1String(text));
}

// A display state with every kind of value set away from its default.
ViewState fullView()
{
    ViewState v;
    v.preset = {2, 4, false};
    v.gridLayout = GridLayout::mpr;
    v.paneOrder = {1, 0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    v.singlePane = Pane::coronal;
    v.maximizedPane = Pane::mip;
    v.focusedPane = Pane::emission;
    v.clinicalPlane = Pane::sagittal;
    v.orthogonalRows = true;
    v.comparing = true;
    v.oblique = false;
    v.viewportTextVisible = false;
    v.referenceLines = false;
    v.synchronized = false;
    v.rowSources = {QStringLiteral("1.2.3|a"), QStringLiteral("4.5.6|b")};
    v.scanScale = 0.98f;
    v.scanAlignment = QStringLiteral("Aligned at landmarks");
    v.scanOffset = -12.5f;
    v.markedPanes = {0, 3};
    v.linkedSelection = {1, 5};
    v.paneLocations = {{Pane::axial, Vec3{1, 2, 3}}};
    v.sliceLocation = {4.5f, -6, 7.25f};
    v.mprPlanes = {{Pane::axial, Pane::coronal}};
    v.zoom = {{Pane::fused, 1.5f}, {Pane::axial, 2}};
    v.paneRoll = {{Pane::anatomy, 0.25f}};
    v.projectionAngles = {{Pane::mip, 45}};
    v.pan = {{Pane::fused, Vec2{3, -4}}};
    v.paneFlips = {{Pane::emission, Vec2{-1, 1}}};
    v.projectionOverrides = {{Pane::fused, true}};
    v.projectionPlaying = {{Pane::mip, false}};
    v.slabs = {{Pane::axial, SlabSettings{5, SlabMode::average}}};
    v.threshold = 3.5f;
    v.alpha = 0.75f;
    v.yaw = 10;
    v.tilt = -5;
    v.angle = 90;
    v.nativeWindowLimit = 42;
    v.clearedFusion = {Pane::fused};
    v.addedFusion = {Pane::anatomy, Pane::axial};
    v.savedBalances = {{Pane::fused, 0.3f}};
    v.windows = {{Pane::fused, PaneIntensity{AnatomicalWindow{Vec2{350, 50}, QStringLiteral("Soft Tissue")}, {0, 7.5}}},
                 {Pane::anatomy, PaneIntensity{AnatomicalWindow{Vec2{1500, -600}, std::nullopt}, {1, 2}}}};
    v.lastAnatomyPane = Pane::axial;
    v.lastEmissionPane = Pane::mip;
    v.fusedWindowTarget = WindowTarget::emission;
    v.palettes = PanePalettes{Palette::iron, {{Pane::emission, Palette::bw}}};
    v.rotating = false;
    v.batchSourceRole = Pane::fused;
    v.tool = DrawTool::voi;
    return v;
}

BatchPlan::Saved fullPlan()
{
    BatchPlan::Saved plan;
    plan.target = Pane::axial;
    plan.format = BatchFormat::mp4;
    plan.overlays = true;
    plan.thickness = 2.5f;
    plan.startAngle = 15;
    plan.rotationStep = 6;
    plan.slices = {{Pane::axial, 12}};
    plan.ranges = {{Pane::axial, ExportSliceRange{2, 40}}};
    plan.stacks = {{Pane::axial, ExportStack{Vec3{0, 0, 1}, -100, 2.5f, 41, {-100, -97.5f}}}};
    plan.corners = {Vec3{0, 0, 0}, Vec3{1, 1, 1}};
    plan.projectionCorners = {Vec3{2, 2, 2}};
    plan.center = {1, 2, 3};
    plan.projectionCenter = {4, 5, 6};
    plan.bases = {{Pane::axial, Camera{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {5, 6, 7}, 0.5f, QSizeF(320, 240), 2, 0}}};
    plan.previewSizes = {{Pane::axial, QSizeF(320, 240)}};
    plan.flips = {{Pane::axial, Vec2{-1, 1}}};
    plan.pan = {{Pane::axial, Vec2{2, 3}}};
    plan.roll = {{Pane::axial, 0.5f}};
    plan.zoom = {{Pane::axial, 1.25f}};
    plan.crops = {{Pane::axial, QRectF(10, 20, 300, 200)}};
    plan.restoredWidth = 512;
    plan.namePattern = QStringLiteral("{modality} export");
    plan.sourceName = QStringLiteral("PET/CT");
    plan.modalityName = QStringLiteral("PT");
    return plan;
}

SavedPane leaf(Pane focused)
{
    SavedPane pane;
    pane.view.focusedPane = focused;
    pane.view.rowSources = {QString(), QString()};
    pane.view.paneOrder = {0, 1, 2, 3};
    return pane;
}

// Root, assigned slots 0 and 7, an oblique tab and an export tab with its plan.
Session fullSession()
{
    Session session;
    session.studies = {QStringLiteral("1.2.3"), QStringLiteral("4.5.6")};
    session.browserVisible = false;
    session.metal = {{StackKey{QStringLiteral("1.2.3"), QStringLiteral("ct")}, true, QStringLiteral("High")}};
    SavedPane &root = session.root;
    root.view = fullView();
    root.anatomy = StackKey{QStringLiteral("1.2.3"), QStringLiteral("ct")};
    root.nuclear = StackKey{QStringLiteral("1.2.3"), QStringLiteral("pet")};
    root.fusionCandidate = StackKey{QStringLiteral("1.2.3"), QStringLiteral("pet")};
    root.marLink = StackKey{QStringLiteral("4.5.6"), QStringLiteral("ct")};
    root.reference = QStringLiteral("1.2.3.77");
    root.planar = QStringLiteral("1.2.3.78");
    root.frame = 3;
    root.rotation = {0, 0, 0.70710677f, 0.70710677f};
    root.rotations = {{Pane::axial, Quaternion{0.5f, 0.5f, 0.5f, 0.5f}}};
    root.offsets = {{Pane::coronal, Quaternion{0, 1, 0, 0}}};
    root.cursor = PatientCursor{{10, -20.25f, 30}, QStringLiteral("1.2.3.4")};
    root.marks = {uuid("0F6C2B9E-3D4A-4C1B-9E7F-2A5D8C3B1E40"), uuid("1F6C2B9E-3D4A-4C1B-9E7F-2A5D8C3B1E41")};
    root.selected = {uuid("1F6C2B9E-3D4A-4C1B-9E7F-2A5D8C3B1E41")};
    root.inspected = uuid("0F6C2B9E-3D4A-4C1B-9E7F-2A5D8C3B1E40");
    root.active = 7;
    root.maximized = 0;
    root.assigned = {{0, leaf(Pane::anatomy)}, {7, leaf(Pane::emission)}};
    root.tabs[QStringLiteral("mpr")] = leaf(Pane::axial);
    SavedPane exportTab = leaf(Pane::fused);
    exportTab.batch = fullPlan();
    root.tabs[QStringLiteral("export")] = exportTab;
    root.activeTab = QStringLiteral("export");
    return session;
}

QString decodeFailure(const QByteArray &bytes)
{
    try {
        Session::fromBinary(bytes);
    } catch (const ImportError &error) {
        return error.message;
    }
    return QStringLiteral("(decoded)");
}

QString decodeFailure(const PropertyList &value)
{
    try {
        Session::fromPropertyList(value);
    } catch (const ImportError &error) {
        return error.message;
    }
    return QStringLiteral("(decoded)");
}

QString damagedAt(const char *where, const QString &problem)
{
    return QStringLiteral("The saved workspace is damaged (") + QLatin1String(where) + QStringLiteral(": ") +
           problem + QStringLiteral(").");
}

// The value at a key path; numbers step into arrays.
PropertyList &at(PropertyList &root, const QString &path)
{
    PropertyList *node = &root;
    for (const QString &step : path.split(u'.', Qt::SkipEmptyParts)) {
        if (PropertyList::Array *array = node->asArray()) {
            node = &(*array)[step.toULongLong()];
            continue;
        }
        PropertyList::Dictionary *entries = node->asDictionary();
        auto found = std::find_if(entries->begin(), entries->end(),
                                  [&](const PropertyList::Entry &entry) { return entry.key == step; });
        if (found == entries->end())
            throw std::runtime_error("no such key " + step.toStdString());
        node = &found->value;
    }
    return *node;
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// --- Round trip -----------------------------------------------------------------------

TEST(SavedWorkspace, FullTreeSurvivesItsBinaryForm)
{
    const Session session = fullSession();
    EXPECT_EQ(Session::fromBinary(session.toBinary()), session);
}

TEST(SavedWorkspace, EmptyTablesAndAbsentOptionsRoundTrip)
{
    Session session;
    session.studies = {QStringLiteral("1.2.3")};
    session.root.view.rowSources = {QString(), QString()};
    EXPECT_EQ(Session::fromBinary(session.toBinary()), session);
}

TEST(SavedWorkspace, OptionalKeysAreLeftOutAndRequiredOnesAlwaysWritten)
{
    Session session;
    session.studies = {QStringLiteral("1.2.3")};
    const PropertyList root = *session.toPropertyList().value(u"root");
    for (const char *key : {"anatomy", "nuclear", "fusionCandidate", "marLink", "reference", "planar", "cursor",
                            "inspected", "active", "maximized", "batch"})
        EXPECT_FALSE(root.value(QLatin1String(key))) << key;
    for (const char *key : {"frame", "rotation", "rotations", "offsets", "marks", "selected", "assigned", "tabs",
                            "activeTab"})
        EXPECT_TRUE(root.value(QLatin1String(key))) << key;
    EXPECT_EQ(*root.value(u"rotations"), PropertyList::array());
    EXPECT_EQ(*root.value(u"assigned"), PropertyList());
    EXPECT_EQ(*root.value(u"tabs"), PropertyList());
    const PropertyList &view = *root.value(u"view");
    for (const char *key : {"singlePane", "maximizedPane", "scanOffset", "batchSourceRole"})
        EXPECT_FALSE(view.value(QLatin1String(key))) << key;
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
    const auto result = dicomtest::runTool(QStringLiteral("python3"), {QStringLiteral("-c"), QLatin1String(script), path});
    ASSERT_EQ(result.exitCode, 0) << result.output.toStdString();
    const QJsonObject seen = QJsonDocument::fromJson(result.output.toUtf8()).object();
    ASSERT_FALSE(seen.isEmpty()) << result.output.toStdString();
    EXPECT_EQ(seen[u"version"].toInt(), 1);
    EXPECT_EQ(seen[u"studies"].toVariant().toStringList(), (QStringList{"1.2.3", "4.5.6"}));
    const QJsonArray zoom = seen[u"zoom"].toArray();
    EXPECT_EQ(zoom.size() % 2, 0);
    EXPECT_EQ(zoom.size(), 4);
    EXPECT_EQ(seen[u"assigned"].toVariant().toStringList(), (QStringList{"0", "7"}));
    EXPECT_EQ(seen[u"tabs"].toVariant().toStringList(), (QStringList{"export", "mpr"}));
    EXPECT_EQ(seen[u"preset"].toObject()[u"columns"].toInt(), 4);
    EXPECT_EQ(seen[u"frameKind"].toString(), QStringLiteral("int"));
    EXPECT_EQ(seen[u"batchKeys"].toInt(), 24);
    EXPECT_EQ(seen[u"viewKeys"].toInt(), 47);
    EXPECT_EQ(seen[u"marks"].toArray()[0].toString(), QStringLiteral("0F6C2B9E-3D4A-4C1B-9E7F-2A5D8C3B1E40"));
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
    EXPECT_EQ(root.assigned.begin()->first, 0);
    EXPECT_EQ(root.assigned.rbegin()->first, 4);
    EXPECT_EQ(root.assigned.at(0).marks, (std::vector<QUuid>{uuid("0F6C2B9E-3D4A-4C1B-9E7F-2A5D8C3B1E40")}));
    EXPECT_EQ(root.assigned.at(4).anatomy, (StackKey{"4.5.6", "prior-ct"}));
    ASSERT_EQ(root.tabs.count(QStringLiteral("mpr")), 1u);
    EXPECT_EQ(root.tabs.at(QStringLiteral("mpr")).marLink, (StackKey{"1.2.3", "ct-stack"}));
    EXPECT_EQ(root.activeTab, QStringLiteral("main"));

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
        {"root not a dictionary", [](PropertyList &s) { at(s, "root") = PropertyList::array(); },
         damagedAt("root", "expected a dictionary")},
        {"top object not a dictionary", [](PropertyList &s) { s = PropertyList::array(); },
         damagedAt("file", "the top object is not a dictionary")},
    };
    for (const Case &c : cases) {
        PropertyList value = fullSession().toPropertyList();
        c.damage(value);
        EXPECT_EQ(decodeFailure(value), c.message) << c.name;
        // The same through the bytes: the container is fine, the record is not.
        EXPECT_EQ(decodeFailure(value.toBinary()), c.message) << c.name;
    }
}

TEST(SavedWorkspace, PanesNestedDeeperThanSixteenLevelsFail)
{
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
    EXPECT_NO_THROW(Session::fromBinary(nested(16)));
    QString deepest = QStringLiteral("root");
    for (int level = 1; level < 17; ++level)
        deepest += QStringLiteral(".assigned.0");
    EXPECT_EQ(decodeFailure(nested(17)), QStringLiteral("The saved workspace is damaged (") + deepest +
                                             QStringLiteral(": panes nested too deeply)."));
}

TEST(SavedWorkspace, BrokenContainerFailsAsTheFile)
{
    const QByteArray good = fullSession().toBinary();
    const QString message = damagedAt("file", "not a readable binary property list");

    EXPECT_EQ(decodeFailure(good.left(good.size() / 2)), message) << "truncated";
    EXPECT_EQ(decodeFailure(good.left(good.size() - 1)), message) << "trailer cut";
    EXPECT_EQ(decodeFailure(QByteArray()), message) << "empty";
    QByteArray header = good;
    header.replace(0, 8, "bplist01");
    EXPECT_EQ(decodeFailure(header), message) << "wrong header";
    // The trailer's last eight bytes place the offset table.
    QByteArray offset = good;
    for (int i = 0; i < 8; ++i)
        offset[offset.size() - 8 + i] = char(i == 0 ? 0x7f : 0xff);
    EXPECT_EQ(decodeFailure(offset), message) << "offset table outside the file";
    QByteArray garbage(4096, '\xff');
    EXPECT_EQ(decodeFailure(garbage), message) << "garbage";
}

TEST(SavedWorkspace, UnknownKeysAreIgnored)
{
    PropertyList value = fullSession().toPropertyList();
    at(value, "root").insert(QStringLiteral("laterField"), PropertyList::string("x"));
    at(value, "root.view").insert(QStringLiteral("laterView"), PropertyList::integer(3));
    value.insert(QStringLiteral("laterTop"), PropertyList::array());
    EXPECT_EQ(Session::fromPropertyList(value), fullSession());
}

TEST(SavedWorkspace, NonFiniteRealsAreReadAsTheyAre)
{
    PropertyList value = fullSession().toPropertyList();
    at(value, "root.view.threshold") = PropertyList::real(std::numeric_limits<double>::quiet_NaN());
    at(value, "root.view.scanScale") = PropertyList::real(std::numeric_limits<double>::infinity());
    const Session session = Session::fromPropertyList(value);
    EXPECT_TRUE(std::isnan(session.root.view.threshold));
    EXPECT_TRUE(std::isinf(session.root.view.scanScale));
}

TEST(SavedWorkspace, HandWrittenIntegersReadAsRealsAndSlotKeysMayBeNegative)
{
    PropertyList value = fullSession().toPropertyList();
    at(value, "root.view.alpha") = PropertyList::integer(1);
    at(value, "root.assigned").insert(QStringLiteral("-3"), at(value, "root.assigned.0"));
    const Session session = Session::fromPropertyList(value);
    EXPECT_EQ(session.root.view.alpha, 1.0f);
    EXPECT_EQ(session.root.assigned.count(-3), 1u);
}
