#pragma once

// The alert of the study commands' failures: titled "Study Management", the
// failure's message as plain text (it may quote a file name), one "OK".

#include <QString>

class QMessageBox;
class QWidget;

// A window-modal alert over the parent, not yet shown; it deletes itself
// when closed. The caller opens it and forgets the failure on `finished`.
QMessageBox *studyManagementAlert(const QString &message, QWidget *parent);
