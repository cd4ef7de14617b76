/*
 * Builds the report text from the selected studies and writes it to a chosen path. The functions
 * share no state: the caller passes the text from summaryText on to save.
 */
#include "launcher/StudySummary.h"

#include "base/ImportError.h"
#include "platform/FileSystem.h"

#include <QStringList>

namespace StudySummary {

QString summaryText(const std::vector<StudyRecord> &studies)
{
    QStringList blocks;
    for (const StudyRecord &study : studies) {
        // An empty field still leaves its labelled line, so each block keeps the same layout.
        const QStringList lines = {
            study.title,
            QStringLiteral("Patient: ") + study.patient,
            QStringLiteral("ID: ") + study.patientID,
            QStringLiteral("Age: ") + study.age,
            QStringLiteral("Scan date: ") + study.date,
            QStringLiteral("Modalities: ") + study.modalityText(),
            QStringLiteral("Indexed files: ") + QString::number(study.files.size()),
            QStringLiteral("Comment: ") + study.comment,
        };
        blocks << lines.join(u'\n');
    }
    return blocks.join(QStringLiteral("\n\n"));
}

QString proposedFileName()
{
    return QStringLiteral("Study report.txt");
}

std::optional<QString> save(const QString &text, const QString &path)
{
    // Only an ImportError becomes a returned message; other exceptions pass on to the caller.
    try {
        FileSystem::writeAtomically(path, text.toUtf8());
    } catch (const ImportError &error) {
        return error.message;
    }
    return std::nullopt;
}

} // namespace StudySummary
