/*
 * Builds the identity and the visible text of a scan choice; an empty part leaves no stray
 * separator in the label.
 */
#include "browser/ScanChoice.h"

#include <QStringList>

QString ScanChoice::id() const
{
    return study.id + QLatin1Char('|') + acquisition.id;
}

QString ScanChoice::label() const
{
    QStringList parts;
    for (const QString &part : {acquisition.title, acquisition.info.displayText()})
        if (!part.isEmpty())
            parts.push_back(part);
    return parts.join(QStringLiteral(" \u00B7 "));
}
