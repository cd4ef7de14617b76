/*
 * Edits the launcher's draft album in place: each widget starts from the draft and writes changes
 * straight back, so saving only asks the albums state to store what is already there. The state's
 * sheet value decides whether the dialog should exist, and follow brings the dialog into line with
 * it. Closing by the user clears that value, while closing through dismiss leaves it alone.
 */
#include "launcher/ui/AlbumEditorSheet.h"

#include "launcher/LauncherAlbumTabs.h"
#include "launcher/LauncherState.h"
#include "launcher/LauncherStatus.h"
#include "launcher/ui/LauncherFilterForms.h"
#include "launcher/ui/SheetMessage.h"
#include "launcher/ui/TitledSheet.h"
#include "platform/ui/WheelGuard.h"
#include "preferences/ui/WorkstationStyle.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

AlbumEditorSheet::AlbumEditorSheet(LauncherState &state, QWidget *parent) : QDialog(parent), state_(state)
{
    setObjectName(QStringLiteral("albumEditor"));
    QVBoxLayout *layout = TitledSheet::frame(*this, state_.sheet().value_or(QString()));

    auto *nameRow = new QHBoxLayout;
    auto *nameLabel = new QLabel(QStringLiteral("Album name"), this);
    nameLabel->setTextFormat(Qt::PlainText);
    name_ = new QLineEdit(state_.albums().draftAlbum.name, this);
    name_->setAccessibleName(QStringLiteral("Album name"));
    nameRow->addWidget(nameLabel);
    nameRow->addWidget(name_, 1);
    layout->addLayout(nameRow);
    // textEdited fires for the user's typing, not for text set by code, so only real edits reach
    // the draft.
    connect(name_, &QLineEdit::textEdited, this, [this](const QString &text) {
        state_.albums().draftAlbum.name = text;
        refresh();
    });

    includeMatches_ = new QCheckBox(QStringLiteral("Automatically include matching studies"), this);
    // Set before the connection below, so filling in the initial state doesn't write to the draft.
    includeMatches_->setChecked(state_.albums().draftAlbum.includesMatches());
    layout->addWidget(includeMatches_);
    connect(includeMatches_, &QCheckBox::toggled, this, [this](bool on) {
        // Off keeps the rules; they only stop counting.
        state_.albums().draftAlbum.automaticallyIncludesMatches = on;
        refresh();
    });

    // The rule fields reach the draft through these two functions and the sheet keeps no copy of
    // the rules. Both capture this, and the fields are the sheet's children.
    FiltersBinding binding;
    binding.read = [this] { return state_.albums().draftAlbum.rules; };
    binding.write = [this](const StudyFilters &rules) { state_.albums().draftAlbum.rules = rules; };
    rules_ = new LauncherFilterFields(binding, true, {}, {}, this);
    layout->addWidget(rules_);
    WheelGuard::install(*this);

    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    save_ = new QPushButton(QStringLiteral("Save Album"), this);
    TitledSheet::addButtons(*layout, cancel_, save_);
    error_ = sheetMessageLabel(QStringLiteral("albumEditorError"), this);
    layout->addWidget(error_);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(save_, &QPushButton::clicked, this, [this] {
        // Success ends the state's sheet, which closes this one; a failure
        // leaves it open with the message, here and on the status line.
        if (!state_.albums().saveDraftAlbum() && state_.status().message()) {
            error_->setText(*state_.status().message());
            error_->show();
            adjustSize();
        }
    });
    // Runs for Cancel and for other ways of closing too. When dismiss closed the sheet, the state
    // may already name the next one, and clearing it here would lose that request.
    connect(this, &QDialog::finished, this, [this] {
        if (!dismissed_)
            state_.setSheet(std::nullopt);
    });
    // The handlers haven't run yet, so the button and the rules get their first state here.
    refresh();
}

void AlbumEditorSheet::dismiss()
{
    // Must come before close, which emits finished during the call; the handler there reads this
    // flag.
    dismissed_ = true;
    close();
}

void AlbumEditorSheet::refresh()
{
    // The rules are only hidden when automatic matching is off; the draft still holds them and
    // they reappear when it is switched on.
    save_->setEnabled(LauncherAlbumTabs::albumNameUsable(state_.albums().draftAlbum.name));
    rules_->setVisible(state_.albums().draftAlbum.includesMatches());
    adjustSize();
}

void AlbumEditorSheet::follow(QPointer<AlbumEditorSheet> &sheet, LauncherState &state, QWidget *parent)
{
    // An open editor is closed first, even if the state asks for an editor again, so the new one
    // starts from the current draft.
    if (sheet)
        sheet->dismiss();
    const std::optional<QString> &shown = state.sheet();
    // Other sheet titles are not handled here; for them, or for none, closing the old editor is
    // all that happens.
    if (!shown || (*shown != QStringLiteral("Create Album") && *shown != QStringLiteral("Edit Album")))
        return;
    sheet = new AlbumEditorSheet(state, parent);
    // open returns at once, so the QPointer is what tells a later call whether the dialog still
    // exists.
    sheet->open();
}
