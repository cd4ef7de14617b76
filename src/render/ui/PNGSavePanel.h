#pragma once

// The save panel of "Save the active image as a PNG": PNG files only, the
// proposed name filled in, opening in the export panels' folder
// (ExportFolder). Gives the chosen path, or an empty text when the user
// cancelled.

#include <QString>

class QWidget;

QString choosePNGPath(QWidget *parent, const QString &proposedName);
