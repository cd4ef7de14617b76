#include "pane/ui/SlabOptions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleValidator>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

namespace {

// The slider counts tenths of a millimetre.
constexpr int tenthsPerMillimetre = 10;

// No fraction digits for whole millimetres, one otherwise, in the user's
// locale (the field is typed in it too).
QString fieldText(double millimetres)
{
    const double tenths = std::round(millimetres * tenthsPerMillimetre);
    const double rounded = tenths / tenthsPerMillimetre;
    const bool whole = std::fmod(tenths, tenthsPerMillimetre) == 0;
    return QLocale().toString(rounded, 'f', whole ? 0 : 1);
}

} // namespace

SlabOptions::SlabOptions(SlabEdit::Read read, SlabEdit::Write write, QWidget *parent)
    : QWidget(parent), edit_(std::move(read), std::move(write))
{
    setFixedWidth(190);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    switch_ = new QCheckBox(QStringLiteral("Slab projection"), this);
    column->addWidget(switch_);

    auto *thicknessRow = new QHBoxLayout;
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setRange(int(SlabEdit::minimumThickness) * tenthsPerMillimetre,
                      int(SlabEdit::maximumThickness) * tenthsPerMillimetre);
    slider_->setSingleStep(1);
    slider_->setPageStep(tenthsPerMillimetre);
    slider_->setAccessibleName(QStringLiteral("Slab thickness"));
    field_ = new QLineEdit(this);
    field_->setFixedWidth(44);
    field_->setAccessibleName(QStringLiteral("Thickness"));
    field_->setPlaceholderText(QStringLiteral("Thickness"));
    // The validator only keeps the text a number with at most one decimal;
    // out-of-range entries are accepted and clamped when committed.
    auto *validator = new QDoubleValidator(field_);
    validator->setNotation(QDoubleValidator::StandardNotation);
    validator->setDecimals(1);
    validator->setLocale(QLocale());
    field_->setValidator(validator);
    thicknessRow->addWidget(slider_, 1);
    thicknessRow->addWidget(field_);
    thicknessRow->addWidget(new QLabel(QStringLiteral("mm"), this));
    column->addLayout(thicknessRow);

    auto *modeRow = new QHBoxLayout;
    mode_ = new QComboBox(this);
    mode_->setAccessibleName(QStringLiteral("Projection"));
    for (const SlabMode mode : allCases<SlabMode>())
        mode_->addItem(rawValue(mode));
    modeRow->addWidget(new QLabel(QStringLiteral("Projection"), this));
    modeRow->addWidget(mode_, 1);
    column->addLayout(modeRow);

    connect(switch_, &QCheckBox::clicked, this, [this](bool on) {
        edit_.setOn(on);
        refresh();
    });
    connect(slider_, &QSlider::valueChanged, this, [this](int tenths) {
        edit_.enterThickness(double(tenths) / tenthsPerMillimetre);
        refresh();
    });
    // Return writes the number shown; leaving the field writes only what was
    // typed, so that passing through it leaves a single plane single.
    connect(field_, &QLineEdit::returnPressed, this, &SlabOptions::commitField);
    connect(field_, &QLineEdit::editingFinished, this, [this] {
        if (field_->isModified())
            commitField();
    });
    connect(mode_, &QComboBox::activated, this, [this](int index) {
        const auto modes = allCases<SlabMode>();
        if (index >= 0 && std::size_t(index) < modes.size())
            edit_.chooseMode(modes[std::size_t(index)]);
        refresh();
    });
    refresh();
}

void SlabOptions::refresh()
{
    const QSignalBlocker blockSwitch(switch_);
    const QSignalBlocker blockSlider(slider_);
    const QSignalBlocker blockField(field_);
    const QSignalBlocker blockMode(mode_);
    const double shown = edit_.shownThickness(); // finite, 1 … 50
    switch_->setChecked(edit_.isOn());
    slider_->setValue(int(std::lround(shown * tenthsPerMillimetre)));
    // The workspace redraws its views many times a second while a projection
    // turns: a number being typed stays until it is committed.
    if (!(field_->hasFocus() && field_->isModified()))
        field_->setText(fieldText(shown));
    mode_->setCurrentIndex(int(caseIndex(edit_.current().mode)));
}

void SlabOptions::commitField()
{
    field_->setModified(false);
    bool parsed = false;
    const double millimetres = QLocale().toDouble(field_->text(), &parsed);
    if (parsed)
        edit_.enterThickness(millimetres);
    refresh();
}

void SlabOptions::hideEvent(QHideEvent *event)
{
    // Closing the popover leaves the field too.
    if (field_->isModified())
        commitField();
    QWidget::hideEvent(event);
}
