#pragma once

// The decisions of a study row's status cell: what it reads out, which menu
// entries it enables, and the name and colour each entry stores.

#include "launcher/StatusColors.h"

#include <QString>

#include <optional>
#include <vector>

struct StudyRecord;

namespace StatusCell {

// What setStatusForStudy is given: a name and sRGB components, or neither.
struct Choice {
    std::optional<QString> name;
    std::optional<std::vector<double>> rgb;
    friend bool operator==(const Choice &, const Choice &) = default;
};

// The status name, or "Unassigned".
QString accessibleValue(const StudyRecord &record);
// "Clear Status" needs a status to clear.
bool canClear(const StudyRecord &record);
// A built-in status with its colour.
Choice builtIn(const QString &name);
// "Clear Status": no name and no colour.
Choice clear();
// A status of the user's own: the name trimmed, the colour as picked.
Choice custom(const QString &typed, StatusRGB color);
bool canSaveCustom(const QString &typed);

} // namespace StatusCell
