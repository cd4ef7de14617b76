#pragma once

// The one copy of a file or folder tree that the program makes on the user's
// behalf: carrying a database folder's reports and annotations over, attaching
// a report, importing a report template. Nothing is ever overwritten: every
// file and folder is created new, so a copy that meets an existing item fails
// instead of replacing it.

#include <QString>

#include <stop_token>

namespace ItemCopy {

struct Rules {
    // A symbolic link given as the item copies what it points to; otherwise
    // it is copied as a link. Links below the item are always recreated as
    // links and never followed, so a copy cannot reach outside the item.
    bool followRootLink = false;
    // Asked between chunks of a file and between entries; a stop unwinds
    // with Cancelled and leaves what was copied so far for the caller to remove.
    std::stop_token stop;
    // How failures name the item (its own name when empty): a copy of a
    // work file of the program is named by what it becomes.
    QString shownAs;
};

// Copies from to to, which must not exist. Regular files keep their
// permission bits; folders are made with the permissions the process gives
// any folder; sockets, FIFOs and devices below the item are left out, while
// an item that is itself none of file, folder or link is refused (a FIFO
// would hold the copy forever). Throws ImportError
// "“<name>” could not be copied (<the system's reason>).".
void copy(const QString &from, const QString &to, const Rules &rules);

// copy to a hidden name beside to, then renamed to to without replacing
// anything, so that a copy cut short never carries the name: readers see the
// whole item or nothing. What was copied is removed again on failure or stop.
// Failures name the item as copy does, never by the hidden name.
void copyIntoPlace(const QString &from, const QString &to, const Rules &rules);

// Moves from to to without replacing anything; across file systems (a
// temporary folder is often tmpfs) by copyIntoPlace, after which from is
// removed. Throws ImportError naming the item by to's name, "“<name>” could
// not be copied (<reason>).": from is the program's own work file. A stop
// unwinds with Cancelled.
void moveIntoPlace(const QString &from, const QString &to, std::stop_token stop);

} // namespace ItemCopy
