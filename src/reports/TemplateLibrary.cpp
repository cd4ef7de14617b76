#include "reports/TemplateLibrary.h"

#include "base/ImportError.h"
#include "base/TextFormat.h"
#include "base/TextOrder.h"
#include "platform/FileSystem.h"
#include "platform/FolderWalk.h"
#include "platform/ItemCopy.h"
#include "preferences/WorkstationStorage.h"
#include "reports/ReportFiles.h"
#include "reports/WordPart.h"

#include <QUuid>

#include <algorithm>
#include <cerrno>

namespace TemplateLibrary {
namespace {

const char *const notATemplate = "Choose a Word or Pages report template.";
// Far more copies of one name than anyone keeps; beyond it the import fails
// rather than trying names for ever.
constexpr int mostCopies = 10'000;

QString candidateName(const QString &base, const QString &extension, int copy)
{
    if (copy == 1)
        return base + u'.' + extension;
    return base + QStringLiteral(" (") + QString::number(copy) + QStringLiteral(").") + extension;
}

// Renames the finished copy to the first free name; a name taken meanwhile
// is passed over like one taken before.
QString storeUnderFreeName(const QString &copy, const QString &folder, const QString &base,
                           const QString &extension)
{
    for (int n = 1; n <= mostCopies; ++n) {
        const QString target = folder + u'/' + candidateName(base, extension, n);
        if (FileSystem::renameWithoutReplacing(FileSystem::encodedPath(copy), FileSystem::encodedPath(target)))
            return target;
        if (errno != EEXIST) {
            FileSystem::moveWithoutReplacing(copy, target); // tries once more, and throws with the reason
            return target;
        }
    }
    // Every name taken: fails with the reason "File exists".
    const QString first = folder + u'/' + candidateName(base, extension, 1);
    FileSystem::moveWithoutReplacing(copy, first);
    return first;
}

} // namespace

QString templateFolder()
{
    return WorkstationStorage::root() + QStringLiteral("/Report Templates");
}

QStringList availableTemplates(const QString &folder)
{
    QStringList found;
    FolderWalk::Rules rules;
    rules.hiddenEntries = false;
    rules.deepestFolder = 0;
    FolderWalk::walk(
        folder, rules,
        [&](const FolderWalk::Entry &entry) {
            if (entry.depth == 0)
                return FolderWalk::Step::enter;
            if (ReportFiles::templateExtensions().contains(FileSystem::lowerExtension(entry.path)))
                found.append(entry.path);
            return FolderWalk::Step::skip;
        },
        [](const QString &, int) {});

    const QCollator collator = standardCollator();
    std::stable_sort(found.begin(), found.end(), [&](const QString &a, const QString &b) {
        return collator.compare(FileSystem::lastComponent(a), FileSystem::lastComponent(b)) < 0;
    });
    return found;
}

QString importTemplate(const QString &source, const QString &folder, std::stop_token stop, const ArchiveTools &tools)
{
    const QString extension = FileSystem::lowerExtension(source);
    if (extension == u"docx") {
        WordTemplate::validateTemplate(source, stop, tools);
        WordPart::parse(WordTemplate::readPart(QStringLiteral("word/document.xml"), source, stop, tools));
    } else if (extension == u"pages") {
        ReportFiles::validatePagesDocument(source, stop, tools);
    } else {
        throw ImportError(QString::fromUtf8(notATemplate));
    }

    if (!FileSystem::makeFoldersExactly(folder, 0700)) {
        const int error = errno;
        throw ImportError(QStringLiteral("The folder \u201C%1\u201D could not be created (%2).")
                              .arg(FileSystem::displayName(folder), FileSystem::reason(error)));
    }
    const QString name = FileSystem::lastComponent(source);
    const QString base = name.left(name.lastIndexOf(u'.'));
    // Copied under a hidden name first (the listing passes over it), so a
    // half-made copy never shows as a template.
    const QString copy = folder + QStringLiteral("/.importing-") + uuidText(QUuid::createUuid());
    try {
        ItemCopy::Rules rules;
        rules.followRootLink = extension == u"docx";
        rules.stop = stop;
        ItemCopy::copy(source, copy, rules);
        return storeUnderFreeName(copy, folder, base, extension);
    } catch (...) {
        FileSystem::discardItem(copy);
        throw;
    }
}

} // namespace TemplateLibrary
