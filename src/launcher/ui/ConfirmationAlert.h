#pragma once

// A confirmation over the launcher: a window-modal warning with a title and
// a message, both plain text (they may hold names the user typed or that came
// from files), and the buttons of its question. Each follow opens the
// confirmation its part of the state asks for and closes it when the part
// stops asking; every way of closing it ends the question. An alert that is
// closing (deleted later) no longer counts as shown.

#include <QMessageBox>
#include <QPointer>

#include <functional>

class LauncherAlbumTabs;
class LauncherDeleting;
class LauncherMerging;
class SeriesPreviewState;

class ConfirmationAlert final : public QMessageBox
{
    Q_OBJECT

public:
    ConfirmationAlert(const QString &title, const QString &message, QWidget *parent);

    // "Delete study from the database?" and its plural: "Cancel", "Delete Study(ies)".
    static void follow(QPointer<ConfirmationAlert> &alert, LauncherDeleting &deleting, QWidget *parent);
    // "Merge N selected studies?": "Cancel", "Merge Studies".
    static void follow(QPointer<ConfirmationAlert> &alert, LauncherMerging &merging, QWidget *parent);
    // "Delete album?" with the album's name: "Delete Album", "Cancel".
    static void follow(QPointer<ConfirmationAlert> &alert, LauncherAlbumTabs &albums, QWidget *parent);
    // "Remove series from the database?" with the series' name: "Delete Series", "Cancel".
    static void follow(QPointer<ConfirmationAlert> &alert, SeriesPreviewState &preview, QWidget *parent);

private:
    // A question about one named thing, not yet open: the destructive
    // button, then "Cancel", the default. confirmed runs on the destructive button and
    // closed on every way of closing, both while context lives.
    static ConfirmationAlert *askAboutName(const QString &title, const QString &name, const QString &destructive,
                                           QObject &context, std::function<void()> confirmed,
                                           std::function<void()> closed, QWidget *parent);
    static bool shown(const QPointer<ConfirmationAlert> &alert) { return alert && alert->isVisible(); }
};
