#include "workspace/rows/GridRows.h"

#include "workspace/Workspace.h"

GridRows::GridRows(Workspace &workspace, PublishedOwner &publisher)
    : workspace_(workspace), publisher_(publisher)
{
}

GridRows::~GridRows() = default;

QString GridRows::ScanChoice::id() const
{
    return study.id + QLatin1Char('|') + acquisition.id;
}

QString GridRows::ScanChoice::label() const
{
    QStringList parts;
    for (const QString &part : {acquisition.title, acquisition.info.displayText()})
        if (!part.isEmpty())
            parts.push_back(part);
    return parts.join(QStringLiteral(" \u00B7 "));
}
