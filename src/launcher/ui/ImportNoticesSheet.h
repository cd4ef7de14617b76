#pragma once

// The import notices of a window in a sheet over whichever screen the
// window shows, the start screen or the study's: those of its main
// workspace (its issues), open while the workspace's details flag is set, or
// those of the launcher's last import run, open while the launcher state
// shows them. Done (the default button, Return and Space), Escape or any
// other way of closing it clears that flag; the notices stay. While open the
// text follows the notices, so it always shows those of the run that just
// ended.

#include <QDialog>
#include <QPointer>
#include <QStringList>

#include <functional>

class LauncherStatus;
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
    // The same for the notices of the launcher's last import run; called
    // whenever the status's message changes.
    static void follow(QPointer<ImportNoticesSheet> &sheet, LauncherStatus &status, QWidget *parent);

    QString text() const;

private:
    // What the sheet shows and the state that keeps it open.
    struct Source {
        std::function<QStringList()> notices;
        std::function<void()> close;
    };

    ImportNoticesSheet(Source source, QWidget *parent);
    // True when it made the sheet.
    static bool follow(QPointer<ImportNoticesSheet> &sheet, bool shown, const Source &source, QWidget *parent);
    void refresh();

    Source source_;
    QPlainTextEdit *text_ = nullptr;
};
