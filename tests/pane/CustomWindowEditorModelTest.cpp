/*
 * Exercises the editor for custom CT windows: text fields for name, width and level, a primary
 * button and, in management mode, a picker of saved presets. commit() parses the fields and
 * returns the window to apply, saving it through the library first if a name was given; otherwise
 * it returns nothing and may leave a message in saveError. Outside management mode a matching name
 * updates its preset, while in management mode a preset has to be picked first. The fixture backs
 * the library with a temporary settings file and a permission that tests can switch.
 */
#include "pane/CustomWindowEditorModel.h"

#include "platform/UserDefaults.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Applied = CustomWindowEditorModel::Applied;

class CustomWindowEditorModelTest : public ::testing::Test
{
protected:
    // The permission callback reads grants when it is called, so a test can change the answer
    // midway.
    CustomWindowEditorModelTest()
        : store(folder.filePath(QStringLiteral("defaults.ini"))), library(store, [this] { return grants; })
    {
    }

    // The window in force is width 400, level 40, and the model is handed out already prepared.
    CustomWindowEditorModel editor(bool manage, bool canSave = true, QLocale locale = QLocale::c())
    {
        CustomWindowEditorModel model(library, {400, 40}, canSave, manage, locale);
        model.prepare();
        return model;
    }

    // The order of these members matters: the store needs the folder's path and the library needs
    // the store. Destruction runs in reverse, so the folder goes last.
    QTemporaryDir folder;
    UserDefaults store;
    bool grants = true;
    CTWindowLibrary library;
};

TEST_F(CustomWindowEditorModelTest, PrimaryButtonTitles)
{
    library.save(QStringLiteral("Wide Bone"), {2500, 480});
    auto plain = editor(false);
    EXPECT_EQ(plain.title(), "Custom window");
    EXPECT_EQ(plain.name, QString());
    EXPECT_EQ(plain.primaryTitle(), "Apply");
    // Names are compared after trimming and without regard to case, so this finds "Wide Bone".
    plain.name = QStringLiteral("  wide bone ");
    EXPECT_EQ(plain.primaryTitle(), "Update & Apply");
    plain.name = QStringLiteral("Narrow");
    EXPECT_EQ(plain.primaryTitle(), "Save & Apply");

    auto managing = editor(true);
    EXPECT_EQ(managing.title(), "Custom CT Windows");
    EXPECT_EQ(managing.name, "Custom 1"); // a new preset is offered a free name
    EXPECT_EQ(managing.primaryTitle(), "Save & Apply");
    managing.pick(QStringLiteral("Wide Bone"));
    EXPECT_EQ(managing.name, "Wide Bone");
    EXPECT_EQ(managing.width, "2500");
    // With a preset picked, a new name still means an update, because the picked preset is the one
    // renamed.
    managing.name = QStringLiteral("Renamed");
    EXPECT_EQ(managing.primaryTitle(), "Update & Apply");
}

TEST_F(CustomWindowEditorModelTest, ReservedNamesAndBadNumbersDisableTheButton)
{
    auto model = editor(false);
    EXPECT_TRUE(model.primaryEnabled());
    // Bone is a built-in preset, so its name is reserved.
    model.name = QStringLiteral("Bone");
    EXPECT_TRUE(model.showsReservedNote());
    EXPECT_FALSE(model.primaryEnabled());
    model.name.clear();
    EXPECT_FALSE(model.showsReservedNote());

    // Width 1 passes and 0.5 does not. The text must be a number as a whole, so spaces, group
    // separators and stray letters fail. 1e39 is well formed but exceeds the range of a float, and
    // nan and inf are refused as well.
    const struct {
        const char *width;
        const char *level;
        bool enabled;
    } fields[] = {
        {"1500", "-600", true}, {"1", "0", true},      {"0.5", "40", false}, {"", "40", false},
        {"400", "", false},     {"abc", "40", false},  {"400", "4o", false}, {" 400", "40", false},
        {"400 ", "40", false},  {"1,500", "40", false}, {"1e39", "40", false}, {"nan", "40", false},
        {"inf", "40", false},   {"2.5e3", "-1e3", true},
    };
    for (const auto &f : fields) {
        model.width = QString::fromUtf8(f.width);
        model.level = QString::fromUtf8(f.level);
        EXPECT_EQ(model.primaryEnabled(), f.enabled) << f.width << " / " << f.level;
    }
    // In management mode a name is needed.
    auto managing = editor(true);
    managing.name.clear();
    EXPECT_FALSE(managing.primaryEnabled());
}

TEST_F(CustomWindowEditorModelTest, NumbersFollowTheLocaleWithoutGrouping)
{
    auto english = editor(false, true, QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(english.format(1500), "1500");
    EXPECT_EQ(english.format(-600), "-600");
    // Floats of this size are 8 apart, so 123456789 is held as 123456792. Nine significant digits
    // are enough to restore a float exactly.
    EXPECT_EQ(english.format(static_cast<float>(123456789)), "123456792"); // the float's own 9 digits
    EXPECT_EQ(english.format(0.1f), "0.100000001");
    EXPECT_EQ(english.parse(QStringLiteral("1500.5")), 1500.5f);
    EXPECT_FALSE(english.parse(QStringLiteral("1,500")));

    auto german = editor(false, true, QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(german.format(1500.5f), "1500,5");
    EXPECT_EQ(german.parse(QStringLiteral("1500,5")), 1500.5f);
    // The dot is the German group separator, so this is refused rather than read as 1500 or 1.5.
    EXPECT_FALSE(german.parse(QStringLiteral("1.500")));
    EXPECT_EQ(german.width, "400");
}

TEST_F(CustomWindowEditorModelTest, CommitAppliesOrSavesThroughTheLibrary)
{
    auto plain = editor(false);
    plain.width = QStringLiteral("1500");
    plain.level = QStringLiteral("-600");
    // Without a name the window is applied and nothing is saved.
    EXPECT_EQ(plain.commit(), (Applied{{1500, -600}, std::nullopt}));
    EXPECT_TRUE(library.saved().empty());

    plain.name = QStringLiteral(" Lungs wide ");
    EXPECT_EQ(plain.commit(), (Applied{{1500, -600}, QStringLiteral("Lungs wide")}));
    // Typing the saved name again updates that preset.
    plain.name = QStringLiteral("LUNGS WIDE");
    plain.width = QStringLiteral("1600");
    // The result carries the name as typed now, while the library still holds a single entry.
    EXPECT_EQ(plain.commit(), (Applied{{1600, -600}, QStringLiteral("LUNGS WIDE")}));
    ASSERT_EQ(library.saved().size(), 1u);

    plain.width = QStringLiteral("0.5");
    // A bad number stops the commit without leaving a message.
    EXPECT_EQ(plain.commit(), std::nullopt);
    EXPECT_FALSE(plain.saveError);
}

TEST_F(CustomWindowEditorModelTest, ManagementUpdatesOnlyThroughThePicker)
{
    library.save(QStringLiteral("Saved"), {300, 30});
    auto model = editor(true);
    EXPECT_EQ(model.original, QString());
    model.name = QStringLiteral("saved");
    EXPECT_EQ(model.primaryTitle(), "Update & Apply");
    // The title goes by the name alone, but original is still empty, so commit() treats this as a
    // new preset and the existing name blocks it.
    EXPECT_EQ(model.commit(), std::nullopt);
    EXPECT_EQ(model.saveError, QStringLiteral("A preset with this name already exists."));
    EXPECT_EQ(model.name, "saved"); // fields stay as typed

    model.pick(QStringLiteral("Saved"));
    // Picking clears the earlier error and loads 300 / 30, which the rename below keeps.
    EXPECT_FALSE(model.saveError);
    model.name = QStringLiteral("Renamed");
    EXPECT_EQ(model.commit(), (Applied{{300, 30}, QStringLiteral("Renamed")}));
    EXPECT_EQ(library.saved().front().name, "Renamed");
}

TEST_F(CustomWindowEditorModelTest, RefusalIsKeptAndNothingApplied)
{
    grants = false;
    auto model = editor(false);
    model.name = QStringLiteral("New");
    // The numbers are valid, yet a refused save must not hand the caller a window to apply.
    EXPECT_EQ(model.commit(), std::nullopt);
    EXPECT_EQ(model.saveError, QStringLiteral("Authentication cancelled."));
    EXPECT_TRUE(library.saved().empty());
}

TEST_F(CustomWindowEditorModelTest, FullLibraryOpensOnTheFirstPresetAndDeletingReturnsToNew)
{
    // Three presets fill the library. The picker orders them without regard to case, so alpha
    // comes first although it was saved last.
    library.save(QStringLiteral("Custom 1"), {100, 1});
    library.save(QStringLiteral("Beta"), {200, 2});
    library.save(QStringLiteral("alpha"), {300, 3});
    auto model = editor(true);
    EXPECT_EQ(model.countLine(), "3 of 3 custom presets");
    ASSERT_EQ(model.pickerRows().size(), 3u); // no "New custom preset" row
    EXPECT_EQ(model.pickerRows().front().tag, "alpha");
    EXPECT_EQ(model.original, "alpha");
    EXPECT_EQ(model.name, "alpha");
    EXPECT_EQ(model.width, "300");
    EXPECT_TRUE(model.showsDelete());

    model.deleteSelected();
    // An empty original stands for a new preset, and the picker's "New custom preset" row carries
    // the same empty tag.
    EXPECT_EQ(model.original, QString());
    EXPECT_EQ(model.name, "Custom 2"); // the first free number
    EXPECT_EQ(model.width, "400");     // back to the window in force
    EXPECT_FALSE(model.showsDelete());
    EXPECT_EQ(model.countLine(), "2 of 3 custom presets");
    const auto rows = model.pickerRows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows.front().title, "New custom preset");
    EXPECT_EQ(rows.front().tag, QString());

    // Permission is asked for deleting too; when it is refused, the preset stays in the library.
    grants = false;
    model.pick(QStringLiteral("Beta"));
    model.deleteSelected();
    EXPECT_EQ(model.saveError, QStringLiteral("Authentication cancelled."));
    EXPECT_EQ(library.saved().size(), 2u);
}

} // namespace
