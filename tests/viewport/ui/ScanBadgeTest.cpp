// The comparison row capsule: dark with white text, and a menu of the open
// scans that loads the chosen one into its row.

#include "app/ui/ScanBadge.h"

#include "platform/FolderChooser.h"
#include "viewport/ui/WidgetGrab.h"
#include "viewport/ui/WorkspaceScene.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

using namespace viewporttest;

namespace {

// The time is a minute of the day: 600 is 10:00 and 700 is 11:40, which keeps the two scans apart.
// The study identifier matches the one showStudy() gives its study, and the eight voxels fill 2 ×
// 2 × 2.
std::shared_ptr<Volume> ctAt(std::int64_t minute)
{
    Volume::Parameters p;
    p.modality = QStringLiteral("CT");
    p.unit = QStringLiteral("HU");
    p.study = QStringLiteral("1.2.3");
    p.frame = QStringLiteral("1.2.3.4");
    p.size = {2, 2, 2};
    p.voxels.assign(8, 0.0f);
    p.acquisition = AcquisitionInfo(QStringLiteral("20240105"), minute, QString());
    p.metalSliceIndices = std::vector<std::int64_t>{};
    return Volume::create(std::move(p));
}

// One study of two acquisitions, the first titled with an ampersand.
void showStudy(Workspace &workspace)
{
    BrowserStudy study;
    study.id = QStringLiteral("1.2.3");
    study.volumes = {ctAt(600), ctAt(700)};
    // Grouping makes the acquisitions from the volumes, so the title can be set only afterwards.
    // The assertion guards the index below; when it fails it leaves this helper but not the
    // calling test.
    study.group();
    ASSERT_EQ(study.acquisitions.size(), 2u);
    study.acquisitions[0].title = QStringLiteral("A&B");
    workspace.studies().browserStudies.set({study});
}

// Answers every request with no folder, as a cancelled dialog would, and keeps the request for the
// test to read.
class RecordingChooser final : public FolderChooser
{
public:
    std::vector<Request> requests;
    std::optional<QString> choose(const Request &request) override
    {
        requests.push_back(request);
        return std::nullopt;
    }
};

// On the host's grey of 200 this limit means a darkening of more than 55 %, as 200 × 0.45 = 90.
bool isDark(QColor c)
{
    return c.red() < 90 && c.green() < 90 && c.blue() < 90;
}

} // namespace

TEST(ScanBadge, CapsuleIsDarkWithWhiteText)
{
    useDefaultPreferences();
    Workspace workspace;
    QWidget host;
    host.setStyleSheet(QStringLiteral("background: rgb(200, 200, 200);"));
    host.setAutoFillBackground(true);
    // The host owns the badge. The workspace is declared before the host, so it is still alive
    // when the badge goes.
    auto *badge = new ScanBadge(workspace, 0, &host);
    const QSize size = badge->sizeHint();
    ASSERT_GT(size.width(), 20);
    ASSERT_GT(size.height(), 8);
    badge->move(10, 10);
    badge->resize(size);
    const QImage image = grabAt(host, {120, 60});
    const QRect capsule(10, 10, size.width(), size.height());
    // The ground around stays light; inside, the capsule darkens it and the
    // text and chevron are white.
    EXPECT_FALSE(isDark(image.pixelColor(5, 5)));
    // Three pixels in from the left at mid height is inside the rounded end and still before the
    // text.
    EXPECT_TRUE(isDark(image.pixelColor(capsule.left() + 3, capsule.center().y())));
    const int pixels = capsule.width() * capsule.height();
    EXPECT_GT(count(image, capsule, isDark), pixels / 2);
    EXPECT_GT(count(image, capsule, isWhitish), 5);
    // The chevron at the right end is drawn too.
    EXPECT_GT(count(image, QRect(capsule.right() - 12, capsule.top(), 12, capsule.height()), isWhitish), 0);
    EXPECT_EQ(count(image, QRect(capsule.right() + 2, 0, 30, 60), isWhitish), 0);
}

TEST(ScanBadge, MenuListsTheScansThenLoadComparison)
{
    useDefaultPreferences();
    Workspace workspace;
    ScanBadge empty(workspace, 1);
    EXPECT_EQ(empty.text(), QStringLiteral("Prior"));
    ASSERT_EQ(empty.menu()->actions().size(), 1);
    EXPECT_EQ(empty.menu()->actions()[0]->iconText(), QStringLiteral("Load Comparison\u2026"));

    showStudy(workspace);
    // Rebuilt as it opens.
    Q_EMIT empty.menu()->aboutToShow();
    const QList<QAction *> actions = empty.menu()->actions();
    ASSERT_EQ(actions.size(), 3);
    // iconText() drops mnemonic marks when it derives from the item's text. "A&B" therefore comes
    // back whole only if the ampersand was doubled there; a single one would read "AB". The date
    // and time come from 20240105 and minute 600.
    EXPECT_EQ(actions[0]->iconText(), QStringLiteral("A&B \u00B7 2024-01-05 \u00B7 10:00"));
    EXPECT_EQ(actions[1]->iconText(), workspace.rows().scanChoices()[1].label());
    EXPECT_EQ(actions[2]->iconText(), QStringLiteral("Load Comparison\u2026"));
}

TEST(ScanBadge, ChoosingAScanLoadsItIntoTheBadgesRow)
{
    useDefaultPreferences();
    Workspace workspace;
    showStudy(workspace);
    workspace.rows().startComparison({1, 2, false}, {}, {});
    const auto choices = workspace.rows().scanChoices();
    ASSERT_EQ(choices.size(), 2u);
    // The row starts on the first scan, so choosing the second below is a visible change.
    ASSERT_EQ(workspace.rows().rowSources()[1], choices[0].id());

    ScanBadge prior(workspace, 1);
    // The menu is filled on construction too, without aboutToShow, and its items follow the order
    // of scanChoices().
    prior.menu()->actions()[1]->trigger();
    EXPECT_EQ(workspace.rows().rowSources()[1], choices[1].id());

    // The test keeps its own share of the chooser so that it can read the requests after the
    // importer has taken one.
    auto chooser = std::make_shared<RecordingChooser>();
    workspace.studies().importer = StudyImporter({.chooser = chooser});
    prior.menu()->actions().back()->trigger();
    ASSERT_EQ(chooser->requests.size(), 1u);
    EXPECT_EQ(chooser->requests[0].confirmLabel, std::optional<QString>(QStringLiteral("Add Comparison")));
}
