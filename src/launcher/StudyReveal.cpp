#include "launcher/StudyReveal.h"

#include "base/TextOrder.h"
#include "platform/DesktopOpener.h"

#include <QFileInfo>

#include <algorithm>
#include <vector>

std::optional<QString> revealStudy(const StudyRecord &record, DesktopOpener &opener)
{
    std::vector<QString> files(record.files.begin(), record.files.end());
    std::sort(files.begin(), files.end(), [](const QString &a, const QString &b) { return plainLess(a, b); });
    for (const QString &file : files) {
        if (QFileInfo::exists(file)) {
            opener.reveal(file);
            return std::nullopt;
        }
    }
    const QFileInfo folder(record.folder);
    if (!record.folder.isEmpty() && folder.exists()) {
        if (folder.isDir())
            opener.openFolder(folder.absoluteFilePath());
        else
            opener.reveal(folder.absoluteFilePath());
        return std::nullopt;
    }
    return QStringLiteral("The source files are unavailable.");
}
