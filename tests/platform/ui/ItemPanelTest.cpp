// The import panel (offscreen): where it opens, a location typed into its
// field, the enclosing folder, and what it hands back.

#include "platform/ui/ItemPanel.h"

#include "support/WidgetApplication.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

namespace itempanel_test {

// Every test gets a fresh folder with PETCT/CT and an empty PETCT/study.zip in it, so there is a
// folder to step into, one to step out to and a file to choose.
class ItemPanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        widgettest::ensureApplication();
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(QDir().mkpath(root.filePath(QStringLiteral("PETCT/CT"))));
        QFile file(root.filePath(QStringLiteral("PETCT/study.zip")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    // Types the text into the location field and presses Return there.
    static void typeLocation(ItemPanel &panel, const QString &text)
    {
        // The panel keeps the shown folder's path in this field, so without clearing it the typed
        // text would be mixed with that path.
        panel.location()->clear();
        QTest::keyClicks(panel.location(), text);
        QTest::keyClick(panel.location(), Qt::Key_Return);
    }

    QTemporaryDir root;
};

TEST_F(ItemPanelTest, ItOpensAtTheStartFolderElseAtHome)
{
    const QString petct = QDir(root.path()).absoluteFilePath(QStringLiteral("PETCT"));
    ItemPanel panel(petct);
    EXPECT_EQ(panel.folder(), petct);
    EXPECT_EQ(panel.location()->text(), petct);
    // A start folder that does not exist is treated like none at all.
    ItemPanel gone(root.filePath(QStringLiteral("gone")));
    EXPECT_EQ(gone.folder(), QDir::homePath());
    ItemPanel none;
    EXPECT_EQ(none.folder(), QDir::homePath());
}

TEST_F(ItemPanelTest, ATypedLocationIsShownAndAFileInItChosen)
{
    ItemPanel panel(root.path());
    panel.show();
    // The checks with isVisible() below need a panel that is really on screen, since a child of a
    // hidden window never counts as visible.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    const QString petct = QDir(root.path()).absoluteFilePath(QStringLiteral("PETCT"));
    const QString archive = QDir(petct).absoluteFilePath(QStringLiteral("study.zip"));

    typeLocation(panel, archive);
    EXPECT_EQ(panel.folder(), petct) << "a file is shown in its folder";
    widgettest::keepArtifact(widgettest::grab(panel), QStringLiteral("import-panel.png"));
    EXPECT_EQ(panel.chosenPaths(), QStringList{archive}) << "and chosen";
    EXPECT_TRUE(panel.isVisible()) << "Return in the field opens nothing";
    EXPECT_EQ(panel.result(), 0);

    typeLocation(panel, root.filePath(QStringLiteral("no such folder")));
    EXPECT_EQ(panel.folder(), petct) << "a location that is not there moves nothing";
    bool said = false;
    // The message is looked for among all labels by its text, and it must be visible: a hidden
    // label that holds the text does not count.
    for (const QLabel *label : panel.findChildren<QLabel *>())
        said = said || (label->isVisible() && label->text() == QStringLiteral("There is no folder or file at this location."));
    EXPECT_TRUE(said);

    typeLocation(panel, petct + QStringLiteral("/CT"));
    EXPECT_EQ(panel.folder(), petct + QStringLiteral("/CT"));
    // A typed folder is entered, not chosen, and the archive chosen earlier is no longer handed
    // back.
    EXPECT_TRUE(panel.chosenPaths().isEmpty());
    QPushButton *up = nullptr;
    // The button is found by its caption; if that changes, the assertion below stops the test
    // before a null button is clicked.
    for (QPushButton *button : panel.findChildren<QPushButton *>())
        if (button->text() == QStringLiteral("Enclosing Folder"))
            up = button;
    ASSERT_NE(up, nullptr);
    QTest::mouseClick(up, Qt::LeftButton);
    EXPECT_EQ(panel.folder(), petct);
    // The field follows the folder also when a button, not typing, changed it.
    EXPECT_EQ(panel.location()->text(), petct);
}

} // namespace itempanel_test
