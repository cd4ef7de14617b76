// The "Edit Study" sheet over the launcher (offscreen): opened by the Edit
// tile, refusing a bad value with its message, storing a good one, and
// reporting a study removed while the sheet was open.

#include "LauncherScreenFixture.h"
#include "database/StudyDatabase.h"
#include "launcher/LauncherEditing.h"
#include "launcher/LauncherState.h"
#include "launcher/ui/LauncherHeader.h"
#include "launcher/ui/LauncherSheets.h"
#include "launcher/ui/LauncherTile.h"
#include "launcher/ui/StudyDatabaseLauncher.h"
#include "launcher/ui/StudyEditSheet.h"
#include "launcher/ui/WorklistTable.h"
#include "platform/UserDefaults.h"
#include "support/WidgetApplication.h"
#include "workspace/Workspace.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

namespace studyedit_test {

// The test relies on two details here: the record has no date, which makes the sheet offer its
// scan date button, and its sex is "U", which the sheet has to list as the stored value.
StudyRecord editable(const QString &id)
{
    StudyRecord r;
    r.id = id;
    r.patient = QStringLiteral("Patient ") + id;
    r.age = QStringLiteral("054Y");
    r.sex = QStringLiteral("U");
    r.folder = QStringLiteral("/studies/") + id;
    return r;
}

TEST(StudyEditSheet, TheEditTileOpensTheSheetWhichChecksAndStores)
{
    launcherscreen::ShownLauncher screen({editable(QStringLiteral("A")), editable(QStringLiteral("B"))});
    ASSERT_TRUE(screen.folder.isValid());
    StudyDatabase &database = screen.database;
    StudyDatabaseLauncher &launcher = *screen.launcher;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&launcher));
    QTableView *table = launcher.table();
    ASSERT_TRUE(QTest::qWaitFor([&] { return table->model()->rowCount() == 2; }, 5000));
    // Reads the database anew on each call, so the checks compare stored state and not what the
    // sheet holds. Once the study is removed, it gives a default record.
    const auto record = [&](const QString &id) {
        for (const StudyRecord &r : database.worklist())
            if (r.id == id)
                return r;
        return StudyRecord();
    };

    LauncherTile *edit = launcher.header().tile(QStringLiteral("Edit"));
    ASSERT_NE(edit, nullptr);
    // Edit works on exactly one study, so the tile has to be disabled for none and for both, and
    // enabled for the single row selected after that.
    table->clearSelection();
    EXPECT_FALSE(edit->isEnabled());
    table->selectAll();
    EXPECT_FALSE(edit->isEnabled()) << "two studies";
    table->selectRow(0);
    ASSERT_TRUE(edit->isEnabled());
    // The two records have no dates to order them by, so the id of row 0 is read from the
    // selection and not assumed.
    const QString id = launcher.state().listing().selectedStudies().front().id;
    // The files name the patient with components: the sheet shows them so.
    launcher.state().editing().personNameLookup = [](const StudyRecord &study) -> std::optional<QString> {
        // Turns "Patient A" into "Patient^A". The lookup is set before the tile is clicked, so
        // that it is in place when the sheet fills in its name field.
        return QString(study.patient).replace(u' ', u'^');
    };

    QTest::mouseClick(edit, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return launcher.sheets().editSheet() != nullptr; }, 5000));
    StudyEditSheet *sheet = launcher.sheets().editSheet();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->width(), 420);
    EXPECT_TRUE(sheet->useScanDateButton()->isVisible()) << "the study has no date";
    // Today is only what the field starts with. It is not stored unless the user changes or
    // confirms it, which the check of the stored date after saving relies on.
    EXPECT_EQ(sheet->scanDateField()->date(), QDate::currentDate());
    ASSERT_EQ(sheet->sexField()->count(), 5);
    EXPECT_EQ(sheet->sexField()->currentText(), QStringLiteral("U")) << "the stored value, offered first";
    EXPECT_EQ(sheet->textField(MetadataEdit::patientName)->text(), QStringLiteral("Patient^") + id);
    widgettest::keepArtifact(widgettest::grab(*sheet), QStringLiteral("launcher-edit-study.png"));
    EXPECT_EQ(sheet->textField(MetadataEdit::age)->placeholderText(), QStringLiteral("e.g. 54 or 006M"));
    EXPECT_EQ(sheet->textField(MetadataEdit::modality)->placeholderText(), QStringLiteral("e.g. PTCT or CT / NM"));

    // A bad age: the message shows and nothing is stored.
    QLineEdit *age = sheet->textField(MetadataEdit::age);
    // With the whole text selected, typing replaces the age in the field and does not add to it.
    age->selectAll();
    // A DICOM age has three digits and a unit, as in 054Y, so the four digits of 1000 do not fit.
    QTest::keyClicks(age, QStringLiteral("1000"));
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    EXPECT_TRUE(sheet->errorLabel()->isVisible());
    EXPECT_EQ(sheet->errorLabel()->text(), MetadataEdit::ageMessage);
    EXPECT_EQ(sheet->errorLabel()->textFormat(), Qt::PlainText);
    // The same sheet is still open, so the user can correct the value.
    EXPECT_EQ(launcher.sheets().editSheet(), sheet);
    EXPECT_FALSE(record(id).metadataOverride);
    widgettest::keepArtifact(widgettest::grab(*sheet), QStringLiteral("launcher-edit-sheet-error.png"));

    // A good one, with Return: stored, the sheet closes and the edit ends.
    age->selectAll();
    QTest::keyClicks(age, QStringLiteral("61"));
    QTest::keyClick(age, Qt::Key_Return);
    // From here on the old sheet pointer must not be used. The next part fetches the new sheet
    // before it touches any field.
    ASSERT_TRUE(QTest::qWaitFor([&] { return launcher.sheets().editSheet() == nullptr; }, 5000));
    EXPECT_FALSE(launcher.state().editing().editRecord());
    ASSERT_TRUE(record(id).metadataOverride);
    // The typed 61 is padded to three digits and gets the unit for years. The override and the
    // record's own age both have to show it.
    EXPECT_EQ(record(id).metadataOverride->age, QStringLiteral("061Y"));
    EXPECT_EQ(record(id).age, QStringLiteral("061Y"));
    EXPECT_FALSE(record(id).metadataOverride->sex) << "the untouched sex stays unstored";
    EXPECT_FALSE(record(id).metadataOverride->date) << "the date was neither changed nor confirmed";

    // Escape closes without storing and ends the edit.
    launcher.state().editing().setEditRecord(record(id));
    // Setting the edit record opens the sheet without the tile, and within the call, so no wait is
    // needed before the pointer is read.
    ASSERT_NE(launcher.sheets().editSheet(), nullptr);
    sheet = launcher.sheets().editSheet();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    // Something is typed first, so that the empty comment checked below proves that Escape dropped
    // it.
    QTest::keyClicks(sheet->textField(MetadataEdit::comment), QStringLiteral("not kept"));
    QTest::keyClick(sheet, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return launcher.sheets().editSheet() == nullptr; }, 5000));
    EXPECT_FALSE(launcher.state().editing().editRecord());
    EXPECT_TRUE(record(id).comment.isEmpty());

    // A study removed while its sheet is open: the removal message, in the sheet.
    launcher.state().editing().setEditRecord(record(id));
    sheet = launcher.sheets().editSheet();
    ASSERT_NE(sheet, nullptr);
    // The study goes while the sheet still holds its record. Only the attempt to save, after the
    // comment is typed, has to bring this to light.
    database.remove({id});
    QTest::keyClicks(sheet->textField(MetadataEdit::comment), QStringLiteral("late"));
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    EXPECT_EQ(sheet->errorLabel()->text(), QStringLiteral("The study was removed from the database."));
    // The failed save leaves the sheet open with its message, and Cancel still has to close it.
    EXPECT_EQ(launcher.sheets().editSheet(), sheet);
    QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return launcher.sheets().editSheet() == nullptr; }, 5000));
}

} // namespace studyedit_test
