#pragma once

// The import notices of a window's main workspace (its issues) in a sheet
// over whichever screen the window shows, the start screen or the study's:
// open while the workspace's details flag is set. Done, or any other way of
// closing it, clears the flag; the notices stay. While open the text follows
// the notices, so it always shows those of the run that just ended.

#include <QDialog>
#include <QPointer>

class QPlainTextEdit;
class Workspace;

class ImportNoticesSheet final : public QDialog
{
    Q_OBJECT

public:
    // Opens the sheet over parent when the workspace's details are set and
    // none is open, closes it when they are cleared; called whenever the
    // workspace's session state changes.
    static void follow(QPointer<ImportNoticesSheet> &sheet, Workspace &workspace, QWidget *parent);

    QString text() const;

private:
    ImportNoticesSheet(Workspace &workspace, QWidget *parent);
    void refresh();

    Workspace &workspace_;
    QPlainTextEdit *text_ = nullptr;
};
