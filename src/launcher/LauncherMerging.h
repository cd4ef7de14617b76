#pragma once

// The confirmation before studies are merged into one, and the merge once
// confirmed. Part of a LauncherState. Main thread.

#include "catalog/StudyRecord.h"

#include <QObject>
#include <QString>

#include <cstddef>
#include <vector>

class LauncherState;

class LauncherMerging final : public QObject
{
    Q_OBJECT

public:
    explicit LauncherMerging(LauncherState &state);

    // The studies the merge confirmation speaks of, the first receiving the
    // others; the confirmation shows while it is not empty.
    const std::vector<StudyRecord> &mergeSelection() const { return mergeSelection_; }
    void setMergeSelection(const std::vector<StudyRecord> &studies);
    static QString mergeTitle(std::size_t n);
    static QString mergeMessage(const std::vector<StudyRecord> &studies);
    // "Merge Studies": merges while busy; on success the first study alone
    // is selected and focused, a refusal or failure goes to the status message.
    void merge(const std::vector<StudyRecord> &studies);

Q_SIGNALS:
    void mergeSelectionChanged();

private:
    LauncherState &state_;
    std::vector<StudyRecord> mergeSelection_;
};
