#pragma once

// The panel in which the user picks a study folder to open. The workspace
// asks through this interface, so that the panel is a modal dialog in the
// application and a scripted answer in tests.

#include <QString>

#include <optional>

class FolderChooser
{
public:
    struct Request {
        // Files may be chosen as well as folders (a ZIP archive, a DICOMDIR).
        bool filesToo = false;
        // The text of the confirm button; the platform's own when none.
        std::optional<QString> confirmLabel;
        // The folder the panel opens in; the panel's own choice when none.
        std::optional<QString> startFolder;
    };

    virtual ~FolderChooser() = default;

    // Runs modally and answers the one chosen path, or none when the user
    // cancelled.
    virtual std::optional<QString> choose(const Request &request) = 0;
};
