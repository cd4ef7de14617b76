// The annotation sheet over a workspace built in the test: what it shows for
// a draft, when it saves, and that every other way out drops the draft.

#include "app/ui/AnnotationPresenter.h"

#include "support/WidgetApplication.h"
#include "workspace/VolumeBoxes.h"
#include "workspace/Workspace.h"

#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// A draft is an ordinary measurement with the annotate tool that has not been added to the marks
// yet. Only the note varies between tests.
ImageMeasurement annotationDraft(const QString &note)
{
    ImageMeasurement mark;
    mark.tool = DrawTool::annotate;
    mark.normal = {0, 0, 1};
    mark.note = note;
    return mark;
}

// Each test gets a fresh window, workspace and presenter, with the presenter already following the
// workspace. Tests drive it by setting or clearing the draft, then look at the sheet, the field
// and the stored marks.
class AnnotationSheet : public ::testing::Test
{
protected:
    void SetUp() override
    {
        widgettest::ensureApplication();
        window.resize(800, 600);
        // The parent window is shown before any draft is set, because the sheet is window modal to
        // it and its visibility is checked.
        window.show();
        presenter = new AnnotationPresenter(&window);
        presenter->follow(workspace);
    }

    // Runs the posted work: sheets close and go once the event loop is back.
    static void settle() { QTest::qWait(20); }

    // The application exists before the widgets below.
    bool applicationMade = (widgettest::ensureApplication(), true);
    QWidget window;
    Workspace workspace;
    AnnotationPresenter *presenter = nullptr;
};

} // namespace

TEST_F(AnnotationSheet, ADraftOpensTheSheetWithItsNote)
{
    EXPECT_EQ(presenter->sheet(), nullptr);
    // Setting the draft is enough to open the sheet; no event loop pass is needed before it can be
    // read.
    workspace.marks().annotationDraft.set(annotationDraft(QStringLiteral("abc")));
    QDialog *sheet = presenter->sheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->width(), 320);
    EXPECT_EQ(presenter->field()->text(), QStringLiteral("abc"));
    EXPECT_EQ(presenter->field()->placeholderText(), QStringLiteral("Annotation"));
    EXPECT_TRUE(presenter->saveButton()->isEnabled());
    EXPECT_TRUE(presenter->saveButton()->isDefault());

    // Blanks only: nothing to save.
    presenter->field()->setText(QStringLiteral("   "));
    EXPECT_FALSE(presenter->saveButton()->isEnabled());
    presenter->field()->clear();
    EXPECT_FALSE(presenter->saveButton()->isEnabled());

    // Another draft under the open sheet brings its own text.
    presenter->field()->setText(QStringLiteral("typed"));
    workspace.marks().annotationDraft.set(annotationDraft(QStringLiteral("other")));
    // The same dialog pointer shows that the open sheet is reused. The typed text gives way to the
    // new draft's note.
    EXPECT_EQ(presenter->sheet(), sheet);
    EXPECT_EQ(presenter->field()->text(), QStringLiteral("other"));
}

TEST_F(AnnotationSheet, ReturnCommitsTheTrimmedText)
{
    // Kept in a local so that its id can be compared with the stored mark: committing must keep
    // the identity of the draft.
    const ImageMeasurement draft = annotationDraft(QString());
    workspace.marks().annotationDraft.set(draft);
    ASSERT_NE(presenter->sheet(), nullptr);
    EXPECT_FALSE(presenter->saveButton()->isEnabled()) << "a new draft starts empty";
    // The QPointer turns null when the dialog is deleted, so the check after settling proves
    // deletion and not just hiding.
    const QPointer<QDialog> sheet = presenter->sheet();
    // Two blanks on each side of the x: the stored note must be the single letter, so trimming
    // happens on commit and not in the field.
    QTest::keyClicks(presenter->field(), QStringLiteral("  x  "));
    QTest::keyClick(presenter->field(), Qt::Key_Return);
    settle();

    EXPECT_FALSE(workspace.marks().annotationDraft());
    ASSERT_EQ(workspace.marks().measurements().size(), 1u);
    EXPECT_EQ(workspace.marks().measurements().front().id, draft.id);
    EXPECT_EQ(workspace.marks().measurements().front().note, QStringLiteral("x"));
    EXPECT_TRUE(sheet.isNull());
    EXPECT_EQ(presenter->sheet(), nullptr);
}

TEST_F(AnnotationSheet, EveryOtherWayOutDropsTheDraftAndKeepsTheMarks)
{
    // Each entry pairs a name for the failure messages with one way to leave the sheet. A further
    // way out can be added here, and the loop below holds it to the same rules.
    const std::vector<std::pair<const char *, std::function<void(QDialog &)>>> ways = {
        {"Cancel",
         [](QDialog &sheet) {
             // The button is found by its label. If no button carried that label nothing would be
             // clicked, and the draft check in the loop would fail.
             for (QPushButton *button : sheet.findChildren<QPushButton *>())
                 if (button->text() == QStringLiteral("Cancel"))
                     button->click();
         }},
        {"Escape", [](QDialog &sheet) { QTest::keyClick(&sheet, Qt::Key_Escape); }},
        {"close", [](QDialog &sheet) { sheet.close(); }},
    };
    // One mark is saved first, so the loop compares against a list that is not empty. A way out
    // that wiped the marks would otherwise go unnoticed.
    workspace.marks().annotationDraft.set(annotationDraft(QStringLiteral("kept")));
    presenter->field()->setText(QStringLiteral("kept"));
    presenter->saveButton()->click();
    settle();
    ASSERT_EQ(workspace.marks().measurements().size(), 1u);
    const std::vector<ImageMeasurement> marks = workspace.marks().measurements();

    for (const auto &[name, leave] : ways) {
        workspace.marks().annotationDraft.set(annotationDraft(QStringLiteral("draft")));
        const QPointer<QDialog> sheet = presenter->sheet();
        ASSERT_FALSE(sheet.isNull()) << name;
        // This text differs from both the draft's note and the saved note, so a commit by mistake
        // would show up in the marks.
        presenter->field()->setText(QStringLiteral("never stored"));
        leave(*sheet);
        settle();
        EXPECT_FALSE(workspace.marks().annotationDraft()) << name;
        EXPECT_EQ(workspace.marks().measurements(), marks) << name;
        // Either deletion or hiding is accepted for the old dialog; the presenter itself must
        // report no sheet in both cases.
        EXPECT_TRUE(sheet.isNull() || !sheet->isVisible()) << name;
        EXPECT_EQ(presenter->sheet(), nullptr) << name;
    }
}

TEST_F(AnnotationSheet, ADraftClearedElsewhereClosesTheSheet)
{
    workspace.marks().annotationDraft.set(annotationDraft(QStringLiteral("abc")));
    const QPointer<QDialog> sheet = presenter->sheet();
    ASSERT_FALSE(sheet.isNull());
    // Here the draft ends without any action on the sheet, so the presenter has to react to the
    // value changing and must not commit the note "abc".
    workspace.marks().annotationDraft.set(std::nullopt);
    settle();
    EXPECT_TRUE(sheet.isNull());
    EXPECT_TRUE(workspace.marks().measurements().empty());
}

TEST_F(AnnotationSheet, FollowsTheActiveSlotAndAWorkspaceGoneUnderTheSheetWritesNothing)
{
    // The pane's workspace is held by a shared pointer here, so it stays alive until the reset
    // further down even after the slot list is emptied.
    std::shared_ptr<Workspace> row = workspace.rows().makeAssignedPane(1, nullptr);
    workspace.rows().activeAssignment.set(1);
    // Making the assignment active is what moves the presenter from the main workspace to the
    // slot's.
    EXPECT_EQ(presenter->followed(), row.get());

    // The slot's draft opens the sheet; the main workspace's own does not matter now.
    row->marks().annotationDraft.set(annotationDraft(QStringLiteral("in the slot")));
    ASSERT_NE(presenter->sheet(), nullptr);
    EXPECT_EQ(presenter->field()->text(), QStringLiteral("in the slot"));

    // The slot ends while the sheet is open: it closes, nothing is committed.
    const QPointer<QDialog> sheet = presenter->sheet();
    // The slot is deselected, then removed from the list, and the test's own reference goes last.
    // All this happens before the event loop runs, so the sheet's closing work is handled after
    // these references are gone.
    workspace.rows().activeAssignment.set(std::nullopt);
    workspace.rows().assignedPanes.set({});
    row.reset();
    settle();
    EXPECT_TRUE(sheet.isNull());
    // With no active slot the presenter falls back to the main workspace, whose marks and draft
    // must be untouched by the slot's text.
    EXPECT_EQ(presenter->followed(), &workspace);
    EXPECT_TRUE(workspace.marks().measurements().empty());
    EXPECT_FALSE(workspace.marks().annotationDraft());
}
