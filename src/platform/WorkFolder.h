#pragma once

// A private work folder of patient data in the temporary folder, named
// "tarnwell-<kind>-<process mark>-XXXXXX": made with mode 0700 on first use
// and removed with everything in it when the object goes, however the work
// ends. The mark lets a later process tell the folder of a process that was
// killed from one still at work, and removeAbandoned takes the former.

#include <QString>

class WorkFolder
{
public:
    // What the folder is for: the first word of its name after "tarnwell-".
    enum class Kind { import, report };

    explicit WorkFolder(Kind kind) : kind_(kind) {}
    ~WorkFolder();
    WorkFolder(const WorkFolder &) = delete;
    WorkFolder &operator=(const WorkFolder &) = delete;

    // The folder, made now when it is not yet there. Throws ImportError
    // "The temporary folder “<folder>” cannot be used (<reason>)." naming
    // the temporary folder, not the hidden work folder.
    const QString &path();
    // A new subfolder (0700) with a fresh name; throws as path() does.
    QString newSubfolder();
    bool exists() const { return !path_.isEmpty(); }

    // Removes the work folders of both kinds that belong to this user and
    // were left by processes that are gone (or, named before names carried
    // a mark, are more than a day old). Nothing else in the temporary folder
    // is looked at. Returns how many went.
    static int removeAbandoned();

private:
    Kind kind_;
    QString path_;
};
