/*
 * Fills the page with four sections of controls tied to the preferences form or to the page's
 * model. Each build step adds its section and hands the controls the functions that read and write
 * their values; a later refresh() shows the stored values again without rebuilding the page. The
 * colour panel runs beside the page: it opens from the colour well and passes its result to the
 * model once the user accepts it.
 */
#include "settings/ui/GeneralPageView.h"

#include "preferences/ui/WorkstationStyle.h"
#include "settings/ui/AccentSelector.h"
#include "settings/ui/ColorWell.h"
#include "settings/ui/FormSection.h"
#include "settings/ui/StepperControl.h"
#include "settings/ui/SwitchToggle.h"

#include <QColorDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

// The order of the build calls is the order of the sections on the page. refresh() comes last
// because it relies on the controls and callbacks they set up.
GeneralPageView::GeneralPageView(SettingsPageContext context, QWidget *parent)
    : SettingsPageView(SettingsPage::general, context, parent),
      model_(context.form, context.services.forcedAdministratorCheck)
{
    buildAppearance();
    buildSecurity();
    buildImport();
    buildClinicalDefaults();
    refresh();
}

void GeneralPageView::buildAppearance()
{
    FormSection &section = *addSection(QString::fromLatin1(GeneralPage::appearanceTitle));
    addPicker(section, QString::fromLatin1(GeneralPage::themeLabel), form().setting(&StationConfiguration::theme),
              PreferencesForm::options(GeneralPage::themes()));

    accent_ = new AccentSelector(services().preferences, [this](const QString &message) { form().setMessage(message); });
    section.addRow(QString::fromLatin1(GeneralPage::accentLabel), accent_);

    well_ = new ColorWell(QString::fromLatin1(GeneralPage::customColorLabel));
    customColorRow_ = section.addRow(QString::fromLatin1(GeneralPage::customColorLabel), well_);
    connect(well_, &ColorWell::clicked, this, &GeneralPageView::pickColor);

    // The name field and its button share one row, centred on each other, at
    // the trailing edge like every other control of the form.
    auto *naming = new QWidget;
    auto *layout = new QHBoxLayout(naming);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    name_ = new QLineEdit(naming);
    name_->setAccessibleName(QString::fromLatin1(GeneralPage::colorNameLabel));
    name_->setPlaceholderText(QString::fromLatin1(GeneralPage::colorNameLabel));
    name_->setMinimumWidth(colorNameFieldWidth);
    // Set before textChanged is connected, so that showing the stored title does not write it back
    // to the form.
    name_->setText(form().accentTitle());
    layout->addWidget(name_, 1, Qt::AlignVCenter);
    save_ = new QPushButton(QString::fromLatin1(GeneralPage::saveColorTitle), naming);
    layout->addWidget(save_, 0, Qt::AlignVCenter);
    colorNameRow_ = section.addRow(QString::fromLatin1(GeneralPage::colorNameLabel), naming);
    // The title goes to the form first, and only then is the model asked whether it can be saved.
    connect(name_, &QLineEdit::textChanged, this, [this](const QString &text) {
        form().setAccentTitle(text);
        save_->setEnabled(model_.canSaveAccentName());
    });
    connect(save_, &QPushButton::clicked, this, [this] {
        model_.saveAccentName();
        // The field is filled from the form again after saving. Unlike textEdited, textChanged
        // also fires for text set by code, so without the blocker that text would be sent back to
        // the form; the button is therefore updated by hand below.
        const QSignalBlocker blocker(name_);
        name_->setText(form().accentTitle());
        save_->setEnabled(model_.canSaveAccentName());
    });

    // The two rows are shown together, only while the accent is custom. Hiding them keeps their
    // widgets alive, so the colour and the button can be updated in either case.
    onRefresh([this] {
        const bool custom = model_.showsCustomColor();
        customColorRow_->setVisible(custom);
        colorNameRow_->setVisible(custom);
        well_->setColor(toColor(model_.customAccentColor()));
        save_->setEnabled(model_.canSaveAccentName());
    });
}

void GeneralPageView::buildSecurity()
{
    FormSection &section = *addSection(QString::fromLatin1(GeneralPage::securityTitle));
    const QString label = QString::fromLatin1(GeneralPage::securityLabel);
    // A copy of the form's binding: reading stays as it is, and only the write is replaced so that
    // it goes through the model.
    PreferenceBinding<bool> security = form().setting(&StationConfiguration::security);
    // Switching on asks first; a refusal leaves the switch off.
    security.write = [this](const bool &on) { model_.setSecurity(on); };
    SwitchToggle *toggle = addToggle(section, label, security);
    // Reads the setting back after a click, so that a switch flipped by the user returns to the
    // stored value when the change was refused.
    connect(toggle, &SwitchToggle::clicked, this, [this] { refresh(); });
}

void GeneralPageView::buildImport()
{
    FormSection &section = *addSection(QString::fromLatin1(GeneralPage::importTitle));
    addToggle(section, QString::fromLatin1(GeneralPage::archivesLabel), form().setting(&StationConfiguration::archives));
}

void GeneralPageView::buildClinicalDefaults()
{
    FormSection &section = *addSection(QString::fromLatin1(GeneralPage::clinicalDefaultsTitle));
    addPicker(section, QString::fromLatin1(GeneralPage::launchLabel), form().setting(&StationConfiguration::startup),
              PreferencesForm::options(GeneralPage::launchChoices()));
    PreferenceBinding<bool> sortName{[this] { return form().sortName(); },
                                     [this](const bool &sorted) { form().setSortName(sorted); }};
    addToggle(section, QString::fromLatin1(GeneralPage::sortLabel), sortName);
    addPicker(section, QString::fromLatin1(GeneralPage::lengthLabel), form().setting(&StationConfiguration::lengthUnit),
              PreferencesForm::options(GeneralPage::lengthUnits()));
    // Captured as a pointer so that the functions below take a new snapshot on each call and
    // follow the current rate, not the one at the time of building. The stepper reports a number
    // of steps and leaves it to the model to apply them.
    const StationPreferences *preferences = &services().preferences;
    addStepper(
        section, [preferences] { return GeneralPage::cineLabel(preferences->snapshot()->fps); },
        GeneralPage::fpsRange, [preferences] { return double(preferences->snapshot()->fps); },
        [this](int steps) { model_.stepFPS(steps); });
}

void GeneralPageView::pickColor()
{
    if (dialog_) {
        dialog_->raise();
        return;
    }
    auto *dialog = new QColorDialog(toColor(model_.customAccentColor()), this);
    // The panel deletes itself when closed, which sets the QPointer dialog_ to null; the next
    // click on the well then builds a new panel from the current colour.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QString::fromLatin1(GeneralPage::customColorLabel));
    dialog->setOption(QColorDialog::ShowAlphaChannel, false);
    // colorSelected comes only when the user accepts the panel, so cancelling leaves the accent as
    // it was.
    connect(dialog, &QColorDialog::colorSelected, this, [this](const QColor &picked) {
        // Colours of other models are converted; one that cannot be is ignored.
        const QColor rgb = picked.isValid() ? picked.toRgb() : QColor();
        if (!rgb.isValid())
            return;
        // The components run from 0 to 1: a pure red of 255, 0, 0 is passed on as 1, 0, 0.
        model_.setCustomAccentColor({rgb.redF(), rgb.greenF(), rgb.blueF()});
    });
    dialog_ = dialog;
    // open() returns at once, so the picked colour arrives through the connection above.
    dialog->open();
}
