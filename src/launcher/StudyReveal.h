#pragma once

// "Reveal in File Manager" for one study: the first of its files, in plain
// text order, that exists is shown selected in its folder; when none does,
// the study's folder is opened if it is a folder, or shown selected if it is
// a file (a chosen ZIP archive, DICOMDIR or single file: opening it would
// start another program); else, and when no file manager answers, the answer
// is the sentence for the status line.

#include "catalog/StudyRecord.h"

#include <QString>

#include <optional>

class DesktopOpener;

#include <functional>

inline constexpr char revealUnavailable[] = "The source files are unavailable.";
inline constexpr char revealUnanswered[] = "No file manager could show the study's files.";

// Hands done nothing once the file manager showed the file or folder, and
// otherwise the message: at once when there is nothing to show, later when
// no file manager answered. done runs on the calling (main) thread.
void revealStudy(const StudyRecord &record, DesktopOpener &opener,
                 std::function<void(std::optional<QString> failure)> done);
