/*
 * Tries the study's files first and its folder second, and hands the first one that exists to the
 * opener, whose answer becomes done's argument. If neither exists, done is called directly before
 * the function returns.
 */
#include "launcher/StudyReveal.h"

#include "base/TextOrder.h"
#include "platform/DesktopOpener.h"

#include <QFileInfo>

#include <algorithm>
#include <vector>

void revealStudy(const StudyRecord &record, DesktopOpener &opener,
                 std::function<void(std::optional<QString> failure)> done)
{
    // Captures done by value because the opener may answer after this function has returned.
    const auto shown = [done](bool ok) {
        done(ok ? std::nullopt : std::optional<QString>(QString::fromLatin1(revealUnanswered)));
    };
    std::vector<QString> files(record.files.begin(), record.files.end());
    // Sorting makes the choice independent of the order in which the record lists its files.
    std::sort(files.begin(), files.end(), [](const QString &a, const QString &b) { return plainLess(a, b); });
    for (const QString &file : files) {
        if (QFileInfo::exists(file)) {
            opener.revealWatched(file, shown);
            return;
        }
    }
    const QFileInfo folder(record.folder);
    if (!record.folder.isEmpty() && folder.exists()) {
        if (folder.isDir())
            opener.openFolderWatched(folder.absoluteFilePath(), shown);
        else
            opener.revealWatched(folder.absoluteFilePath(), shown);
        return;
    }
    done(QString::fromLatin1(revealUnavailable));
}
