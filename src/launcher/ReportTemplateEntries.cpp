/*
 * Builds the menu rows for the saved report templates, each of which hands its path and the chosen
 * study to the write callback.
 */
#include "launcher/ReportTemplateEntries.h"

#include <QFileInfo>

namespace ReportTemplateEntries {

std::vector<RowMenuEntry> entries(const QStringList &templates, const std::optional<StudyRecord> &study,
                                  const std::function<void(const QString &templatePath, const StudyRecord &study)> &write)
{
    std::vector<RowMenuEntry> made;
    if (templates.isEmpty()) {
        // An empty library gives a single text row instead of an empty menu.
        made.push_back(RowMenuEntry::text(QStringLiteral("No saved templates")));
        return made;
    }
    for (const QString &path : templates) {
        // The action captures copies of path, study and callback, so it stays valid after this
        // function's arguments are gone.
        RowMenuEntry entry = RowMenuEntry::item(QFileInfo(path).fileName(), [path, study, write] {
            if (study && write)
                write(path, *study);
        });
        // Without a study the templates are still listed, but disabled.
        entry.enabled = study.has_value();
        made.push_back(std::move(entry));
    }
    return made;
}

} // namespace ReportTemplateEntries
