/*
 * Builds the dialogs of FolderPanel without showing them and checks their mode, their labels and
 * what they return when confirmed. confirm() plays the user: it selects an item, accepts, and
 * reports the result with the first selected path. The fixture supplies one folder and one file,
 * so both kinds of answer can be tried.
 */
#include "platform/ui/FolderPanel.h"

#include "support/WidgetApplication.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace {

// What a confirmed panel gave back; the path stays null if nothing was selected.
struct Chosen {
    bool accepted = false;
    QString path;
};

// Selects the item in the panel and presses the confirm button.
Chosen confirm(const FolderChooser::Request &request, const QString &folder, const QString &item)
{
    // The dialog has no parent, so the unique_ptr is its only owner.
    const std::unique_ptr<QFileDialog> dialog(FolderPanel::makeDialog(request, nullptr));
    dialog->setDirectory(folder);
    dialog->selectFile(item);
    // The confirm button; QFileDialog hides accept() but keeps it virtual.
    static_cast<QDialog *>(dialog.get())->accept();
    // Read while the dialog still exists; the answer is copied out before the unique_ptr deletes
    // it.
    const QStringList selected = dialog->selectedFiles();
    return {dialog->result() == QDialog::Accepted, selected.isEmpty() ? QString() : selected.front()};
}

class FolderPanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        widgettest::ensureApplication();
        ASSERT_TRUE(home_.isValid());
        ASSERT_TRUE(QDir().mkpath(home_.filePath(QStringLiteral("study"))));
        QFile archive(home_.filePath(QStringLiteral("study.zip")));
        // Opening for writing creates the empty file, and the QFile closes it when it goes out of
        // scope.
        ASSERT_TRUE(archive.open(QIODevice::WriteOnly));
    }

    QTemporaryDir home_;
};

TEST_F(FolderPanelTest, FoldersOnlyUnlessFilesAreAskedFor)
{
    const std::unique_ptr<QFileDialog> folders(FolderPanel::makeDialog({}, nullptr));
    EXPECT_EQ(folders->fileMode(), QFileDialog::Directory);
    // A request without a confirm label must still leave text on the button.
    EXPECT_EQ(folders->labelText(QFileDialog::Accept).isEmpty(), false);

    const std::unique_ptr<QFileDialog> both(
        FolderPanel::makeDialog({true, QStringLiteral("Add Comparison"), std::nullopt}, nullptr));
    EXPECT_EQ(both->fileMode(), QFileDialog::ExistingFile);
    EXPECT_TRUE(both->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(both->labelText(QFileDialog::Accept), QStringLiteral("Add Comparison"));
}

TEST_F(FolderPanelTest, WithFilesTooEitherAFolderOrAFileIsAnAnswer)
{
    const QString folder = home_.path();
    const Chosen archive =
        confirm({true, std::nullopt, std::nullopt}, folder, home_.filePath(QStringLiteral("study.zip")));
    EXPECT_TRUE(archive.accepted);
    EXPECT_EQ(archive.path, home_.filePath(QStringLiteral("study.zip")));

    // The same request as for the archive, now answered with a folder although the dialog's mode
    // is ExistingFile.
    const Chosen study = confirm({true, std::nullopt, std::nullopt}, folder, home_.filePath(QStringLiteral("study")));
    EXPECT_TRUE(study.accepted);
    EXPECT_EQ(study.path, home_.filePath(QStringLiteral("study")));
}

} // namespace
