/*
 * Checks when a note may be saved and in what form, and which workspace holds the annotation
 * draft. The first test runs a table of notes through canSave and committedText. The second builds
 * up one workspace and asks host again after each change, so each expectation rests on the state
 * the earlier steps left behind.
 */
#include "app/AnnotationSheetRules.h"

#include "support/TestApplication.h"
#include "workspace/Workspace.h"

#include <gtest/gtest.h>

TEST(AnnotationSheetRulesTest, SaveNeedsTextBeyondBlanksAndStoresItTrimmed)
{
    struct Case {
        QString note;
        bool saves;
        QString stored;
    };
    // Blanks are cut at the ends alone: "a  b" keeps both inner spaces. A null note and one made
    // of blanks are both refused and give an empty text.
    const Case cases[] = {
        {QStringLiteral("abc"), true, QStringLiteral("abc")},
        {QStringLiteral("  x  "), true, QStringLiteral("x")},
        {QStringLiteral("\n Lesion 1\t"), true, QStringLiteral("Lesion 1")},
        {QStringLiteral("a  b"), true, QStringLiteral("a  b")},
        {QString(), false, QString()},
        {QStringLiteral("   "), false, QString()},
        {QStringLiteral(" \n\t "), false, QString()},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(AnnotationSheetRules::canSave(c.note), c.saves) << c.note.toStdString();
        EXPECT_EQ(AnnotationSheetRules::committedText(c.note), c.stored) << c.note.toStdString();
    }
}

TEST(AnnotationSheetRulesTest, TheDraftIsTheActiveWorkspacesOfTheExportOverTheObliqueTabOrOfTheShownOne)
{
    dicomtest::ensureCoreApplication();
    Workspace workspace;
    EXPECT_EQ(&AnnotationSheetRules::host(workspace), &workspace);

    // The active slot's workspace.
    const std::shared_ptr<Workspace> row = workspace.rows().makeAssignedPane(1, nullptr);
    workspace.rows().activeAssignment.set(1);
    EXPECT_EQ(&AnnotationSheetRules::host(workspace), row.get());

    // An export workspace over the oblique tab takes precedence, with its own active slot.
    auto exported = std::make_shared<Workspace>();
    workspace.tabs().exportOverOblique.set(exported);
    EXPECT_EQ(&AnnotationSheetRules::host(workspace), exported.get());
    // Slot 1 of the outer workspace is still active here, yet slot 0 of the export decides.
    const std::shared_ptr<Workspace> exportedRow = exported->rows().makeAssignedPane(0, nullptr);
    exported->rows().activeAssignment.set(0);
    EXPECT_EQ(&AnnotationSheetRules::host(workspace), exportedRow.get());
}
