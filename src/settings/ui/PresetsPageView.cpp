/*
 * Edits the CT window presets and the pinned palettes. The controls pass what the user does to the
 * model, and showEditor() then redraws the editor from the model's state; changes of the window
 * library, refreshes and a new locale end there too. Because showEditor() runs so often, it leaves
 * alone a number that is still being typed. Saving first commits such numbers, so that the model
 * has what the fields show.
 */
#include "settings/ui/PresetsPageView.h"

#include "pane/CTWindowLibrary.h"
#include "preferences/Palette.h"
#include "preferences/ui/WorkstationStyle.h"
#include "settings/ui/FormSection.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

PresetsPageView::PresetsPageView(SettingsPageContext context, QWidget *parent)
    : SettingsPageView(SettingsPage::presets, context, parent), model_(context.form, context.services.windows)
{
    FormSection &windows = *addSection(QString::fromLatin1(PresetsPage::windowsTitle));
    count_ = new QLabel;
    count_->setTextFormat(Qt::PlainText);
    QPalette faded = count_->palette();
    faded.setColor(QPalette::WindowText, secondaryTextColor(*count_));
    count_->setPalette(faded);
    windows.addRow(count_);

    picker_ = new QComboBox;
    picker_->setAccessibleName(QString::fromLatin1(PresetsPage::presetLabel));
    picker_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    windows.addRow(QString::fromLatin1(PresetsPage::presetLabel), picker_);
    // activated comes only from a choice by the user, so refilling the list in showEditor() does
    // not choose a preset.
    connect(picker_, &QComboBox::activated, this, [this](int row) {
        if (row < 0)
            return;
        model_.choosePreset(picker_->itemData(row).toString());
        showEditor();
    });

    name_ = new QLineEdit;
    name_->setAccessibleName(QString::fromLatin1(PresetsPage::nameLabel));
    name_->setMinimumWidth(220);
    windows.addRow(QString::fromLatin1(PresetsPage::nameLabel), name_);
    // textEdited is silent when code sets the text, so showEditor() can fill the field without
    // writing to the model.
    connect(name_, &QLineEdit::textEdited, this, [this](const QString &text) { model_.setName(text); });

    const auto numberField = [&](const char *label, auto commit) {
        auto *field = new QLineEdit;
        field->setAccessibleName(QString::fromLatin1(label));
        field->setAlignment(Qt::AlignRight);
        field->setFixedWidth(numberFieldWidth);
        windows.addRow(QString::fromLatin1(label), field);
        connect(field, &QLineEdit::editingFinished, this, [this, field, commit] {
            // editingFinished can also come when the field merely loses focus, so only edited text
            // is committed. The flag is cleared first because showEditor() skips modified fields
            // and would otherwise leave the typed text instead of the model's.
            if (field->isModified()) {
                field->setModified(false);
                (model_.*commit)(field->text());
            }
            showEditor();
        });
        return field;
    };
    width_ = numberField(PresetsPage::widthLabel, &PresetsPage::commitWidth);
    level_ = numberField(PresetsPage::levelLabel, &PresetsPage::commitLevel);

    auto *buttons = new QWidget;
    auto *layout = new QHBoxLayout(buttons);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(1);
    save_ = new QPushButton(QString::fromLatin1(PresetsPage::saveTitle), buttons);
    delete_ = new QPushButton(QString::fromLatin1(PresetsPage::deleteTitle), buttons);
    layout->addWidget(save_);
    layout->addWidget(delete_);
    layout->addStretch(1);
    windows.addRow(buttons);
    // Emitting the signal runs the field's commit handler at once. If both numbers were typed, the
    // width's handler calls showEditor(), but the level is still marked as modified, so its text
    // survives until its own turn.
    const auto commitFields = [this] {
        // A number typed but not yet committed counts, as the user sees it.
        for (QLineEdit *field : {width_, level_})
            if (field->isModified())
                Q_EMIT field->editingFinished();
    };
    // The order matters: the typed numbers must reach the model before it saves.
    connect(save_, &QPushButton::clicked, this, [this, commitFields] {
        commitFields();
        model_.save();
        showEditor();
    });
    connect(delete_, &QPushButton::clicked, this, [this] {
        model_.remove();
        showEditor();
    });
    connect(&services().windows, &CTWindowLibrary::savedChanged, this, &PresetsPageView::showEditor);

    FormSection &pinned = *addSection(QString::fromLatin1(PresetsPage::pinnedTitle));
    // The palette's raw value serves both as the label of the switch and as the key of its
    // binding.
    for (const Palette palette : allCases<Palette>())
        addToggle(pinned, rawValue(palette), model_.pinned(rawValue(palette)));

    onRefresh([this] { showEditor(); });
    refresh();
}

void PresetsPageView::showEditor()
{
    count_->setText(model_.countText());
    {
        // Emptying and refilling the list moves its current index several times; listeners are
        // spared these steps.
        const QSignalBlocker blocker(picker_);
        picker_->clear();
        for (const PickerOption &option : model_.presetOptions())
            picker_->addItem(option.title, option.value);
        // findData() gives -1 when no option matches the model's preset, and the picker then shows
        // no selection.
        picker_->setCurrentIndex(picker_->findData(model_.state().preset));
    }
    // Setting the text moves the cursor to the end, so a name that already matches is left
    // untouched while the user types in it.
    if (name_->text() != model_.state().name)
        name_->setText(model_.state().name);
    // A field with uncommitted typing keeps its text: while the user is typing a width, a change
    // in the library updates the level but not the width.
    for (const auto &[field, text] : {std::pair{width_, model_.widthText()}, std::pair{level_, model_.levelText()}})
        if (!field->isModified())
            field->setText(text);
    save_->setEnabled(model_.saveEnabled());
    delete_->setEnabled(model_.deleteEnabled());
}

void PresetsPageView::changeEvent(QEvent *event)
{
    // The width and level texts are asked from the model again, so that they can follow the new
    // locale.
    if (event->type() == QEvent::LocaleChange)
        showEditor();
    SettingsPageView::changeEvent(event);
}
