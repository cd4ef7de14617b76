#pragma once

// The panel in which the user names a file to save. The workspace asks
// through this interface, so that the panel is a modal dialog in the
// application and a scripted answer in tests.

#include <QString>

#include <optional>

class SaveChooser
{
public:
    virtual ~SaveChooser() = default;

    // Runs modally with the name field set to `name`; the chosen path, or
    // none when the user cancelled.
    virtual std::optional<QString> choose(const QString &name) = 0;
};
