/*
 * A combo box that writes a pick through the choice object and then always reselects what is
 * stored. Changes made elsewhere arrive through configurationChanged and take the same refresh
 * path, so the box holds no value of its own.
 */
#include "settings/ui/SUVNormalizationPicker.h"

#include "preferences/StationPreferences.h"

#include <QMessageBox>
#include <QSignalBlocker>

SUVNormalizationPicker::SUVNormalizationPicker(StationPreferences &preferences, AdministratorGate &gate,
                                               QWidget *parent)
    : QComboBox(parent), choice_(preferences, gate)
{
    setObjectName(QString::fromLatin1(SUVNormalizationChoice::accessibilityIdentifier));
    setAccessibleName(QString::fromLatin1(SUVNormalizationChoice::title));
    setToolTip(QString::fromLatin1(SUVNormalizationChoice::help));
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    for (const PickerOption &item : SUVNormalizationChoice::items())
        addItem(item.title, item.value);
    connect(this, &QComboBox::activated, this, [this](int row) {
        if (row >= 0)
            choice_.select(itemData(row).toString(), this, [this](const QString &message) { showFailure(message); });
        // The box has already moved to the picked row, so this puts the stored item back when the
        // pick was not stored.
        refresh();
    });
    connect(&preferences, &StationPreferences::configurationChanged, this, &SUVNormalizationPicker::refresh);
    refresh();
}

void SUVNormalizationPicker::showFailure(const QString &message)
{
    if (report_) {
        report_(message);
        return;
    }
    auto *alert = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("Settings"), message, QMessageBox::Ok, window());
    alert->setTextFormat(Qt::PlainText);
    // open() returns at once, so the alert has to delete itself when it is closed.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert->open();
}

void SUVNormalizationPicker::refresh()
{
    const QSignalBlocker blocker(this);
    // A stored value with no item gives -1, which clears the selection.
    setCurrentIndex(SUVNormalizationChoice::indexOf(choice_.current()).value_or(-1));
}
