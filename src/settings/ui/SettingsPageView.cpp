/*
 * The base of the settings pages. Each add function creates a control, puts it in a section row,
 * connects user input to a write function and registers a refresher that reads the value back.
 * Most of them also run that refresher once, so a control is right from the start. refresh() later
 * replays the whole list, with signals blocked on the input controls so that showing a value never
 * writes it.
 */
#include "settings/ui/SettingsPageView.h"

#include "platform/FolderChooser.h"
#include "preferences/ui/WorkstationStyle.h"
#include "settings/ui/ElidedPathLabel.h"
#include "settings/ui/FormSection.h"
#include "settings/ui/StepperControl.h"
#include "settings/ui/SwitchToggle.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

SettingsPageView::SettingsPageView(SettingsPage page, SettingsPageContext context, QWidget *parent)
    : QWidget(parent), page_(page), context_(context), sections_(new QVBoxLayout(this))
{
    setAccessibleName(rawValue(page));
    sections_->setContentsMargins(pageMargin, pageMargin, pageMargin, pageMargin);
    sections_->setSpacing(sectionSpacing);
    // The closing stretch keeps the sections at the top; addSection() relies on it being the last
    // item.
    sections_->addStretch(1);
}

void SettingsPageView::refresh()
{
    // Refreshers run in the order they were registered. None may register another one from here,
    // since growing the vector would invalidate this loop.
    for (const std::function<void()> &refresher : refreshers_)
        refresher();
}

std::vector<FormSection *> SettingsPageView::sections() const
{
    std::vector<FormSection *> found;
    for (int i = 0; i < sections_->count(); ++i)
        if (auto *section = qobject_cast<FormSection *>(sections_->itemAt(i)->widget()))
            found.push_back(section);
    return found;
}

FormSection *SettingsPageView::section(const QString &title) const
{
    // With duplicate titles the first section from the top wins.
    for (FormSection *section : sections())
        if (section->title() == title)
            return section;
    return nullptr;
}

FormSection *SettingsPageView::addSection(const QString &title)
{
    auto *section = new FormSection(title, this);
    // Before the closing stretch.
    sections_->insertWidget(sections_->count() - 1, section);
    return section;
}

void SettingsPageView::onRefresh(std::function<void()> refresher)
{
    refreshers_.push_back(std::move(refresher));
}

SwitchToggle *SettingsPageView::addToggle(FormSection &section, const QString &label, PreferenceBinding<bool> binding)
{
    auto *toggle = new SwitchToggle(label);
    section.addRow(label, toggle);
    // Only the write half is copied into the connection; the read half goes to the refresher, so
    // neither depends on the binding parameter after the return.
    connect(toggle, &SwitchToggle::clicked, this, [write = binding.write](bool on) { write(on); });
    onRefresh([toggle, read = binding.read] {
        const QSignalBlocker blocker(toggle);
        toggle->setChecked(read());
    });
    const QSignalBlocker blocker(toggle);
    toggle->setChecked(binding.read());
    return toggle;
}

QComboBox *SettingsPageView::addPicker(FormSection &section, const QString &label, PreferenceBinding<QString> binding,
                                       std::vector<PickerOption> items)
{
    auto *picker = new QComboBox;
    picker->setAccessibleName(label);
    picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    for (const PickerOption &item : items)
        picker->addItem(item.title, item.value);
    section.addRow(label, picker);
    // activated comes only from the user, unlike currentIndexChanged, so selecting an item in code
    // does not reach the write.
    connect(picker, &QComboBox::activated, this, [picker, write = binding.write](int index) {
        if (index >= 0)
            write(picker->itemData(index).toString());
    });
    const auto show = [picker, read = binding.read] {
        const QSignalBlocker blocker(picker);
        // findData() gives -1 for a value without an item, which leaves the picker blank instead
        // of showing a wrong choice.
        picker->setCurrentIndex(picker->findData(read()));
    };
    onRefresh(show);
    show();
    return picker;
}

StepperControl *SettingsPageView::addStepper(FormSection &section, std::function<QString()> label,
                                             StepperRange range, std::function<double()> read,
                                             std::function<void(int)> step)
{
    auto *stepper = new StepperControl(label());
    QWidget *row = section.addRow(label(), stepper);
    // The row's label is kept so that the refresher can replace its text when the value changes.
    QLabel *text = FormSection::labelOf(*row);
    // The stepper passes on only the number of steps; working out and storing the new value is up
    // to the callback.
    connect(stepper, &StepperControl::stepped, this, [step = std::move(step)](int steps) { step(steps); });
    const auto show = [stepper, text, label = std::move(label), range, read = std::move(read)] {
        const QSignalBlocker blocker(stepper);
        const double value = read();
        text->setText(label());
        // Both buttons are judged from the freshly read value, so reaching an end of the range
        // disables that side at the next refresh.
        stepper->setAvailable(range.canStepDown(value), range.canStepUp(value));
    };
    onRefresh(show);
    show();
    return stepper;
}

QWidget *SettingsPageView::addFolderRow(FormSection &section, std::function<QString()> path,
                                        std::function<void(const QString &)> choose)
{
    auto *content = new QWidget;
    auto *layout = new QHBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto *shown = new ElidedPathLabel(content);
    layout->addWidget(shown, 1);
    auto *button = new QPushButton(QString::fromUtf8(chooseFolderTitle), content);
    layout->addWidget(button, 0, Qt::AlignVCenter);
    // The callback is owned by this connection and reaches chooseFolder() by reference.
    connect(button, &QPushButton::clicked, this, [this, choose = std::move(choose)] { chooseFolder(choose); });
    const auto show = [shown, path = std::move(path)] { shown->setPath(PreferencesForm::folderText(path())); };
    onRefresh(show);
    show();
    return section.addRow(content);
}

QSlider *SettingsPageView::addSlider(FormSection &section, std::function<QString()> label, SliderScale scale,
                                     PreferenceBinding<double> binding)
{
    auto *slider = new QSlider(Qt::Horizontal);
    slider->setAccessibleName(label());
    // The slider works in whole ticks from 0 to lastTick(); the scale converts to and from the
    // stored value.
    slider->setRange(0, scale.lastTick());
    slider->setSingleStep(1);
    // A page step is a tenth of the range but at least one tick: 45 ticks give 4, and 5 ticks
    // would give 0 and so become 1.
    slider->setPageStep(std::max(1, scale.lastTick() / 10));
    slider->setMinimumWidth(sliderWidth);
    QWidget *row = section.addRow(label(), slider);
    QLabel *text = FormSection::labelOf(*row);
    // valueChanged also fires when the value is set in code, so the blocker in the refresher below
    // is what keeps a refresh from writing back a value rounded to its tick.
    connect(slider, &QSlider::valueChanged, this,
            [scale, write = binding.write](int tick) { write(scale.value(tick)); });
    const auto show = [slider, text, scale, label = std::move(label), read = binding.read] {
        const QSignalBlocker blocker(slider);
        slider->setValue(scale.tick(read()));
        text->setText(label());
    };
    onRefresh(show);
    show();
    return slider;
}

QLineEdit *SettingsPageView::addNumberField(FormSection &section, const QString &label,
                                            std::function<QString()> text, std::function<void(const QString &)> commit)
{
    auto *field = new QLineEdit;
    field->setAccessibleName(label);
    field->setAlignment(Qt::AlignRight);
    field->setFixedWidth(numberFieldWidth);
    section.addRow(label, field);
    // Shared by the refresh list and the end of an edit, so both restore the stored text in the
    // same way.
    const auto show = [field, text = std::move(text)] {
        const QSignalBlocker blocker(field);
        field->setText(text());
    };
    connect(field, &QLineEdit::editingFinished, this, [field, show, commit = std::move(commit)] {
        // Finishing also comes when the focus leaves without an edit.
        if (field->isModified()) {
            // Cleared before the commit, so a second editingFinished raised while the commit runs
            // does not commit the same text twice.
            field->setModified(false);
            commit(field->text());
        }
        // Runs even without an edit, and replaces an entry that was refused or adjusted with the
        // stored text.
        show();
    });
    onRefresh(show);
    show();
    return field;
}

QLabel *SettingsPageView::addValueRow(FormSection &section, const QString &label, std::function<QString()> value)
{
    auto *shown = new QLabel;
    // Values are shown literally; by default a label would render text that looks like markup.
    shown->setTextFormat(Qt::PlainText);
    shown->setAccessibleName(label);
    QPalette faded = shown->palette();
    // The secondary colour is worked out once, when the row is built; a refresh sets only the
    // text.
    faded.setColor(QPalette::WindowText, secondaryTextColor(*shown));
    shown->setPalette(faded);
    section.addRow(label, shown);
    const auto show = [shown, value = std::move(value)] { shown->setText(value()); };
    onRefresh(show);
    show();
    return shown;
}

QLabel *SettingsPageView::addCaption(FormSection &section, const QString &text)
{
    auto *caption = new QLabel(text);
    caption->setTextFormat(Qt::PlainText);
    caption->setWordWrap(true);
    caption->setFont(workstationFont(workstationCaption));
    QPalette faded = caption->palette();
    faded.setColor(QPalette::WindowText, secondaryTextColor(*caption));
    caption->setPalette(faded);
    section.addRow(caption);
    return caption;
}

void SettingsPageView::chooseFolder(const std::function<void(const QString &)> &action)
{
    // The panel runs its own event loop, in which this page can be destroyed; the pointer then
    // turns null. The action may die with the page too, so it is called only after that check.
    const QPointer<SettingsPageView> alive(this);
    const std::optional<QString> chosen = services().folders.choose({});
    // The panel is modal, but the window may have closed under it.
    if (alive && chosen && !chosen->isEmpty())
        action(*chosen);
}
