#include "platform/ui/ItemPanel.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPointer>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

ItemPanel::ItemPanel(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Import"));
    setWindowModality(Qt::WindowModal);
    resize(720, 480);

    files_ = new QFileSystemModel(this);
    files_->setFilter(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::AllDirs);
    files_->setRootPath(QDir::rootPath());

    tree_ = new QTreeView(this);
    tree_->setModel(files_);
    tree_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree_->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree_->setSortingEnabled(true);
    tree_->sortByColumn(0, Qt::AscendingOrder);
    tree_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    const QModelIndex home = files_->index(QDir::homePath());
    tree_->setCurrentIndex(home);
    tree_->expand(home);
    tree_->scrollTo(home);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Open | QDialogButtonBox::Cancel, this);
    QPushButton *open = buttons->button(QDialogButtonBox::Open);
    open->setEnabled(false);
    connect(tree_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this, open] { open->setEnabled(!tree_->selectionModel()->selectedRows().isEmpty()); });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(tree_);
    layout->addWidget(buttons);
}

QStringList ItemPanel::chosenPaths() const
{
    QModelIndexList rows = tree_->selectionModel()->selectedRows();
    // View order: by the visual position of each row in the tree.
    std::sort(rows.begin(), rows.end(), [this](const QModelIndex &a, const QModelIndex &b) {
        return tree_->visualRect(a).top() < tree_->visualRect(b).top()
            || (tree_->visualRect(a).top() == tree_->visualRect(b).top() && a.row() < b.row());
    });
    QStringList paths;
    for (const QModelIndex &row : rows)
        paths.append(files_->filePath(row));
    return paths;
}

void ItemPanelChooser::choose(QWidget *parent, std::function<void(const QStringList &paths)> chosen)
{
    auto *panel = new ItemPanel(parent ? parent->window() : nullptr);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    const QPointer<QWidget> owner(parent);
    QObject::connect(panel, &QDialog::accepted, panel, [panel, owner, chosen = std::move(chosen)] {
        const QStringList paths = panel->chosenPaths();
        if (owner && !paths.isEmpty())
            chosen(paths);
    });
    panel->open();
}
