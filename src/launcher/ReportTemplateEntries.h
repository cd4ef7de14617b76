#pragma once

// The entries of a template menu, shared by the Report popover's "Write
// Report From Template" and the row menu's "Write Report": "No saved
// templates" for an empty list, else one entry per template, titled with its
// file name (extension included), disabled when there is no study.

#include "catalog/StudyRecord.h"
#include "launcher/RowMenu.h"

#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace ReportTemplateEntries {

std::vector<RowMenuEntry> entries(const QStringList &templates, const std::optional<StudyRecord> &study,
                                  const std::function<void(const QString &templatePath, const StudyRecord &study)> &write);

} // namespace ReportTemplateEntries
