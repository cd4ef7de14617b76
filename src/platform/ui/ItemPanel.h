#pragma once

// The import panel: a window-modal dialog over a file-system tree in which
// files and folders may be chosen together, several at once (the standard
// file dialog chooses either files or one folder).

#include "platform/ItemChooser.h"

#include <QDialog>

class QFileSystemModel;
class QTreeView;

class ItemPanel final : public QDialog
{
    Q_OBJECT

public:
    explicit ItemPanel(QWidget *parent = nullptr);

    // The chosen paths in the order the tree shows them.
    QStringList chosenPaths() const;
    QTreeView *tree() const { return tree_; }

private:
    QFileSystemModel *files_ = nullptr;
    QTreeView *tree_ = nullptr;
};

class ItemPanelChooser final : public ItemChooser
{
public:
    void choose(QWidget *parent, std::function<void(const QStringList &paths)> chosen) override;
};
