/*
 * Drives the window preset form through its widgets and checks both what it shows and what reaches
 * the apply callback and the preset library. The library sits on a settings file in a temporary
 * folder; tests that need presets save them before building the form, because the stored presets
 * decide how it opens. The last test shows the form in a sheet and checks the order of callback
 * and dialog result.
 */
#include "pane/ui/CustomWindowEditor.h"

#include "platform/UserDefaults.h"
#include "support/WidgetApplication.h"

#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// Replaces the field's text as a person would: select all, type.
void type(QLineEdit *field, const QString &text)
{
    // Key events pass through the field's own editing, so textEdited is emitted and a validator
    // applies, which setText() would skip. Each character travels as the event's text, without a
    // key code.
    field->setFocus();
    field->selectAll();
    QKeyEvent erase(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    QCoreApplication::sendEvent(field, &erase);
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(field, &press);
    }
}

class CustomWindowEditorTest : public ::testing::Test
{
protected:
    // The comma operator creates the application first and then yields the path, so the store is
    // built with an application already there.
    CustomWindowEditorTest() : store((widgettest::ensureApplication(), folder.filePath(QStringLiteral("d.ini"))))
    {
    }

    // Opens on a window of width 400 and level 40. The callbacks capture the fixture, so the form
    // must not outlive the test.
    std::unique_ptr<CustomWindowEditor> editor(bool manage, bool withCancel = false)
    {
        auto made = std::make_unique<CustomWindowEditor>(
            library, Vec2{400, 40}, true, manage,
            [this](Vec2 window, const std::optional<QString> &name) { applied.push_back({window, name}); },
            withCancel ? std::function<void()>([this] { ++cancels; }) : std::function<void()>());
        made->show();
        return made;
    }

    // Built in this order and destroyed in reverse: the folder exists before the store gets a path
    // in it, and the store before the library that is given it.
    QTemporaryDir folder;
    UserDefaults store;
    bool grants = true;
    CTWindowLibrary library{store, [this] { return grants; }};
    std::vector<CustomWindowEditorModel::Applied> applied;
    int cancels = 0;
};

TEST_F(CustomWindowEditorTest, ButtonFollowsWhatIsTyped)
{
    library.save(QStringLiteral("Wide Bone"), {2500, 480});
    auto form = editor(false);
    EXPECT_EQ(form->width(), 210);
    EXPECT_EQ(form->widthField()->text(), "400");
    EXPECT_EQ(form->primaryButton()->text(), "Apply");
    EXPECT_FALSE(form->presetPicker());
    EXPECT_FALSE(form->cancelButton());

    // Differs from the saved name in case alone and still counts as that preset, so the button
    // offers an update.
    type(form->nameField(), QStringLiteral("wide bone"));
    EXPECT_EQ(form->primaryButton()->accessibleName(), "Update & Apply");
    EXPECT_EQ(form->primaryButton()->text(), "Update && Apply"); // an ampersand, not a mnemonic
    type(form->nameField(), QStringLiteral("Bone"));
    EXPECT_FALSE(form->reservedNote()->isHidden());
    EXPECT_FALSE(form->primaryButton()->isEnabled());
    type(form->nameField(), QStringLiteral("Narrow"));
    EXPECT_TRUE(form->reservedNote()->isHidden());
    EXPECT_EQ(form->primaryButton()->accessibleName(), "Save & Apply");
    // A width of 0.5 blocks the button even with a good name; 1500 frees it again, and a negative
    // level such as -600 is accepted.
    type(form->widthField(), QStringLiteral("0.5"));
    EXPECT_FALSE(form->primaryButton()->isEnabled());
    type(form->widthField(), QStringLiteral("1500"));
    type(form->levelField(), QStringLiteral("-600"));
    EXPECT_TRUE(form->primaryButton()->isEnabled());
    form->primaryButton()->click();
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0], (CustomWindowEditorModel::Applied{{1500, -600}, QStringLiteral("Narrow")}));
    EXPECT_TRUE(library.preset(QStringLiteral("narrow")));
}

TEST_F(CustomWindowEditorTest, RefusalShowsInRedAndKeepsTheEditorOpen)
{
    library.save(QStringLiteral("Saved"), {300, 30});
    auto form = editor(true);
    EXPECT_EQ(form->width(), 282);
    EXPECT_EQ(form->countLine()->text(), "1 of 3 custom presets");
    EXPECT_EQ(form->presetPicker()->currentText(), "New custom preset");
    EXPECT_TRUE(form->errorLine()->isHidden());
    type(form->nameField(), QStringLiteral("saved"));
    EXPECT_EQ(form->primaryButton()->accessibleName(), "Update & Apply");
    // With "New custom preset" picked, a name that is taken is not overwritten: the callback stays
    // silent, the error appears and the typed name stays in the field.
    form->primaryButton()->click();
    EXPECT_TRUE(applied.empty());
    EXPECT_FALSE(form->errorLine()->isHidden());
    EXPECT_EQ(form->errorLine()->text(), "A preset with this name already exists.");
    EXPECT_EQ(form->nameField()->text(), "saved");
    const QImage message = form->errorLine()->grab().toImage();
    const auto red = [](QColor c) { return c.red() > 180 && c.green() < 90 && c.blue() < 90; };
    EXPECT_GT(widgettest::countPixels(message, message.rect(), red), 10);
    const QImage note = form->countLine()->grab().toImage();
    EXPECT_EQ(widgettest::countPixels(note, note.rect(), red), 0);
}

TEST_F(CustomWindowEditorTest, ManagementPicksDeletesAndReseeds)
{
    // Three presets fill the limit, so the picker lists just those three, without "New custom
    // preset", and the form opens on a saved one (width 300) instead of the 400 it was given.
    library.save(QStringLiteral("Custom 1"), {100, 1});
    library.save(QStringLiteral("Beta"), {200, 2});
    library.save(QStringLiteral("alpha"), {300, 3});
    auto form = editor(true);
    EXPECT_EQ(form->presetPicker()->count(), 3);
    EXPECT_EQ(form->presetPicker()->currentText(), "alpha");
    EXPECT_EQ(form->nameField()->text(), "alpha");
    EXPECT_EQ(form->widthField()->text(), "300");
    EXPECT_FALSE(form->deleteButton()->isHidden());

    form->presetPicker()->setCurrentIndex(1);
    // setCurrentIndex() does not emit activated, which Qt keeps for a user's choice, so it is
    // raised by hand.
    Q_EMIT form->presetPicker()->activated(1);
    EXPECT_EQ(form->nameField()->text(), "Beta");

    form->deleteButton()->click();
    // Two presets plus "New custom preset" make three entries again. The suggested name skips
    // Custom 1, which is still saved, and the width returns to the 400 passed in.
    EXPECT_EQ(form->presetPicker()->currentText(), "New custom preset");
    EXPECT_EQ(form->presetPicker()->count(), 3);
    EXPECT_EQ(form->nameField()->text(), "Custom 2");
    EXPECT_EQ(form->widthField()->text(), "400");
    EXPECT_TRUE(form->deleteButton()->isHidden());
    EXPECT_EQ(form->countLine()->text(), "2 of 3 custom presets");
}

TEST_F(CustomWindowEditorTest, SheetCancelAppliesNothingAndApplyCallsTheOwnerFirst)
{
    QWidget owner;
    owner.show();
    std::vector<QString> events;
    QPointer<QDialog> sheet = CustomWindowEditor::presentSheet(
        &owner, library, {400, 40}, [&](Vec2, const std::optional<QString> &name) {
            events.push_back(QStringLiteral("apply ") + name.value_or(QStringLiteral("-")));
        });
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(sheet->isVisible());
    auto *form = sheet->findChild<CustomWindowEditor *>();
    ASSERT_TRUE(form);
    ASSERT_TRUE(form->cancelButton());
    QObject::connect(sheet, &QDialog::finished, [&](int result) { events.push_back(QString::number(result)); });
    form->cancelButton()->click();
    EXPECT_EQ(events, std::vector<QString>{"0"});
    // No event loop runs here, so the sheet's pending deletion has to be delivered explicitly; the
    // QPointer then turns null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(sheet);
    EXPECT_TRUE(library.saved().empty());

    events.clear();
    sheet = CustomWindowEditor::presentSheet(&owner, library, {400, 40}, [&](Vec2, const std::optional<QString> &name) {
        events.push_back(QStringLiteral("apply ") + name.value_or(QStringLiteral("-")));
    });
    QObject::connect(sheet, &QDialog::finished, [&](int result) { events.push_back(QString::number(result)); });
    form = sheet->findChild<CustomWindowEditor *>();
    EXPECT_EQ(form->nameField()->text(), "Custom 1");
    form->primaryButton()->click();
    // 1 is QDialog::Accepted: the owner hears of the window before the sheet reports its end.
    EXPECT_EQ(events, (std::vector<QString>{"apply Custom 1", "1"}));
    EXPECT_TRUE(library.preset(QStringLiteral("Custom 1")));
}

} // namespace
