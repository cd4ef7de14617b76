#pragma once

// The confirmation before studies leave the catalogue: the studies it
// speaks of and whether it shows, and the deletion once confirmed. Part of a
// LauncherState. Main thread.

#include "catalog/StudyRecord.h"

#include <QObject>
#include <QString>

#include <cstddef>
#include <vector>

class LauncherState;

class LauncherDeleting final : public QObject
{
    Q_OBJECT

public:
    explicit LauncherDeleting(LauncherState &state);

    // The studies the delete confirmation speaks of, and whether it shows.
    const std::vector<StudyRecord> &studiesToDelete() const { return studiesToDelete_; }
    bool deletePresented() const { return deletePresented_; }
    // Asks to delete the studies (the menus, the Delete tile): the
    // confirmation follows; nothing for an empty list.
    void askToDelete(const std::vector<StudyRecord> &studies);
    // Ctrl+Backspace or Ctrl+Delete: asks to delete what is selected;
    // nothing while nothing is selected.
    void requestDeletion();
    // The confirmation closed, by any way; "Cancel" also empties the list.
    void dismissDeletion();
    void cancelDeletion();
    // "Delete Study" / "Delete Studies": takes the studies out of the
    // catalogue (their files stay); once the catalogue is written, the
    // studies really gone leave the expanded set and the focus, and when not
    // all went the write's failure goes to the status message.
    void deleteStudies();
    // The confirmation's texts for n studies.
    static QString deleteTitle(std::size_t n);
    static QString deleteMessage(std::size_t n);
    static QString deleteButton(std::size_t n);

Q_SIGNALS:
    void deletionChanged();

private:
    LauncherState &state_;
    std::vector<StudyRecord> studiesToDelete_;
    bool deletePresented_ = false;
};
