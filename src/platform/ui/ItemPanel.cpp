/*
 * Runs a dialog with a tree over the file system from which files and folders are picked together.
 * Every successful move, whether by the typed location, the Enclosing Folder button or a
 * double-click, goes through showFolder(), which keeps the model, the tree, the field and the
 * button in step. The folder shown is not stored apart: folder() reads it from the tree's root
 * index. ItemPanelChooser opens the panel without blocking and passes on the chosen paths once it
 * is accepted.
 */
#include "platform/ui/ItemPanel.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

ItemPanel::ItemPanel(const QString &startFolder, QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Import"));
    setWindowModality(Qt::WindowModal);
    resize(720, 480);

    files_ = new QFileSystemModel(this);
    // Hidden entries stay out of the tree, as QDir::Hidden is not among the flags; goTo() can
    // still be given the path of one.
    files_->setFilter(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::AllDirs);

    location_ = new QLineEdit(this);
    location_->setAccessibleName(QStringLiteral("Location"));
    location_->setPlaceholderText(QStringLiteral("Type or paste a folder or file"));
    up_ = new QPushButton(QStringLiteral("Enclosing Folder"), this);
    // Push buttons in a QDialog are auto-default, so without this Return could press this button
    // instead of Open.
    up_->setAutoDefault(false);
    problem_ = new QLabel(this);
    problem_->setTextFormat(Qt::PlainText);
    problem_->hide();

    tree_ = new QTreeView(this);
    // setModel() gives the tree a new selection model, so it must come before the connection to
    // selectionModel() below.
    tree_->setModel(files_);
    tree_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree_->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree_->setSortingEnabled(true);
    tree_->sortByColumn(0, Qt::AscendingOrder);
    tree_->header()->setSectionResizeMode(0, QHeaderView::Stretch);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Open | QDialogButtonBox::Cancel, this);
    QPushButton *open = buttons->button(QDialogButtonBox::Open);
    // Nothing is selected at first. From here on the button follows the selection, so it is also
    // disabled when showFolder() clears it.
    open->setEnabled(false);
    connect(tree_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this, open] { open->setEnabled(!tree_->selectionModel()->selectedRows().isEmpty()); });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Return in the field goes to the location and opens nothing.
    location_->installEventFilter(this);
    connect(up_, &QPushButton::clicked, this, [this] {
        QDir folder(this->folder());
        if (folder.cdUp())
            showFolder(folder.absolutePath());
    });
    // Opening a folder of the tree by a double-click shows it alone.
    connect(tree_, &QTreeView::doubleClicked, this, [this](const QModelIndex &index) {
        if (files_->isDir(index))
            showFolder(files_->filePath(index));
    });

    auto *field = new QHBoxLayout;
    field->addWidget(location_, 1);
    field->addWidget(up_);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(field);
    layout->addWidget(problem_);
    layout->addWidget(tree_);
    layout->addWidget(buttons);

    // A start that is empty, relative, missing or a file falls back to the home folder.
    const QFileInfo start(startFolder);
    showFolder(start.isAbsolute() && start.isDir() ? start.absoluteFilePath() : QDir::homePath());
}

bool ItemPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != location_ || event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent *>(event)->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return QDialog::eventFilter(watched, event);
    // The result is not needed, since goTo() shows its own message. Returning true keeps the key
    // from the field and the dialog, where it would press the default button.
    goTo(location_->text().trimmed());
    return true;
}

QString ItemPanel::folder() const
{
    return files_->filePath(tree_->rootIndex());
}

void ItemPanel::showFolder(const QString &folder)
{
    const QString clean = QDir::cleanPath(folder);
    // The model reads the folder in the background, so the index is valid at once while its rows
    // may arrive later.
    files_->setRootPath(clean);
    tree_->setRootIndex(files_->index(clean));
    // Without this, items picked in the former folder could still be returned by chosenPaths().
    tree_->clearSelection();
    location_->setText(clean);
    up_->setEnabled(!QDir(clean).isRoot());
    problem_->hide();
}

bool ItemPanel::goTo(const QString &path)
{
    // "~/scans" becomes the home path followed by "/scans". "~other/scans" is not expanded and is
    // refused below as not absolute.
    const QString expanded = path.startsWith(QStringLiteral("~/")) || path == QStringLiteral("~")
        ? QDir::homePath() + path.mid(1)
        : path;
    const QFileInfo info(expanded);
    if (!info.isAbsolute() || !info.exists()) {
        problem_->setText(QStringLiteral("There is no folder or file at this location."));
        problem_->show();
        return false;
    }
    if (info.isDir()) {
        showFolder(info.absoluteFilePath());
        return true;
    }
    // Must come before the lines below: showFolder() clears the selection and writes the folder
    // into the field, which would undo them.
    showFolder(info.absolutePath());
    location_->setText(info.absoluteFilePath());
    const QModelIndex file = files_->index(info.absoluteFilePath());
    tree_->selectionModel()->select(file, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    tree_->setCurrentIndex(file);
    tree_->scrollTo(file);
    return true;
}

QStringList ItemPanel::chosenPaths() const
{
    // selectedRows() gives one index for each row, not one for each column, but in no promised
    // order.
    QModelIndexList rows = tree_->selectionModel()->selectedRows();
    // View order: by the visual position of each row in the tree.
    std::sort(rows.begin(), rows.end(), [this](const QModelIndex &a, const QModelIndex &b) {
        // The tops are viewport coordinates, negative for rows scrolled out above, so scrolling
        // does not change the order. Rows without a rectangle, as in a collapsed folder, share top
        // 0 and are told apart by row number.
        return tree_->visualRect(a).top() < tree_->visualRect(b).top()
            || (tree_->visualRect(a).top() == tree_->visualRect(b).top() && a.row() < b.row());
    });
    QStringList paths;
    for (const QModelIndex &row : rows)
        paths.append(files_->filePath(row));
    return paths;
}

void ItemPanelChooser::choose(QWidget *parent, const QString &startFolder,
                              std::function<void(const QStringList &paths)> chosen)
{
    // Window modality blocks the parent's window, so the panel is put on the top-level window, not
    // on the widget inside it.
    auto *panel = new ItemPanel(startFolder, parent ? parent->window() : nullptr);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    // The widget may be destroyed while its window and the panel live on; the guarded pointer then
    // turns null and chosen, which may use the widget, is not called.
    const QPointer<QWidget> owner(parent);
    QObject::connect(panel, &QDialog::accepted, panel, [panel, owner, chosen = std::move(chosen)] {
        const QStringList paths = panel->chosenPaths();
        if (owner && !paths.isEmpty())
            chosen(paths);
    });
    // open() returns at once, unlike exec(). The panel deletes itself when closed, so no pointer
    // to it may be kept.
    panel->open();
}
