#pragma once

// The panel in which the user picks files and folders to import, several at
// once and both kinds together. The launcher asks through this interface so
// that the panel is a window-modal dialog in the application and a scripted
// answer in tests.

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

class ItemChooser
{
public:
    virtual ~ItemChooser() = default;
    // Shows the panel over the parent's window, opened at the start folder,
    // and returns at once; chosen receives the chosen paths in the panel's
    // order, or is not called when the user cancels. Nothing is delivered
    // once the parent is gone.
    virtual void choose(QWidget *parent, const QString &startFolder,
                        std::function<void(const QStringList &paths)> chosen) = 0;
};
