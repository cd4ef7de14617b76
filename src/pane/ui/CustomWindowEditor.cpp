/*
 * Puts a form over a model that holds the texts, the error and the rules. Typing copies the text
 * into the model and calls showState, which refreshes only what is derived from it; picking or
 * deleting a preset changes the model and calls showFields, which rewrites the fields too and ends
 * in showState. Committing asks the model first, and only a result reaches the owner's callback.
 * presentSheet wraps the same form in a dialog and supplies callbacks that close it.
 */
#include "pane/ui/CustomWindowEditor.h"

#include "platform/PlatformText.h"
#include "platform/ui/WheelGuard.h"
#include "preferences/ui/WorkstationStyle.h"

#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

// Plain text format keeps Qt from reading a text that looks like markup as rich text.
QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

void setTextColor(QWidget *widget, const QColor &color)
{
    // Works on a copy of the palette, so the other colour roles stay as they are.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

// Keeps the cursor where it is when the text is unchanged.
void setFieldText(QLineEdit *field, const QString &text)
{
    if (field->text() == text)
        return;
    // setText emits textChanged; blocking it keeps a refill from the model from looking like a
    // change to anyone listening.
    const QSignalBlocker blocker(field);
    field->setText(text);
}

} // namespace

// The base widget is built before the members, so locale() can already be called for the model.
// The widgets are then added from top to bottom, in the order they appear.
CustomWindowEditor::CustomWindowEditor(CTWindowLibrary &library, Vec2 current, bool canSave, bool manage,
                                       Apply apply, std::function<void()> cancel, QWidget *parent)
    : QWidget(parent), model_(library, current, canSave, manage, locale()), apply_(std::move(apply)),
      cancel_(std::move(cancel))
{
    setFixedWidth(manage ? CustomWindowEditorModel::managingWidth : CustomWindowEditorModel::plainWidth);
    auto *column = new QVBoxLayout(this);
    column->setSpacing(8);
    column->setContentsMargins(12, 12, 12, 12);

    auto *title = plainLabel(model_.title(), this);
    title->setFont(workstationFont(workstationHeadline));
    column->addWidget(title);

    // Without management picker_ and count_ stay null, and showFields and showState test for that.
    if (manage)
        buildPicker(column);

    buildFields(column, canSave);

    reserved_ = plainLabel(QStringLiteral("This name is reserved."), this);
    reserved_->setFont(workstationFont(workstationCaption));
    setTextColor(reserved_, secondaryTextColor(*this));
    column->addWidget(reserved_);

    // Starts empty; showState fills it from the model's error and hides it when there is none.
    error_ = plainLabel(QString(), this);
    error_->setFont(workstationFont(workstationCaption));
    error_->setWordWrap(true);
    setTextColor(error_, QColor(Qt::red));
    column->addWidget(error_);

    if (manage) {
        delete_ = new QPushButton(QStringLiteral("Delete Custom Preset"), this);
        connect(delete_, &QPushButton::clicked, this, [this] { deleteSelected(); });
        column->addWidget(delete_, 0, Qt::AlignLeft);
    }

    auto *buttons = new QHBoxLayout;
    // Tests the member, since the parameter has been moved from by now.
    if (cancel_) {
        cancelButton_ = new QPushButton(QStringLiteral("Cancel"), this);
        cancelButton_->setShortcut(QKeySequence(Qt::Key_Escape));
        connect(cancelButton_, &QPushButton::clicked, this, [this] { cancel_(); });
        buttons->addWidget(cancelButton_);
    }
    buttons->addStretch();
    primary_ = new QPushButton(this);
    primary_->setDefault(true);
    primary_->setAutoDefault(true);
    connect(primary_, &QPushButton::clicked, this, [this] { commit(); });
    buttons->addWidget(primary_);
    column->addLayout(buttons);

    // Return presses the primary button from any field.
    for (QLineEdit *field : {name_, width_, level_})
        if (field)
            connect(field, &QLineEdit::returnPressed, primary_, &QPushButton::click);

    WheelGuard::install(*this);
    model_.prepare();
    // Must stay last: showState uses the note, the error line and the primary button without null
    // tests, and prepare has to run before the fields are first filled.
    showFields();
}

// The preset picker and the count of saved presets, when managing them.
void CustomWindowEditor::buildPicker(QVBoxLayout *column)
{
    auto *pickerRow = new QFormLayout;
    picker_ = new QComboBox(this);
    picker_->setAccessibleName(QStringLiteral("Preset"));
    pickerRow->addRow(plainLabel(QStringLiteral("Preset"), this), picker_);
    column->addLayout(pickerRow);
    connect(picker_, &QComboBox::activated, this, [this](int index) {
        // The row's tag identifies the preset to the model, not its title. The activated signal
        // comes only from the user's choice, so refilling the picker does not lead back here.
        model_.pick(picker_->itemData(index).toString());
        showFields();
    });
    count_ = plainLabel(QString(), this);
    QFont caption = font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    count_->setFont(caption);
    setTextColor(count_, secondaryTextColor(*this));
    column->addWidget(count_);
}

// The name (when the window can be saved), width and level fields.
void CustomWindowEditor::buildFields(QVBoxLayout *column, bool canSave)
{
    auto *form = new QFormLayout;
    if (canSave) {
        name_ = new QLineEdit(this);
        name_->setPlaceholderText(QStringLiteral("Optional"));
        name_->setAccessibleName(QStringLiteral("Preset name"));
        form->addRow(plainLabel(QStringLiteral("Name"), this), name_);
        // textEdited reports typing only, not setText, so a refill from the model does not write
        // back into it. The width and level fields work the same way.
        connect(name_, &QLineEdit::textEdited, this, [this](const QString &text) {
            model_.name = text;
            showState();
        });
    }
    width_ = new QLineEdit(this);
    width_->setAccessibleName(QStringLiteral("Custom width"));
    form->addRow(plainLabel(QStringLiteral("Width"), this), width_);
    level_ = new QLineEdit(this);
    level_->setAccessibleName(QStringLiteral("Custom level"));
    form->addRow(plainLabel(QStringLiteral("Level"), this), level_);
    column->addLayout(form);
    connect(width_, &QLineEdit::textEdited, this, [this](const QString &text) {
        model_.width = text;
        showState();
    });
    connect(level_, &QLineEdit::textEdited, this, [this](const QString &text) {
        model_.level = text;
        showState();
    });
}

void CustomWindowEditor::showFields()
{
    if (picker_) {
        // Clearing and refilling moves the current index several times; the blocker hides those
        // passing states.
        const QSignalBlocker blocker(picker_);
        picker_->clear();
        for (const auto &row : model_.pickerRows())
            picker_->addItem(row.title, row.tag);
        // findData gives −1 when no row carries the tag; the maximum turns that into 0, the first
        // row.
        picker_->setCurrentIndex(std::max(0, picker_->findData(model_.original)));
    }
    if (name_)
        setFieldText(name_, model_.name);
    setFieldText(width_, model_.width);
    setFieldText(level_, model_.level);
    showState();
}

// Leaves the text fields alone, so it can run at each keystroke without disturbing the typing.
void CustomWindowEditor::showState()
{
    if (count_)
        count_->setText(model_.countLine());
    reserved_->setVisible(model_.showsReservedNote());
    error_->setText(model_.saveError.value_or(QString()));
    error_->setVisible(model_.saveError.has_value());
    if (delete_)
        delete_->setVisible(model_.showsDelete());
    const QString title = model_.primaryTitle();
    primary_->setText(buttonText(title));
    // Assistive technology gets the title itself, while the visible text goes through buttonText.
    primary_->setAccessibleName(title);
    primary_->setEnabled(model_.primaryEnabled());
}

void CustomWindowEditor::commit()
{
    const auto applied = model_.commit();
    // Comes before the callback, so an error the model has set shows even when nothing is applied.
    // The callback goes last because in a sheet it closes the dialog that owns this editor.
    showState();
    if (applied && apply_)
        apply_(applied->window, applied->name);
}

void CustomWindowEditor::deleteSelected()
{
    model_.deleteSelected();
    // Refreshes everything, because the picker's rows and the field texts may differ after a
    // deletion.
    showFields();
}

// Returns at once with the dialog open; the outcome arrives through the callbacks. The parent must
// not be null, since both callbacks do nothing without a living owner.
QDialog *CustomWindowEditor::presentSheet(QWidget *parent, CTWindowLibrary &library, Vec2 current, Apply apply)
{
    auto *dialog = new QDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    // These pointers turn null when their widget is destroyed, so a late callback can tell that
    // the owner or the dialog is gone.
    const QPointer<QWidget> owner = parent;
    const QPointer<QDialog> sheet = dialog;
    auto *layout = new QVBoxLayout(dialog);
    // The editor brings its own margins of 12, so the dialog adds none.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new CustomWindowEditor(
        library, current, true, true,
        [owner, sheet, apply = std::move(apply)](Vec2 window, const std::optional<QString> &name) {
            if (!owner || !sheet)
                return;
            // An empty callback is skipped, and the sheet still closes.
            if (apply)
                apply(window, name);
            sheet->accept();
        },
        [owner, sheet] {
            if (owner && sheet)
                sheet->reject();
        },
        dialog));
    dialog->open();
    return dialog;
}
