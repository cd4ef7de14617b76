/*
 * Asks the user to confirm deleting studies, merging studies, deleting an album or removing a
 * series. Each follow reads what its part of the state has pending, leaves an alert that already
 * shows alone while the question stands, and otherwise builds and opens a new one. The buttons
 * call back into that state, and the finished signal clears the question however the alert was
 * closed. Cancel is the default button in all of them.
 */
#include "launcher/ui/ConfirmationAlert.h"

#include "launcher/LauncherAlbumTabs.h"
#include "launcher/LauncherDeleting.h"
#include "launcher/LauncherMerging.h"
#include "launcher/SeriesPreviewState.h"

#include <QLabel>
#include <QPushButton>

ConfirmationAlert::ConfirmationAlert(const QString &title, const QString &message, QWidget *parent)
    : QMessageBox(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    setIcon(QMessageBox::Warning);
    setTextFormat(Qt::PlainText);
    setText(title);
    setInformativeText(message);
    // The message box's own text format does not reach the informative label, so it is looked up
    // by Qt's internal object name. Qt creates the label when the informative text is set, so this
    // must come after that call; the check covers the case that there is none.
    if (auto *informative = findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
}

void ConfirmationAlert::follow(QPointer<ConfirmationAlert> &alert, LauncherDeleting &deleting, QWidget *parent)
{
    if (!deleting.deletePresented()) {
        if (shown(alert))
            alert->close();
        return;
    }
    if (shown(alert))
        return;
    // The count only chooses the wording; deleteStudies is called without a list.
    const std::size_t n = deleting.studiesToDelete().size();
    auto *made = new ConfirmationAlert(LauncherDeleting::deleteTitle(n), LauncherDeleting::deleteMessage(n), parent);
    QPushButton *cancel = made->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QPushButton *remove = made->addButton(LauncherDeleting::deleteButton(n), QMessageBox::DestructiveRole);
    made->setDefaultButton(cancel);
    // The state object is the context of these connections, so they end with it and the captured
    // reference cannot outlive it.
    connect(cancel, &QPushButton::clicked, &deleting, [&deleting] { deleting.cancelDeletion(); });
    connect(remove, &QPushButton::clicked, &deleting, [&deleting] { deleting.deleteStudies(); });
    connect(made, &QMessageBox::finished, &deleting, [&deleting] { deleting.dismissDeletion(); });
    alert = made;
    made->open();
}

void ConfirmationAlert::follow(QPointer<ConfirmationAlert> &alert, LauncherMerging &merging, QWidget *parent)
{
    const std::vector<StudyRecord> &studies = merging.mergeSelection();
    if (studies.empty()) {
        if (shown(alert))
            alert->close();
        return;
    }
    if (shown(alert))
        return;
    auto *made = new ConfirmationAlert(LauncherMerging::mergeTitle(studies.size()),
                                       LauncherMerging::mergeMessage(studies), parent);
    QPushButton *cancel = made->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QPushButton *merge = made->addButton(QStringLiteral("Merge Studies"), QMessageBox::AcceptRole);
    made->setDefaultButton(cancel);
    // studies refers to merging's own selection, which the handler empties before it merges; the
    // copy keeps the studies the user was asked about.
    const std::vector<StudyRecord> presented = studies;
    connect(merge, &QPushButton::clicked, &merging, [&merging, presented] {
        // The alert is gone before the merge starts.
        merging.setMergeSelection({});
        merging.merge(presented);
    });
    // Runs on Cancel, on Escape and after the merge button alike, so the selection never stays
    // pending behind a closed alert.
    connect(made, &QMessageBox::finished, &merging, [&merging] { merging.setMergeSelection({}); });
    alert = made;
    made->open();
}

void ConfirmationAlert::follow(QPointer<ConfirmationAlert> &alert, LauncherAlbumTabs &albums, QWidget *parent)
{
    const std::optional<StudyAlbum> &album = albums.pendingAlbum();
    if (!album || shown(alert))
        return;
    // Copied so that the button still knows its album after the pending one has been cleared.
    const StudyAlbum pending = *album;
    // The name is the user's own text: never read as markup.
    alert = askAboutName(QStringLiteral("Delete album?"), album->name, QStringLiteral("Delete Album"), albums,
                         [&albums, pending] { albums.deleteAlbum(pending); },
                         [&albums] { albums.setPendingAlbum(std::nullopt); }, parent);
    alert->open();
}

void ConfirmationAlert::follow(QPointer<ConfirmationAlert> &alert, SeriesPreviewState &preview, QWidget *parent)
{
    const std::optional<SeriesIndex> &series = preview.pendingSeries();
    if (!series || shown(alert))
        return;
    // Held by value for the same reason: clearing the pending series must not take away what the
    // button removes.
    const SeriesIndex pending = *series;
    // The name is the file's own text: never read as markup.
    alert = askAboutName(QStringLiteral("Remove series from the database?"), series->name,
                         QStringLiteral("Delete Series"), preview, [&preview, pending] { preview.removeSeries(pending); },
                         [&preview] { preview.setPendingSeries(std::nullopt); }, parent);
    alert->open();
}

ConfirmationAlert *ConfirmationAlert::askAboutName(const QString &title, const QString &name,
                                                   const QString &destructive, QObject &context,
                                                   std::function<void()> confirmed, std::function<void()> closed,
                                                   QWidget *parent)
{
    auto *made = new ConfirmationAlert(title, name, parent);
    QPushButton *confirm = made->addButton(destructive, QMessageBox::DestructiveRole);
    // As the only button with the reject role, Cancel is also what Escape triggers.
    QPushButton *cancel = made->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    made->setDefaultButton(cancel);
    connect(confirm, &QPushButton::clicked, &context, std::move(confirmed));
    connect(made, &QMessageBox::finished, &context, std::move(closed));
    // Returned unopened, so the caller can store the pointer before the alert shows.
    return made;
}
