#pragma once

// The save chooser of the application: a modal file dialog over the active
// window, its name field filled, no folder and no file types set. Choosing
// an existing file asks before it is replaced.

#include "platform/SaveChooser.h"

#include <QFileDialog>

class SavePanel final : public SaveChooser
{
public:
    std::optional<QString> choose(const QString &name) override;

    // The dialog as choose() shows it, for the caller to run.
    static QFileDialog *makeDialog(const QString &name, QWidget *parent);
};
