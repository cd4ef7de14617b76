#pragma once

// Files a piece of work has made or found for records that are not yet where
// they will be kept: the store copies of an import until its records are in
// a written catalogue. While a claim lives, every file it holds counts as in
// use for the whole process (isClaimed), so that the removal of files nothing
// refers to, run by another window meanwhile, leaves them alone. A claim that
// goes without being kept gives up the files it made itself, through the
// discard function it was given: work that was cancelled, failed or dropped
// leaves nothing behind. Safe to use from any thread; one thread at a time
// per claim.

#include <QSet>
#include <QString>

#include <functional>

class FileClaim
{
public:
    // Removes files that no claim holds. It runs while no claim can take a
    // file, so it must not use claims itself.
    using Discard = std::function<void(const QSet<QString> &unclaimed)>;

    explicit FileClaim(Discard discard);
    ~FileClaim();
    FileClaim(const FileClaim &) = delete;
    FileClaim &operator=(const FileClaim &) = delete;

    // Holds a file; made when this work created it (and so may remove it).
    // Hold a file before looking whether it is there: a removal that comes
    // between the look and the hold would take it from under the work.
    void hold(const QString &path, bool made);
    // The files are where they will be kept: nothing is discarded.
    void keep() { kept_ = true; }
    // A file beside the work that marks it for other processes (which
    // cannot see this process's claims); removed when the claim goes.
    void setMarker(const QString &path) { marker_ = path; }

    const QSet<QString> &made() const { return made_; }
    const QSet<QString> &held() const { return held_; }

    // Whether any living claim of this process holds the file.
    static bool isClaimed(const QString &path);
    // Runs remove with those of the paths that no living claim holds; no
    // claim can take one of them until it returns.
    static void removeUnclaimed(const QSet<QString> &paths, const Discard &remove);

private:
    Discard discard_;
    QSet<QString> held_;
    QSet<QString> made_;
    QString marker_;
    bool kept_ = false;
};
