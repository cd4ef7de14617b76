#pragma once

// The folder chooser of the application: a modal file dialog over the active
// window, one selection at a time. Qt's platform dialogs choose either
// folders or files, never both, so a request for both uses Qt's own dialog,
// whose confirm button then takes a folder as readily as a file.

#include "platform/FolderChooser.h"

#include <QFileDialog>

class FolderPanel final : public FolderChooser
{
public:
    std::optional<QString> choose(const Request &request) override;

    // The dialog as choose() shows it, for the caller to run.
    static QFileDialog *makeDialog(const Request &request, QWidget *parent);
};
