/*
 * Edits one study through a form laid over a MetadataEdit. The field signals write each change
 * into that edit, so saving reads the edit and not the widgets. follow() opens and closes the
 * dialog from the state's edit record, and the dialog clears that record when it finishes. Saving
 * checks the edit first, then hands the overrides to the database with a callback that either
 * accepts the dialog or shows the failure in it.
 */
#include "launcher/ui/StudyEditSheet.h"

#include "base/ImportError.h"
#include "database/StudyDatabase.h"
#include "launcher/LauncherDates.h"
#include "launcher/LauncherEditing.h"
#include "launcher/LauncherState.h"
#include "launcher/ui/SheetMessage.h"
#include "platform/ui/WheelGuard.h"
#include "preferences/ui/WorkstationStyle.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

// The day and the person's name are read once here and handed to the edit, so both stay the same
// for as long as the sheet is open.
StudyEditSheet::StudyEditSheet(LauncherState &state, const StudyRecord &record, QWidget *parent)
    : QDialog(parent), state_(state), edit_(record, LauncherDateFilter::systemToday(), state.editing().editPersonName())
{
    setObjectName(QStringLiteral("studyEditSheet"));
    setWindowModality(Qt::WindowModal);
    // Closing deletes the dialog once control is back in the event loop, so whoever keeps a
    // pointer to it needs a QPointer, as follow() and saveChanges() do.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Edit Study"));
    setFixedWidth(420);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(14);
    auto *heading = new QLabel(QStringLiteral("Edit Study"), this);
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(workstationFont(workstationHeadline));
    layout->addWidget(heading);

    layout->addLayout(buildForm());
    WheelGuard::install(*this);

    error_ = sheetMessageLabel(QStringLiteral("studyEditError"), this);
    layout->addWidget(error_);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    // Push buttons in a dialog are auto-default unless told otherwise, and a focused one would
    // take Return from "Save Changes".
    cancel_->setAutoDefault(false);
    save_ = new QPushButton(QStringLiteral("Save Changes"), this);
    save_->setDefault(true);
    save_->setAutoDefault(true);
    buttons->addWidget(cancel_);
    buttons->addWidget(save_);
    layout->addLayout(buttons);
    // Escape rejects through QDialog itself.
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(save_, &QPushButton::clicked, this, &StudyEditSheet::saveChanges);
    // accept(), reject() and closing the window all end in finished, so this one connection covers
    // them. The dialog is already hidden by then, which is what the isVisible() test in follow()
    // relies on.
    connect(this, &QDialog::finished, this, [this] { state_.editing().setEditRecord(std::nullopt); });
}

// The fields of the study, each written into the edit as it changes.
QFormLayout *StudyEditSheet::buildForm()
{
    auto *form = new QFormLayout;
    // The key is captured by value because the inner lambda outlives this function. textEdited
    // reports typing only, so a setText() from code would not reach the edit.
    const auto addText = [this, form](const QString &key, const QString &prompt) {
        auto *field = new QLineEdit(edit_.field(key), this);
        field->setPlaceholderText(prompt);
        field->setAccessibleName(key);
        connect(field, &QLineEdit::textEdited, this, [this, key](const QString &text) { edit_.setField(key, text); });
        texts_.insert(key, field);
        auto *label = new QLabel(key, this);
        label->setTextFormat(Qt::PlainText);
        form->addRow(label, field);
    };
    const auto addLabel = [this](const QString &text) {
        auto *label = new QLabel(text, this);
        label->setTextFormat(Qt::PlainText);
        return label;
    };
    addText(MetadataEdit::patientName, {});
    addText(MetadataEdit::age, QStringLiteral("e.g. 54 or 006M"));

    sex_ = new QComboBox(this);
    sex_->setAccessibleName(MetadataEdit::sex);
    // The label is what the user sees; the value travels as item data and is what goes into the
    // edit.
    for (const auto &[label, value] : edit_.sexChoices())
        sex_->addItem(label, value);
    // findData() gives -1 for a value that is not among the choices; max() turns that into 0, the
    // first entry.
    sex_->setCurrentIndex(std::max(0, sex_->findData(edit_.field(MetadataEdit::sex))));
    // activated comes from a choice by the user only, so setting the index above writes nothing
    // into the edit.
    connect(sex_, &QComboBox::activated, this,
            [this](int index) { edit_.setField(MetadataEdit::sex, sex_->itemData(index).toString()); });
    form->addRow(addLabel(MetadataEdit::sex), sex_);

    addText(MetadataEdit::patientID, {});
    addText(MetadataEdit::modality, QStringLiteral("e.g. PTCT or CT / NM"));
    addText(MetadataEdit::studyType, {});

    scanDate_ = new QDateEdit(edit_.scanDate(), this);
    scanDate_->setAccessibleName(QStringLiteral("Scan Date"));
    scanDate_->setCalendarPopup(true);
    // Digits and order that read the same whatever the locale.
    scanDate_->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    // Connected after the starting date is set, so that date is not written back. The lambda uses
    // useScanDate_, which is made further down, and must therefore not run before this function
    // has got that far.
    connect(scanDate_, &QDateEdit::dateChanged, this, [this](const QDate &date) {
        edit_.setScanDate(date);
        useScanDate_->setVisible(edit_.offersUseScanDate());
    });
    form->addRow(addLabel(QStringLiteral("Scan Date")), scanDate_);
    useScanDate_ = new QPushButton(QStringLiteral("Use this scan date"), this);
    useScanDate_->setAutoDefault(false);
    useScanDate_->setVisible(edit_.offersUseScanDate());
    // dateChanged stays silent while the date is the same, so the click has its own way into the
    // edit. The edit is then asked again whether the button is still offered.
    connect(useScanDate_, &QPushButton::clicked, this, [this] {
        edit_.useScanDate();
        useScanDate_->setVisible(edit_.offersUseScanDate());
    });
    form->addRow(QString(), useScanDate_);
    addText(MetadataEdit::comment, {});
    return form;
}

void StudyEditSheet::saveChanges()
{
    // The result carries either overrides or an error. Without overrides nothing reaches the
    // database and the sheet stays open for correction.
    const MetadataEdit::Result result = edit_.overrides();
    if (!result.overrides) {
        showError(result.error);
        return;
    }
    // The catalogue is written in the background: the sheet closes once it
    // holds the change and shows the failure otherwise.
    QPointer<StudyEditSheet> sheet(this);
    // A failure can come in two ways: thrown by the call itself, caught below, or handed to the
    // callback later. Both end in showError().
    try {
        state_.database().setOverrides(edit_.record().id, *result.overrides,
                                       [sheet](std::optional<QString> failure) {
                                           // The sheet can be cancelled and deleted while the
                                           // write is under way; the QPointer is then null and
                                           // there is nothing left to update.
                                           if (!sheet)
                                               return;
                                           if (failure)
                                               sheet->showError(*failure);
                                           else
                                               sheet->accept();
                                       });
    } catch (const ImportError &error) {
        showError(error.message);
    }
}

void StudyEditSheet::showError(const QString &message)
{
    error_->setText(message);
    error_->show();
    // The width is fixed in the constructor, so only the height grows to make room for the
    // message.
    adjustSize();
}

void StudyEditSheet::follow(QPointer<StudyEditSheet> &sheet, LauncherState &state, QWidget *parent)
{
    const std::optional<StudyRecord> &record = state.editing().editRecord();
    if (!record) {
        // A sheet that is closing already ended the edit itself.
        if (sheet && sheet->isVisible())
            sheet->close();
        return;
    }
    // An existing sheet is kept, so a repeated call does not throw away what has been typed.
    if (sheet)
        return;
    sheet = new StudyEditSheet(state, *record, parent);
    // open() returns at once; the outcome arrives through the dialog's signals.
    sheet->open();
}
