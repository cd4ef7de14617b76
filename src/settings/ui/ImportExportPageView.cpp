/*
 * Builds three sections in the constructor, with most controls bound straight to fields of the
 * station configuration. The export folder and the anonymization switches go through the page's
 * model instead. The anonymization rows come from a table, and each one registers its own refresh
 * callback, so the closing refresh() can fill them with the stored state.
 */
#include "settings/ui/ImportExportPageView.h"

#include "preferences/ui/WorkstationStyle.h"
#include "settings/ui/FormSection.h"
#include "settings/ui/SwitchToggle.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>

ImportExportPageView::ImportExportPageView(SettingsPageContext context, QWidget *parent)
    : SettingsPageView(SettingsPage::io, context, parent), model_(context.form)
{
    FormSection &import = *addSection(QString::fromLatin1(ImportExportPage::importTitle));
    addPicker(import, QString::fromLatin1(ImportExportPage::importModeLabel),
              form().setting(&StationConfiguration::importMode), PreferencesForm::options(ImportExportPage::importModes()));
    addToggle(import, QString::fromLatin1(ImportExportPage::removableLabel), form().setting(&StationConfiguration::removable));

    FormSection &exports = *addSection(QString::fromLatin1(ImportExportPage::exportTitle));
    // The folder row reads its path from a new snapshot each time, while a chosen folder is handed
    // to the model.
    const StationPreferences *preferences = &services().preferences;
    addFolderRow(
        exports, [preferences] { return preferences->snapshot()->exportPath; },
        [this](const QString &folder) { model_.chooseExportFolder(folder); });
    addPicker(exports, QString::fromLatin1(ImportExportPage::formatLabel), form().setting(&StationConfiguration::format),
              PreferencesForm::options(ImportExportPage::formats()));
    addToggle(exports, QString::fromLatin1(ImportExportPage::burnLabel), form().setting(&StationConfiguration::burn));

    FormSection &anonymization = *addSection(QString::fromLatin1(ImportExportPage::anonymizationTitle));
    QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The system's fixed font has a size of its own; taking the page's size keeps the tags level
    // with the names beside them.
    digits.setPointSizeF(font().pointSizeF());
    for (const ImportExportPage::AnonymizationRow &row : ImportExportPage::anonymizationRows()) {
        // The name, then its tag in monospaced digits and the secondary colour,
        // then the switch.
        auto *content = new QWidget;
        auto *layout = new QHBoxLayout(content);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(tagSpacing);
        auto *name = new QLabel(row.name, content);
        name->setTextFormat(Qt::PlainText);
        layout->addWidget(name);
        // The stretch takes the spare width, so the name stays at the leading edge and the tag and
        // switch move to the trailing one.
        layout->addStretch(1);
        auto *tag = new QLabel(row.tag, content);
        tag->setObjectName(QStringLiteral("anonymizationTag"));
        tag->setTextFormat(Qt::PlainText);
        tag->setFont(digits);
        QPalette faded = tag->palette();
        faded.setColor(QPalette::WindowText, secondaryTextColor(*tag));
        tag->setPalette(faded);
        layout->addWidget(tag);
        auto *toggle = new SwitchToggle(row.name, content);
        layout->addWidget(toggle);
        anonymization.addRow(content);
        // The row's name is the key of its binding. The two callbacks below keep copies of its
        // read and write functions, since the binding itself ends with this turn of the loop.
        const PreferenceBinding<bool> binding = model_.stripped(row.name);
        connect(toggle, &SwitchToggle::clicked, this, [write = binding.write](bool on) { write(on); });
        // Signals are blocked while the stored value is shown, so that a refresh is not taken for
        // a change made by the user.
        onRefresh([toggle, read = binding.read] {
            const QSignalBlocker blocker(toggle);
            toggle->setChecked(read());
        });
    }
    refresh();
}
