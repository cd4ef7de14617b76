#pragma once

// The window's start screen while the study launcher proper is not part of
// the program: the product name, the folder last read, "Import DICOM" and,
// while a study is open, "Resume viewer". It keeps the launcher's contract
// with the window: once a load ends with images to show, the window switches
// to the workstation screen; a load that found nothing shows its notices in a
// sheet over this screen.

#include <QPointer>
#include <QWidget>

class ImportNoticesSheet;
class QLabel;
class QPushButton;
class Workspace;
struct StudyFilters;

class StudyDatabaseLauncher final : public QWidget
{
    Q_OBJECT

public:
    StudyDatabaseLauncher(Workspace &model, StudyFilters &filters, QWidget *parent = nullptr);

    // The open notices sheet, else null.
    ImportNoticesSheet *noticesSheet() const;

private:
    void refresh();

    Workspace &model_;
    bool wasLoading_ = false;
    QLabel *folder_ = nullptr;
    QLabel *activity_ = nullptr;
    QPushButton *import_ = nullptr;
    QPushButton *resume_ = nullptr;
    QPointer<ImportNoticesSheet> noticesSheet_;
};
