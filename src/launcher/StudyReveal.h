#pragma once

// "Reveal in File Manager" for one study: the first of its files, in plain
// text order, that exists is shown selected in its folder; when none does,
// the study's folder is opened if it is a folder, or shown selected if it is
// a file (a chosen ZIP archive, DICOMDIR or single file: opening it would
// start another program); else the answer is the sentence for the status line.

#include "catalog/StudyRecord.h"

#include <QString>

#include <optional>

class DesktopOpener;

// Nothing when the file manager was asked; otherwise the message.
std::optional<QString> revealStudy(const StudyRecord &record, DesktopOpener &opener);
