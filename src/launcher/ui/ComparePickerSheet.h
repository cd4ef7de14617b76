#pragma once

// The "Compare With" sheet: a window-modal dialog over the launcher listing
// the catalogue's other studies for the study it was opened for, with a
// search field, "Cancel" (Escape) and "Compare" (Return). ComparePicker
// decides what is listed; the sheet stores nothing. "Compare" closes the
// sheet, then hands the picked study on; every way of closing it ends the
// launcher state's compareRecord.

#include "catalog/StudyRecord.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <optional>
#include <vector>

class LauncherState;
class QLineEdit;
class QListWidget;
class QPushButton;

class ComparePickerSheet final : public QDialog
{
    Q_OBJECT

public:
    using Compare = std::function<void(const StudyRecord &picked)>;

    // Opens the sheet over parent for the state's compare record when none
    // shows, listing the catalogue's studies, and closes it when the record
    // goes; "Compare" launches the pair. Called whenever the record changes.
    static void follow(QPointer<ComparePickerSheet> &sheet, LauncherState &state, QWidget *parent);

    ComparePickerSheet(const StudyRecord &current, std::vector<StudyRecord> studies, Compare compare,
                       QWidget *parent);

    QLineEdit *searchField() const { return search_; }
    QListWidget *list() const { return list_; }
    QPushButton *compareButton() const { return compare_; }
    QPushButton *cancelButton() const { return cancel_; }
    // The id of the chosen study; it stays while the query hides it.
    const std::optional<QString> &selected() const { return selected_; }
    // Chooses the listed study of that id.
    void select(const QString &id);

    // "Compare".
    void compareSelected();

private:
    void relist();
    void refreshButton();

    StudyRecord current_;
    std::vector<StudyRecord> studies_;
    Compare onCompare_;
    std::optional<QString> selected_;
    QLineEdit *search_ = nullptr;
    QListWidget *list_ = nullptr;
    QPushButton *compare_ = nullptr;
    QPushButton *cancel_ = nullptr;
    bool relisting_ = false;
};
