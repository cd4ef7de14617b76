/*
 * Exercises the library of saved window presets against a real defaults file in a temporary
 * folder. A save passes through name and window validation, the duplicate and limit rules, an
 * administrator check and the file write; a refusal arrives as a thrown message and must leave
 * list and store as they were. Several tests open a second store over the same file to see what a
 * restart would load. Key, name and window have to agree for an entry to be loaded.
 */
#include "pane/CTWindowLibrary.h"

#include "base/ImportError.h"
#include "platform/FileSystem.h"
#include "platform/UserDefaults.h"
#include "support/DicomTools.h"

#include <QTemporaryDir>

#include <cerrno>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

const QString invalid = QString::fromUtf8(CTWindowLibrary::invalidMessage);
const QString duplicate = QString::fromUtf8(CTWindowLibrary::duplicateMessage);
const QString limit = QString::fromUtf8(CTWindowLibrary::limitMessage);
const QString cancelled = QString::fromUtf8(CTWindowLibrary::cancelledMessage);

// Keeps the order of the presets, so comparing the result with a list also checks the sorting.
QStringList names(const std::vector<CTWindowPreset> &presets)
{
    QStringList result;
    for (const CTWindowPreset &preset : presets)
        result.append(preset.name);
    return result;
}

class CTWindowLibraryTest : public ::testing::Test
{
protected:
    CTWindowLibraryTest() : store(folder.filePath(QStringLiteral("defaults.ini"))) {}

    // A library over the store whose administrator check answers `grants`
    // and counts the questions.
    std::unique_ptr<CTWindowLibrary> library()
    {
        // The check reads the fixture's members when it is asked, so a test can change the answer
        // after the library exists. The library must not outlive the fixture.
        return std::make_unique<CTWindowLibrary>(store, [this] {
            ++checks;
            return grants;
        });
    }

    // The message of what the call throws; empty when it does not throw.
    template <typename Call>
    static QString refusal(Call call)
    {
        // Only ImportError is turned into a message; any other exception leaves the helper and
        // fails the test. An empty result therefore means that the call went through.
        try {
            call();
        } catch (const ImportError &error) {
            return error.message;
        }
        return {};
    }

    QStringList storedKeys() const
    {
        QStringList keys = store.keys(QStringLiteral("CTWindowPreset."));
        // Sorted so that expectations don't depend on the order in which the store lists its keys.
        keys.sort();
        return keys;
    }

    // Writes straight to the store, past the library's validation and key derivation, so that a
    // test can plant entries the library would refuse to save.
    void storePreset(const QString &key, const CTWindowPreset &preset)
    {
        store.setData(key, preset.toPropertyList().toBinary());
    }

    // The folder is declared before the store because the store's path is taken from it. Members
    // are destroyed in reverse, so the folder is removed last.
    QTemporaryDir folder;
    UserDefaults store;
    bool grants = true;
    int checks = 0;
};

TEST_F(CTWindowLibraryTest, CaseAndCompositionMakeOneKey)
{
    EXPECT_EQ(CTWindowLibrary::storageKey(QStringLiteral("Wide Bone")), "CTWindowPreset.wide bone");
    // One spelling holds a single capital  (U+00C2), the other a small a followed by a combining
    // circumflex. Equal keys need both case folding and Unicode normalization.
    const QString precomposed = QString::fromUtf8("Cr\u00C2ne");
    const QString decomposed = QString::fromUtf8("cra\u0302ne");
    EXPECT_EQ(CTWindowLibrary::storageKey(precomposed), CTWindowLibrary::storageKey(decomposed));

    auto presets = library();
    presets->save(QStringLiteral("Wide Bone"), {2500, 480});
    presets->save(precomposed, {100, 20});
    EXPECT_EQ(refusal([&] { presets->save(QStringLiteral("wide bone"), {1, 1}); }), duplicate);
    EXPECT_EQ(refusal([&] { presets->save(decomposed, {1, 1}); }), duplicate);
    EXPECT_EQ(presets->preset(QStringLiteral("WIDE BONE"))->name, "Wide Bone");
    EXPECT_EQ(presets->preset(decomposed)->name, precomposed);
    // The two refused saves added no keys of their own.
    EXPECT_EQ(storedKeys().size(), 2);
}

TEST_F(CTWindowLibraryTest, ReplacingRewritesOrRenames)
{
    auto presets = library();
    presets->save(QStringLiteral("Wide Bone"), {2500, 480});
    // A change of case only rewrites the same key.
    const CTWindowPreset stored = presets->save(QStringLiteral("wide bone"), {2600, 500}, QStringLiteral("Wide Bone"));
    EXPECT_EQ(stored, (CTWindowPreset{"wide bone", {2600, 500}}));
    EXPECT_EQ(names(presets->saved()), QStringList{"wide bone"});
    EXPECT_EQ(storedKeys(), QStringList{"CTWindowPreset.wide bone"});

    // A rename with three saved needs no room and leaves no stale key.
    presets->save(QStringLiteral("A"), {10, 1});
    presets->save(QStringLiteral("C"), {30, 3});
    // The library is at its limit of three here. Replacing A leaves the count at three, so the
    // limit must not be applied as it is for a new preset.
    presets->save(QStringLiteral("B"), {20, 2}, QStringLiteral("A"));
    EXPECT_EQ(names(presets->saved()), (QStringList{"B", "C", "wide bone"}));
    EXPECT_EQ(storedKeys(), (QStringList{"CTWindowPreset.b", "CTWindowPreset.c", "CTWindowPreset.wide bone"}));
    // Renaming onto another saved preset is refused.
    EXPECT_EQ(refusal([&] { presets->save(QStringLiteral("c"), {20, 2}, QStringLiteral("B")); }), duplicate);
    // A replaced name that designates nothing counts as new, limit included.
    EXPECT_EQ(refusal([&] { presets->save(QStringLiteral("D"), {40, 4}, QStringLiteral("Nope")); }), limit);
    EXPECT_EQ(refusal([&] { presets->save(QStringLiteral("D"), {40, 4}); }), limit);
    EXPECT_FALSE(presets->canSaveMore());
}

TEST_F(CTWindowLibraryTest, NamesAndWindowsAreValidated)
{
    auto presets = library();
    EXPECT_EQ(presets->save(QStringLiteral("  X \n"), {1, -600}).name, "X");
    EXPECT_TRUE(presets->preset(QStringLiteral("X")));

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    // Covers names that are empty once trimmed, reserved names in other cases, a first window
    // value below 1, and values that aren't finite.
    const struct {
        const char *name;
        Vec2 window;
    } refused[] = {
        {"   ", {400, 40}},  {"", {400, 40}},   {"BONE", {400, 40}},   {"soft tissue", {400, 40}},
        {"custom", {400, 40}}, {"Y", {0.99f, 40}}, {"Y", {nan, 40}},       {"Y", {infinity, 40}},
        {"Y", {400, nan}},   {"Y", {400, -infinity}},
    };
    // Reset because the save above has already asked once.
    checks = 0;
    for (const auto &c : refused)
        EXPECT_EQ(refusal([&] { presets->save(QString::fromUtf8(c.name), c.window); }), invalid) << c.name;
    // Validation comes before the administrator check, so a preset that can't be saved doesn't
    // prompt anyone.
    EXPECT_EQ(checks, 0);
    EXPECT_TRUE(CTWindowLibrary::isReserved(u"LUNG"));
    EXPECT_FALSE(CTWindowLibrary::isReserved(u"Custom 1"));
    EXPECT_FALSE(CTWindowLibrary::isReserved(u" Bone")); // no trimming
    // The reserved "custom" matches whole names only, so "Custom 1" is free. The window sits on
    // the boundary: 1 is accepted where 0.99 was refused, and the second value may be 0 or
    // negative.
    EXPECT_EQ(presets->save(QStringLiteral("Custom 1"), {1, 0}).window, (Vec2{1, 0}));
}

TEST_F(CTWindowLibraryTest, RefusedCheckChangesNothing)
{
    auto presets = library();
    presets->save(QStringLiteral("Keep"), {300, 30});
    const QStringList keysBefore = storedKeys();
    grants = false;
    int changes = 0;
    // Connected after the first save, so the counter sees only what follows.
    QObject::connect(presets.get(), &CTWindowLibrary::savedChanged, [&] { ++changes; });
    checks = 0;
    EXPECT_EQ(refusal([&] { presets->save(QStringLiteral("New"), {100, 10}); }), cancelled);
    EXPECT_EQ(refusal([&] { presets->save(QStringLiteral("Other"), {100, 10}, QStringLiteral("Keep")); }), cancelled);
    EXPECT_EQ(refusal([&] { presets->remove(QStringLiteral("KEEP")); }), cancelled);
    // One question for each of the refused save, replacement and removal.
    EXPECT_EQ(checks, 3);
    // Deleting a name that designates nothing asks nothing.
    EXPECT_EQ(refusal([&] { presets->remove(QStringLiteral("Unknown")); }), QString());
    EXPECT_EQ(checks, 3);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(storedKeys(), keysBefore);
    EXPECT_EQ(names(presets->saved()), QStringList{"Keep"});

    grants = true;
    // Removal finds the preset by its folded key, so "KEEP" designates "Keep".
    presets->remove(QStringLiteral("KEEP"));
    EXPECT_TRUE(presets->saved().empty());
    EXPECT_TRUE(storedKeys().isEmpty());
    EXPECT_EQ(changes, 1);
}

// A save or removal the store's file refuses (a full disk) says so and
// changes nothing, neither the list nor the store.
TEST_F(CTWindowLibraryTest, AChangeTheFileRefusesChangesNothing)
{
    auto presets = library();
    presets->save(QStringLiteral("Keep"), {300, 30});
    int changes = 0;
    QObject::connect(presets.get(), &CTWindowLibrary::savedChanged, [&] { ++changes; });
    const QString full = QStringLiteral("The setting could not be saved: No space left on device.");
    {
        // The failure lasts only for this block and is aimed at the defaults file by name. The
        // checks after the block run with writing restored.
        const FileSystem::InjectedWriteFailure noSpace(ENOSPC, QStringLiteral("defaults.ini"));
        EXPECT_EQ(refusal([&] { presets->save(QStringLiteral("New"), {100, 10}); }), full);
        EXPECT_EQ(refusal([&] { presets->save(QStringLiteral("Renamed"), {100, 10}, QStringLiteral("Keep")); }), full);
        EXPECT_EQ(refusal([&] { presets->remove(QStringLiteral("Keep")); }), full);
    }
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(names(presets->saved()), QStringList{"Keep"});
    EXPECT_EQ(storedKeys(), QStringList{"CTWindowPreset.keep"});
    // Reading the file afresh shows that the disk agrees with the list in memory. The library gets
    // no administrator check because it is only read.
    UserDefaults reopened(store.fileName());
    EXPECT_EQ(names(CTWindowLibrary(reopened, {}).saved()), QStringList{"Keep"});
}

TEST_F(CTWindowLibraryTest, SortsAsAFileBrowserDoes)
{
    // Natural order ignores case and compares digits as numbers, so "Custom 2" precedes "Custom
    // 10", where a plain character comparison would reverse them.
    std::vector<CTWindowPreset> presets{{"Custom 10", {}}, {"Beta", {}}, {"Custom 2", {}}, {"alpha", {}}};
    // The default locale is shared by the whole process. It is kept here and put back at the end,
    // so that later tests don't run under the German one.
    const QLocale before;
    for (const QLocale &locale : {QLocale::c(), QLocale(QLocale::German, QLocale::Germany), before}) {
        QLocale::setDefault(locale);
        std::vector<CTWindowPreset> sorted = presets;
        CTWindowLibrary::sort(sorted);
        EXPECT_EQ(names(sorted), (QStringList{"alpha", "Beta", "Custom 2", "Custom 10"})) << locale.name().toStdString();
    }
    QLocale::setDefault(before);
}

TEST_F(CTWindowLibraryTest, LoadingKeepsValidEntriesAndLeavesTheRest)
{
    // Four valid entries, one more than may be saved. Two carry a slash or backslash, which must
    // come through in both key and name.
    storePreset(QStringLiteral("CTWindowPreset.lung/"), {"Lung/", {1500, -600}});
    storePreset(QStringLiteral("CTWindowPreset.a\\b"), {"A\\B", {10, 1}});
    storePreset(QStringLiteral("CTWindowPreset.custom 10"), {"Custom 10", {20, 2}});
    storePreset(QStringLiteral("CTWindowPreset.custom 2"), {"Custom 2", {30, 3}});
    // Skipped, and left as they are.
    store.setString(QStringLiteral("CTWindowPreset.text"), QStringLiteral("not data at all!"));
    store.setData(QStringLiteral("CTWindowPreset.garbage"), QByteArray("bplist00 and then nothing"));
    // These five decode as presets but each breaks a rule: a reserved name, an empty name, a first
    // window value below 1, a name that belongs to a different key, and a key that isn't folded to
    // lower case.
    storePreset(QStringLiteral("CTWindowPreset.bone"), {"Bone", {2000, 300}});
    storePreset(QStringLiteral("CTWindowPreset."), {"", {100, 10}});
    storePreset(QStringLiteral("CTWindowPreset.thin"), {"Thin", {0.5f, 10}});
    storePreset(QStringLiteral("CTWindowPreset.other"), {"Elsewhere", {100, 10}});
    storePreset(QStringLiteral("CTWindowPreset.Upper"), {"Upper", {100, 10}});
    PropertyList noWindow;
    noWindow.insert(QStringLiteral("name"), PropertyList::string(QStringLiteral("nowindow")));
    store.setData(QStringLiteral("CTWindowPreset.nowindow"), noWindow.toBinary());
    // A valid preset under a foreign prefix, which loading must not pick up.
    store.setData(QStringLiteral("OtherPrefix.x"), CTWindowPreset{"X", {100, 10}}.toPropertyList().toBinary());
    // The second store reads the file, so the planted entries have to be written out first.
    store.sync();
    const QStringList keysBefore = storedKeys();

    // A new store over the same file: what a restart sees.
    UserDefaults reopened(store.fileName());
    CTWindowLibrary presets(reopened, [] { return true; });
    EXPECT_EQ(names(presets.saved()), (QStringList{"A\\B", "Custom 2", "Custom 10", "Lung/"}));
    // The limit holds back new presets only: all four stored ones are loaded, and no more can be
    // added.
    EXPECT_FALSE(presets.canSaveMore());
    EXPECT_EQ(presets.preset(QStringLiteral("lung/"))->window, (Vec2{1500, -600}));
    // Loading doesn't clean up: the skipped entries are still there, in the first store and in the
    // reopened one.
    EXPECT_EQ(storedKeys(), keysBefore);
    EXPECT_EQ(reopened.keys(QStringLiteral("CTWindowPreset.")).size(), keysBefore.size());
}

TEST_F(CTWindowLibraryTest, SavedNamesWithSlashesSurviveARestart)
{
    library()->save(QStringLiteral("Lung/Mediastinum"), {1200, -300});
    store.sync();
    UserDefaults reopened(store.fileName());
    CTWindowLibrary presets(reopened, [] { return true; });
    EXPECT_EQ(names(presets.saved()), QStringList{"Lung/Mediastinum"});
}

TEST_F(CTWindowLibraryTest, SuggestedNameIsTheFirstFreeCustomNumber)
{
    auto presets = library();
    EXPECT_EQ(presets->suggestedName(), "Custom 1");
    // Saved in lower case, yet it takes up "Custom 1", since names are compared by their folded
    // key.
    presets->save(QStringLiteral("custom 1"), {100, 1});
    presets->save(QStringLiteral("Custom 3"), {100, 3});
    // The lowest gap is offered, not the number after the highest one.
    EXPECT_EQ(presets->suggestedName(), "Custom 2");
    presets->save(QStringLiteral("Custom 2"), {100, 2});
    // With three saved there is no room for another, so no name is suggested.
    EXPECT_EQ(presets->suggestedName(), QString());
}

TEST_F(CTWindowLibraryTest, PythonReadsTheStoredValue)
{
    library()->save(QStringLiteral("X"), {1500, -600});
    const auto data = store.data(QStringLiteral("CTWindowPreset.x"));
    // Stops here if nothing was stored, as the value is dereferenced below.
    ASSERT_TRUE(data);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("preset.plist"));
    dicomtest::writeFile(dir, QStringLiteral("preset.plist"), dicomtest::Bytes(data->begin(), data->end()));
    const dicomtest::ToolResult result = dicomtest::runTool(
        QStringLiteral("python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import plistlib, sys; print(repr(plistlib.loads(open(sys.argv[1], 'rb').read())))"), path});
    ASSERT_EQ(result.exitCode, 0) << result.output.toStdString();
    // Python's plistlib serves as an independent reader of the stored bytes. Comparing the printed
    // form also fixes the key order and shows that the numbers are stored as reals, 1500.0 rather
    // than 1500.
    EXPECT_EQ(result.output.trimmed(), "{'name': 'X', 'window': [1500.0, -600.0]}");
}

} // namespace
