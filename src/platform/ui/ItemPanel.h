#pragma once

// The import panel: a window-modal dialog over a file-system tree in which
// files and folders may be chosen together, several at once (the standard
// file dialog chooses either files or one folder). It opens at a given
// folder; a location typed or pasted into its field (Return goes there, a
// file is shown selected in its folder) and "Enclosing Folder" move it.

#include "platform/ItemChooser.h"

#include <QDialog>

class QFileSystemModel;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeView;

class ItemPanel final : public QDialog
{
    Q_OBJECT

public:
    explicit ItemPanel(const QString &startFolder = {}, QWidget *parent = nullptr);

    // The chosen paths in the order the tree shows them.
    QStringList chosenPaths() const;
    QTreeView *tree() const { return tree_; }
    QLineEdit *location() const { return location_; }
    // The folder the tree shows.
    QString folder() const;
    // Shows the folder, or the file selected in its folder; false (and a
    // message under the field) when the path names neither.
    bool goTo(const QString &path);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showFolder(const QString &folder);

    QFileSystemModel *files_ = nullptr;
    QTreeView *tree_ = nullptr;
    QLineEdit *location_ = nullptr;
    QPushButton *up_ = nullptr;
    QLabel *problem_ = nullptr;
};

class ItemPanelChooser final : public ItemChooser
{
public:
    void choose(QWidget *parent, const QString &startFolder,
                std::function<void(const QStringList &paths)> chosen) override;
};
