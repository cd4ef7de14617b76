// The Edit tile's road without a window: which selections it edits and how
// the study reaches the editor with its sex looked up on the pool.

#include "LauncherFixture.h"

#include <QTest>

#include <future>
#include <stdexcept>

namespace {

using namespace launchertest;

class LauncherEditStudy : public LauncherFixture
{
};

SeriesIndex editedSeries(const QString &id)
{
    SeriesIndex series;
    series.id = id;
    series.name = QStringLiteral("CT ") + id;
    series.modality = QStringLiteral("CT");
    series.info = AcquisitionInfo(QStringLiteral("20240503"), 600, QString());
    series.images.insert(id + QStringLiteral(".1"), {QStringLiteral("/f/") + id, 1, 1});
    return series;
}

TEST_F(LauncherEditStudy, TheTileEditsExactlyOneSelectedStudy)
{
    StudyRecord record = study(QStringLiteral("S1"), QStringLiteral("Ann"), QStringLiteral("2020-01-01"));
    SeriesTable table;
    table.insert(QStringLiteral("1.2.3"), editedSeries(QStringLiteral("1.2.3")));
    table.insert(QStringLiteral("1.2.4"), editedSeries(QStringLiteral("1.2.4")));
    record.series = table;
    catalogue({record, study(QStringLiteral("S2"), QStringLiteral("Bob"), QStringLiteral("2021-01-01"))});
    state.toggleExpanded(QStringLiteral("S1"));
    QString acquisitionRow;
    for (const LauncherRow &row : state.rowList())
        if (row.acquisition && !row.series)
            acquisitionRow = row.id();
    ASSERT_FALSE(acquisitionRow.isEmpty());

    const struct {
        const char *what;
        QSet<QString> selection;
        bool enabled;
    } cases[] = {
        {"nothing", {}, false},
        {"one study", {QStringLiteral("S2")}, true},
        {"one acquisition row", {acquisitionRow}, true},
        {"two series rows of one study", {QStringLiteral("S1|series|1.2.3"), QStringLiteral("S1|series|1.2.4")}, true},
        {"two studies", {QStringLiteral("S1"), QStringLiteral("S2")}, false},
    };
    for (const auto &c : cases) {
        state.setSelection(c.selection);
        EXPECT_EQ(state.canEditSelection(), c.enabled) << c.what;
    }

    // Two studies: the tile's action does nothing.
    state.editSelectedStudy();
    EXPECT_FALSE(state.busy());
    EXPECT_FALSE(state.editRecord());
}

TEST_F(LauncherEditStudy, TheEditorOpensWithTheSexLookedUpWhileBusy)
{
    catalogue({study(QStringLiteral("S1"), QStringLiteral("Ann"))});
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    state.sexLookup = [released](const StudyRecord &) {
        released.wait();
        return QStringLiteral("F");
    };
    int changes = 0;
    QObject::connect(&state, &LauncherState::editRecordChanged, [&changes] { ++changes; });
    state.setSelection({QStringLiteral("S1")});
    state.editSelectedStudy();
    EXPECT_TRUE(state.busy());
    EXPECT_FALSE(state.editRecord());
    release.set_value();
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.editRecord().has_value(); }, 10000));
    EXPECT_FALSE(state.busy());
    EXPECT_EQ(state.editRecord()->id, QStringLiteral("S1"));
    EXPECT_EQ(state.editRecord()->sex, QStringLiteral("F"));
    EXPECT_EQ(changes, 1);
    state.setEditRecord(std::nullopt);
    EXPECT_FALSE(state.editRecord());

    // A lookup that fails still opens the editor, with no sex.
    state.sexLookup = [](const StudyRecord &) -> QString { throw std::runtime_error("unreadable"); };
    state.editSelectedStudy();
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.editRecord().has_value(); }, 10000));
    ASSERT_TRUE(state.editRecord()->sex);
    EXPECT_TRUE(state.editRecord()->sex->isEmpty());
    EXPECT_FALSE(state.busy());
}

} // namespace
