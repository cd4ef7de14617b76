/*
 * Checks how the import panel finds its starting folder from a remembered one and how that folder
 * is taken from chosen paths.
 */
#include "launcher/ImportFolder.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(ImportFolder, ThePanelOpensWhereTheLastImportWasChosenWhileThatIsAFolder)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString studies = QDir(root.path()).absoluteFilePath(QStringLiteral("studies"));
    ASSERT_TRUE(QDir().mkpath(studies));
    const QString home = QStringLiteral("/home/reader");
    // A trailing slash is dropped from the result. The relative "studies" falls back to home
    // although a folder of that name exists under the root, and so does a string that is set but
    // null.
    const struct {
        std::optional<QString> last;
        QString start;
    } cases[] = {
        {std::nullopt, home},
        {studies, studies},
        {studies + QStringLiteral("/"), studies},
        {root.filePath(QStringLiteral("gone")), home},
        {QStringLiteral("studies"), home},
        {QString(), home},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ImportFolder::startFolder(c.last, home), c.start) << c.last.value_or(QStringLiteral("<none>")).toStdString();

    // The first path decides, so "/elsewhere" plays no part.
    EXPECT_EQ(ImportFolder::lastFolder({studies + QStringLiteral("/PETCT"), QStringLiteral("/elsewhere/x.zip")}), studies);
    EXPECT_EQ(ImportFolder::lastFolder({QStringLiteral("/media/disc/DICOMDIR")}), QStringLiteral("/media/disc"));
    EXPECT_EQ(ImportFolder::lastFolder({}), QString());
    EXPECT_EQ(ImportFolder::lastFolder({QStringLiteral("relative/x")}), QString());
}
