#include "workspace/ComparisonRows.h"

#include "workspace/Workspace.h"

ComparisonRows::ComparisonRows(Workspace &workspace, PublishedOwner &publisher)
    : workspace_(workspace), publisher_(publisher)
{
}

ComparisonRows::~ComparisonRows() = default;

QString ComparisonRows::ScanChoice::id() const
{
    return study.id + QLatin1Char('|') + acquisition.id;
}

QString ComparisonRows::ScanChoice::label() const
{
    QStringList parts;
    for (const QString &part : {acquisition.title, acquisition.info.displayText()})
        if (!part.isEmpty())
            parts.push_back(part);
    return parts.join(QStringLiteral(" \u00B7 "));
}
