#pragma once

#include <QDialog>
#include <QFileDialog>
#include <QString>

#include <optional>

// Runs a file dialog and gives the first path it returns, or nothing when the
// user cancelled or chose nothing.
inline std::optional<QString> runForFirstPath(QFileDialog &dialog)
{
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || chosen.front().isEmpty())
        return std::nullopt;
    return chosen.front();
}
