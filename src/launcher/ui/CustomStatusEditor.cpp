/*
 * Builds a small modal form for a status name and colour and hands both to the caller's callback
 * on Save. The text field itself holds the name, while color_ holds the colour and the swatch
 * button merely paints it. Typing and picking a colour both end in refresh(), which works out the
 * Save button's state and the swatch from those two values. Nothing reaches the callback before
 * Save is pressed.
 */
#include "launcher/ui/CustomStatusEditor.h"

#include "catalog/StudyRecord.h"
#include "launcher/StatusCell.h"

#include <QColorDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

CustomStatusEditor::CustomStatusEditor(const StudyRecord &record, Store store, QWidget *parent)
    : QDialog(parent), store_(std::move(store)),
      color_(StatusColors::color(record).value_or(StatusColors::secondary()))
{
    setObjectName(QStringLiteral("customStatus"));
    setWindowModality(Qt::WindowModal);
    // The dialog deletes itself after closing, so a caller that keeps a pointer to it needs one
    // that notices the deletion.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedWidth(200);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    name_ = new QLineEdit(record.statusName.value_or(QString()), this);
    name_->setPlaceholderText(QStringLiteral("Status name"));
    name_->setAccessibleName(QStringLiteral("Status name"));
    layout->addWidget(name_);
    auto *colorRow = new QHBoxLayout;
    auto *colorLabel = new QLabel(QStringLiteral("Tag color"), this);
    colorLabel->setTextFormat(Qt::PlainText);
    swatch_ = new QPushButton(this);
    swatch_->setAccessibleName(QStringLiteral("Tag color"));
    swatch_->setFixedSize(44, 22);
    colorRow->addWidget(colorLabel);
    colorRow->addStretch(1);
    colorRow->addWidget(swatch_);
    layout->addLayout(colorRow);
    save_ = new QPushButton(QStringLiteral("Save"), this);
    save_->setDefault(true);
    layout->addWidget(save_, 0, Qt::AlignRight);
    // textEdited reports the user's typing alone; the name filled in above is checked by the
    // refresh() that ends the constructor.
    connect(name_, &QLineEdit::textEdited, this, &CustomStatusEditor::refresh);
    connect(swatch_, &QPushButton::clicked, this, [this] {
        auto *dialog = new QColorDialog(QColor::fromRgbF(color_.red, color_.green, color_.blue), this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setOption(QColorDialog::ShowAlphaChannel, false);
        // colorSelected comes only when the colour dialog is accepted, so cancelling it leaves
        // color_ as it was.
        connect(dialog, &QColorDialog::colorSelected, this, [this](const QColor &picked) {
            const QColor rgb = picked.toRgb();
            setColor({float(rgb.redF()), float(rgb.greenF()), float(rgb.blueF())});
        });
        dialog->open();
    });
    connect(save_, &QPushButton::clicked, this, [this] {
        // The test that enables the button is repeated here, so the callback gets no name that
        // canSaveCustom() refuses.
        if (!StatusCell::canSaveCustom(name_->text()))
            return;
        store_(name_->text(), color_);
        accept();
    });
    refresh();
}

void CustomStatusEditor::setColor(StatusRGB color)
{
    color_ = color;
    refresh();
}

void CustomStatusEditor::refresh()
{
    save_->setEnabled(StatusCell::canSaveCustom(name_->text()));
    QPixmap fill(40, 16);
    fill.fill(QColor::fromRgbF(color_.red, color_.green, color_.blue));
    swatch_->setIcon(QIcon(fill));
    swatch_->setIconSize(fill.size());
}
