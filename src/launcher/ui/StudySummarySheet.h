#pragma once

// The "Study report" sheet: the summary of the selected studies in a
// read-only, selectable text area, "Save report…" and "Done" (Return). The
// text is built afresh for each save; a failed save leaves the sheet open
// with its sentence, here and on the status line. Every way of closing it
// ends the launcher state's sheet.

#include <QDialog>
#include <QPointer>

#include <functional>

class LauncherState;
class QLabel;
class QPlainTextEdit;
class QPushButton;

class StudySummarySheet final : public QDialog
{
    Q_OBJECT

public:
    // Dismisses the open sheet, then opens a fresh one over parent while the
    // state's sheet is "Study report"; called whenever the state's sheet changes.
    static void follow(QPointer<StudySummarySheet> &sheet, LauncherState &state,
                       const std::function<QString(QWidget *, const QString &)> &chooseFile, QWidget *parent);

    // chooseFile: the save panel; the chosen path, empty when cancelled.
    StudySummarySheet(LauncherState &state, std::function<QString(QWidget *, const QString &)> chooseFile,
                      QWidget *parent);

    // Closes it for the state, which has moved on: the state's sheet is left as it is.
    void dismiss();
    // "Save report…": the panel, then the file.
    void saveReport();

    QPlainTextEdit *textArea() const { return text_; }
    QPushButton *saveButton() const { return save_; }
    QPushButton *doneButton() const { return done_; }
    QLabel *errorLabel() const { return error_; }

private:
    LauncherState &state_;
    std::function<QString(QWidget *, const QString &)> chooseFile_;
    QPlainTextEdit *text_ = nullptr;
    QPushButton *save_ = nullptr;
    QPushButton *done_ = nullptr;
    QLabel *error_ = nullptr;
    bool dismissed_ = false;
};
