// The worklist's context menu without a window: which menu a set of rows
// gets, its entries in order, the status and album entries, and what the
// entries do.

#include "LauncherFixture.h"

#include "launcher/RowMenu.h"
#include "support/EventLoop.h"

#include <QTimer>

using namespace launchertest;

namespace {

// Builds a PT series with one image. The minute goes into its AcquisitionInfo, and SetUp relies on
// it: series given 600 and 900 on the same date fall into two acquisitions.
SeriesIndex rowMenuSeries(const QString &id, const QString &name, int minute)
{
    SeriesIndex series;
    series.id = id;
    series.name = name;
    series.modality = QStringLiteral("PT");
    series.info = AcquisitionInfo(QStringLiteral("20240503"), minute, QString());
    series.images.insert(id + QStringLiteral(".1"), {QStringLiteral("/f/") + id, 1, 1});
    return series;
}

// The handlers with every operation present, each recording what it was given.
struct Recorder {
    // One line per operation run, in call order, such as "delete S1,S2,S3". Tests compare the
    // whole list, so an extra call fails them just as a missing one does.
    QStringList calls;
    // The lambdas capture this, so the Recorder has to outlive the returned handlers and every
    // menu entry built from them. As a fixture member it lives as long as the test body.
    RowMenuHandlers handlers()
    {
        RowMenuHandlers h;
        // Joins the ids in the order received, which lets a test see the order in which the menu
        // handed the studies over. The handlers capture it by value because this local is gone
        // once handlers() returns.
        const auto studyIDs = [](const std::vector<StudyRecord> &studies) {
            QStringList ids;
            for (const StudyRecord &study : studies)
                ids.append(study.id);
            return ids.join(QLatin1Char(','));
        };
        // Writes the row ids and then the series id, with "-" standing for no series. A study row
        // gives "launch S2 -", while a series row ends in its series' id, such as "1.2".
        h.launch = [this](const std::vector<LauncherRow> &rows, const std::optional<QString> &series) {
            calls.append(QStringLiteral("launch ") + ids(rows).join(QLatin1Char(',')) + QLatin1Char(' ')
                         + series.value_or(QStringLiteral("-")));
        };
        h.compareWith = [this](const StudyRecord &s) { calls.append(QStringLiteral("compareWith ") + s.id); };
        h.editStudyInfo = [this](const StudyRecord &s) { calls.append(QStringLiteral("edit ") + s.id); };
        // The status and album handlers note just that they ran. Their effects are tested through
        // RowMenu::stateHandlers against the database instead.
        h.setStatus = [this](const std::optional<QString> &, const std::optional<std::vector<double>> &,
                             const QSet<QString> &) { calls.append(QStringLiteral("status")); };
        h.addToAlbum = [this](const QSet<QString> &, const QUuid &) { calls.append(QStringLiteral("add")); };
        h.removeFromAlbum = [this](const QSet<QString> &, const QUuid &) { calls.append(QStringLiteral("remove")); };
        h.merge = [this, studyIDs](const std::vector<StudyRecord> &s) { calls.append(QStringLiteral("merge ") + studyIDs(s)); };
        h.deleteStudies = [this, studyIDs](const std::vector<StudyRecord> &s) {
            calls.append(QStringLiteral("delete ") + studyIDs(s));
        };
        h.exportStudies = [this, studyIDs](const std::vector<StudyRecord> &s) {
            calls.append(QStringLiteral("export ") + studyIDs(s));
        };
        h.anonymizeAndExport = [this, studyIDs](const std::vector<StudyRecord> &s) {
            calls.append(QStringLiteral("anonymize ") + studyIDs(s));
        };
        h.reveal = [this](const StudyRecord &s) { calls.append(QStringLiteral("reveal ") + s.id); };
        // Supplies one template so that the Write Report submenu has a child. Its action does
        // nothing and leaves no line in calls.
        h.reportTemplates = [](const StudyRecord &) {
            return std::vector<RowMenuEntry>{RowMenuEntry::item(QStringLiteral("Bone scan"), [] {})};
        };
        h.attachReport = [this](const StudyRecord &s) { calls.append(QStringLiteral("attach ") + s.id); };
        return h;
    }
};

// Runs the menu against a worklist of three studies whose dates put them in the order S1, S2, S3.
// The row ids of S1's acquisitions and series are read from the listing, so no test has to know
// how such an id is spelled.
class RowMenus : public LauncherFixture
{
protected:
    void SetUp() override
    {
        // The base fixture has to be set up before its state and catalogue are used below.
        LauncherFixture::SetUp();
        // S1 with two acquisitions (two series each in its own), S2, S3.
        StudyRecord s1 = study(QStringLiteral("S1"), QStringLiteral("Ann"), QStringLiteral("2024-05-03"));
        SeriesTable table;
        table.insert(QStringLiteral("1.1"), rowMenuSeries(QStringLiteral("1.1"), QStringLiteral("Early"), 600));
        table.insert(QStringLiteral("1.2"), rowMenuSeries(QStringLiteral("1.2"), QStringLiteral("Late"), 900));
        s1.series = table;
        catalogue({s1, study(QStringLiteral("S2"), QStringLiteral("Bob"), QStringLiteral("2024-04-01")),
                   study(QStringLiteral("S3"), QStringLiteral("Cy"), QStringLiteral("2024-03-01"))});
        // Acquisition and series rows are listed under an expanded study. Without this step the
        // loop below would find none and both id lists would stay empty.
        state.listing().toggleExpanded(QStringLiteral("S1"));
        for (const LauncherRow &row : state.listing().rowList()) {
            // An acquisition's own row names no series, and a row that does name one is taken as a
            // series row. Both lists keep the listing's order, so index 0 is Early (1.1) and index
            // 1 is Late (1.2).
            if (row.acquisition && !row.series)
                acquisitions.append(row.id());
            if (row.series)
                series.append(row.id());
        }
    }

    // Builds the menu with the recording handlers, so running an entry adds to recorder.calls and
    // leaves the database alone.
    std::vector<RowMenuEntry> menu(const QSet<QString> &ids) { return RowMenu::entries(state, ids, recorder.handlers()); }

    QStringList acquisitions;
    QStringList series;
    Recorder recorder;
};

// The outline of a one-study menu. "[" and "]" enclose the children of the submenu named just
// before them, and "-" is a divider. "No Albums" is the placeholder child when no album exists,
// and "Bone scan" comes from the recorder's template.
const QStringList oneStudyOrder{
    QStringLiteral("Launch Study"),
    QStringLiteral("Compare With…"),
    QStringLiteral("Edit Study Info"),
    QStringLiteral("Add Study to Album"),
    QStringLiteral("["),
    QStringLiteral("No Albums"),
    QStringLiteral("]"),
    QStringLiteral("-"),
    QStringLiteral("Write Report"),
    QStringLiteral("["),
    QStringLiteral("Bone scan"),
    QStringLiteral("]"),
    QStringLiteral("Attach Report…"),
    QStringLiteral("-"),
    QStringLiteral("Export Study (DICOM)…"),
    QStringLiteral("Anonymize & Export…"),
    QStringLiteral("Reveal in File Manager"),
    QStringLiteral("-"),
    QStringLiteral("Delete Study"),
};

TEST_F(RowMenus, TheRowsChooseTheMenu)
{
    // The cases below index into both lists, so a wrong size has to end the test before they are
    // built.
    ASSERT_EQ(acquisitions.size(), 2);
    ASSERT_EQ(series.size(), 2);
    // The first five entries of a two-study menu. What follows them is checked in
    // TheSelectionMenuCountsItsStudies.
    QStringList twoStudies{QStringLiteral("2 Studies Selected"), QStringLiteral("-"),
                           QStringLiteral("Compare Selected Studies (Prior / Current)"), QStringLiteral("-"),
                           QStringLiteral("Set Status for 2 Studies")};
    // A study row mixed with a single series or acquisition row gets no menu, nor do two series
    // rows. Once two studies are selected, an added series row is ignored and the study menu
    // appears. An id that matches no row counts as nothing selected.
    const struct {
        const char *what;
        QSet<QString> ids;
        QStringList outline; // the whole menu, or its beginning for the selection menus
    } cases[] = {
        {"one study row", {QStringLiteral("S2")}, oneStudyOrder},
        {"a study row with one of its series rows", {QStringLiteral("S1"), series[0]}, {}},
        {"one acquisition row", {acquisitions[0]}, {QStringLiteral("Open")}},
        {"one series row", {series[1]}, {QStringLiteral("Open")}},
        {"two acquisition rows", {acquisitions[0], acquisitions[1]}, {QStringLiteral("Compare")}},
        {"two series rows", {series[0], series[1]}, {}},
        {"an acquisition row with a study row", {acquisitions[0], QStringLiteral("S2")}, {}},
        {"two studies", {QStringLiteral("S2"), QStringLiteral("S3")}, twoStudies},
        {"two studies and a series row", {QStringLiteral("S2"), QStringLiteral("S3"), series[0]}, twoStudies},
        {"a stale id only", {QStringLiteral("gone")}, {}},
        {"nothing", {}, {}},
    };
    for (const auto &c : cases) {
        const QStringList outline = RowMenu::outline(menu(c.ids));
        // Compares just as many entries as the case lists: {"Open"} checks the first entry, and
        // the twoStudies cases check the first five.
        EXPECT_EQ(outline.mid(0, c.outline.size()), c.outline) << c.what;
        // With an empty expectation the comparison above is empty against empty and passes for any
        // menu, so the absence of a menu needs its own check.
        if (c.outline.isEmpty()) {
            EXPECT_TRUE(outline.isEmpty()) << c.what;
        }
    }
}

TEST_F(RowMenus, TheSelectionMenuCountsItsStudies)
{
    const QStringList two = RowMenu::outline(menu({QStringLiteral("S2"), QStringLiteral("S3")}));
    // Index 12 is the end of the status submenu. Title, divider, compare, divider and status title
    // take 0 to 4, "[" is 5, the four built-in statuses are 6 to 9, the divider is 10, "Clear
    // Status" is 11 and "]" is 12. A further palette name would shift this offset.
    EXPECT_EQ(two.mid(12), (QStringList{QStringLiteral("]"), QStringLiteral("Add 2 Studies to Album"),
                                       QStringLiteral("["), QStringLiteral("No Albums"), QStringLiteral("]"),
                                       QStringLiteral("Merge Selected Studies"), QStringLiteral("-"),
                                       QStringLiteral("Export 2 Studies (DICOM)…"),
                                       QStringLiteral("Anonymize & Export 2 Studies…"), QStringLiteral("-"),
                                       QStringLiteral("Delete 2 Studies…")}));

    // Kept in a named vector because the pointers that find returns are used in several later
    // statements.
    const std::vector<RowMenuEntry> three = menu({QStringLiteral("S1"), QStringLiteral("S2"), QStringLiteral("S3")});
    const QStringList outline = RowMenu::outline(three);
    EXPECT_EQ(outline.front(), QStringLiteral("3 Studies Selected"));
    EXPECT_EQ(three.front().kind, RowMenuEntry::Kind::text);
    EXPECT_FALSE(outline.contains(QStringLiteral("Compare Selected Studies (Prior / Current)")));
    // With three studies the compare entry goes together with the divider after it, so the status
    // submenu moves from index 4 to index 2.
    EXPECT_EQ(outline[2], QStringLiteral("Set Status for 3 Studies")) << "no compare entry, no divider of its own";
    const RowMenuEntry *remove = RowMenu::find(three, QStringLiteral("Delete 3 Studies…"));
    ASSERT_TRUE(remove);
    EXPECT_TRUE(remove->destructive);
    EXPECT_EQ(remove->symbol, QStringLiteral("trash"));
    EXPECT_EQ(outline.back(), QStringLiteral("Delete 3 Studies…"));

    // The studies in table order (newest first here), whatever the set's order.
    remove->action();
    RowMenu::find(three, QStringLiteral("Merge Selected Studies"))->action();
    EXPECT_EQ(recorder.calls, (QStringList{QStringLiteral("delete S1,S2,S3"), QStringLiteral("merge S1,S2,S3")}));
}

TEST_F(RowMenus, EntriesRunTheirOperationWithWhatTheyActOn)
{
    // Pairs a selection and an entry title with the exact line the recorder should hold. The sets
    // name S3 before S2, yet the expected text reads "S2,S3", since the studies are handed over in
    // table order. The same holds for the two acquisition rows.
    const struct {
        QSet<QString> ids;
        QString title;
        QString call;
    } cases[] = {
        {{QStringLiteral("S2")}, QStringLiteral("Launch Study"), QStringLiteral("launch S2 -")},
        {{QStringLiteral("S2")}, QStringLiteral("Compare With…"), QStringLiteral("compareWith S2")},
        {{QStringLiteral("S2")}, QStringLiteral("Edit Study Info"), QStringLiteral("edit S2")},
        {{QStringLiteral("S2")}, QStringLiteral("Attach Report…"), QStringLiteral("attach S2")},
        {{QStringLiteral("S2")}, QStringLiteral("Export Study (DICOM)…"), QStringLiteral("export S2")},
        {{QStringLiteral("S2")}, QStringLiteral("Anonymize & Export…"), QStringLiteral("anonymize S2")},
        {{QStringLiteral("S2")}, QStringLiteral("Reveal in File Manager"), QStringLiteral("reveal S2")},
        {{QStringLiteral("S2")}, QStringLiteral("Delete Study"), QStringLiteral("delete S2")},
        {{QStringLiteral("S3"), QStringLiteral("S2")}, QStringLiteral("Compare Selected Studies (Prior / Current)"),
         QStringLiteral("launch S2,S3 -")},
        {{QStringLiteral("S3"), QStringLiteral("S2")}, QStringLiteral("Export 2 Studies (DICOM)…"),
         QStringLiteral("export S2,S3")},
        {{QStringLiteral("S3"), QStringLiteral("S2")}, QStringLiteral("Anonymize & Export 2 Studies…"),
         QStringLiteral("anonymize S2,S3")},
        {{series[1]}, QStringLiteral("Open"), QStringLiteral("launch ") + series[1] + QStringLiteral(" 1.2")},
        {{acquisitions[1]}, QStringLiteral("Open"), QStringLiteral("launch ") + acquisitions[1] + QStringLiteral(" -")},
        {{acquisitions[1], acquisitions[0]}, QStringLiteral("Compare"),
         QStringLiteral("launch ") + acquisitions[0] + QLatin1Char(',') + acquisitions[1] + QStringLiteral(" -")},
    };
    for (const auto &c : cases) {
        // Starts each case with an empty list, so the comparison below shows that one entry runs
        // exactly one operation.
        recorder.calls.clear();
        const std::vector<RowMenuEntry> entries = menu(c.ids);
        const RowMenuEntry *entry = RowMenu::find(entries, c.title);
        // Stops before a null entry is dereferenced. The enabled check after it likewise keeps the
        // action of a disabled entry from being called.
        ASSERT_TRUE(entry) << c.title.toStdString();
        ASSERT_TRUE(entry->enabled) << c.title.toStdString();
        entry->action();
        EXPECT_EQ(recorder.calls, QStringList{c.call}) << c.title.toStdString();
    }
}

TEST_F(RowMenus, AnOperationNotInTheProgramLeavesItsEntryDisabled)
{
    // Default handlers hold no operation at all, so this menu shows what remains when nothing can
    // be run.
    const std::vector<RowMenuEntry> entries = RowMenu::entries(state, {QStringLiteral("S2")}, RowMenuHandlers{});
    // The submenu keeps its brackets and loses just "Bone scan", so 19 outline entries become 18.
    // The other entries stay in place and are disabled, not dropped.
    EXPECT_EQ(RowMenu::outline(entries).size(), oneStudyOrder.size() - 1) << "an empty Write Report submenu";
    // Looks at plain items of the top level. Write Report is a submenu and is therefore checked
    // separately below.
    for (const RowMenuEntry &entry : entries)
        if (entry.kind == RowMenuEntry::Kind::item) {
            EXPECT_FALSE(entry.enabled) << entry.title.toStdString();
        }
    const RowMenuEntry *report = RowMenu::find(entries, QStringLiteral("Write Report"));
    ASSERT_TRUE(report);
    EXPECT_FALSE(report->enabled);
}

TEST_F(RowMenus, CompareWithNeedsASecondStudyInTheWorklist)
{
    // The menu is a temporary that lives to the end of this full expression, so the pointer from
    // find is read while its entry still exists.
    EXPECT_TRUE(RowMenu::find(menu({QStringLiteral("S2")}), QStringLiteral("Compare With…"))->enabled);
    // Leaves a worklist of one study, which has no other study to be compared with.
    catalogue({study(QStringLiteral("only"), QStringLiteral("Dee"))});
    EXPECT_FALSE(RowMenu::find(menu({QStringLiteral("only")}), QStringLiteral("Compare With…"))->enabled);
}

TEST_F(RowMenus, StatusEntriesListBuiltInsThenOtherPaletteNamesThenClear)
{
    // Four statuses go to the same study in turn, and each replaces the one before, yet all four
    // names are offered afterwards. The palette therefore remembers names that no study carries
    // any more.
    database.setStatus(QStringLiteral("read"), std::vector<double>{0.1, 0.2, 0.3}, {QStringLiteral("S3")});
    database.setStatus(QStringLiteral("Read"), std::vector<double>{0, 0.5, 1}, {QStringLiteral("S3")});
    database.setStatus(QStringLiteral("Draft"), std::vector<double>{1, 0, 0}, {QStringLiteral("S3")});
    database.setStatus(QStringLiteral("Ärztlich"), std::vector<double>{0, 1, 0}, {QStringLiteral("S3")});

    const std::vector<RowMenuEntry> entries = RowMenu::statusEntries(state, {QStringLiteral("S2")}, RowMenuHandlers{});
    // "Read" matches a built-in and is not listed twice, while "read" differs in case and gets its
    // own entry. The other names come out as D, r, Ä, the order of their character codes, not the
    // order in which they were set.
    EXPECT_EQ(RowMenu::outline(entries),
              (QStringList{QStringLiteral("Read"), QStringLiteral("Reviewed"), QStringLiteral("Pending"),
                           QStringLiteral("Signed"), QStringLiteral("Draft"), QStringLiteral("read"),
                           QStringLiteral("Ärztlich"), QStringLiteral("-"), QStringLiteral("Clear Status")}));
    // "Read" was also stored with the colour 0, 0.5, 1, but the built-in entry keeps the built-in
    // colour.
    ASSERT_TRUE(entries[0].color);
    EXPECT_EQ(*entries[0].color, StatusColors::builtIn().front().color);

    // Chosen through the state's handlers: the status and colour land on the studies.
    const RowMenuHandlers handlers = RowMenu::stateHandlers(state);
    const std::vector<RowMenuEntry> live =
        RowMenu::statusEntries(state, {QStringLiteral("S2"), QStringLiteral("S1")}, handlers);
    // The entry carries the palette's colour as well as the name, so both studies receive 0.1,
    // 0.2, 0.3 along with "read".
    RowMenu::find(live, QStringLiteral("read"))->action();
    for (const StudyRecord &record : database.worklist())
        if (record.id != QStringLiteral("S3")) {
            EXPECT_EQ(record.statusName, QStringLiteral("read")) << record.id.toStdString();
            EXPECT_EQ(record.statusRGB, (std::vector<double>{0.1, 0.2, 0.3}));
        }
    // The entries in live were built before the status changed and can still be run one after
    // another. Each acts on the same two studies.
    RowMenu::find(live, QStringLiteral("Signed"))->action();
    EXPECT_EQ(database.worklist()[1].statusName, QStringLiteral("Signed"));
    RowMenu::find(live, QStringLiteral("Clear Status"))->action();
    EXPECT_FALSE(database.worklist()[1].statusName);
}

TEST_F(RowMenus, AlbumEntriesFollowTheAlbumsAndTheActiveTab)
{
    StudyAlbum lungs;
    lungs.name = QStringLiteral("Lungs & Heart");
    StudyAlbum bones;
    bones.name = QStringLiteral("Bones");
    // The list receives copies of the albums, so the ids read from lungs and bones further down
    // must already have been set when the objects were created.
    database.saveAlbums({lungs, bones});
    const RowMenuHandlers handlers = RowMenu::stateHandlers(state);

    std::vector<RowMenuEntry> entries = RowMenu::albumEntries(state, {QStringLiteral("S2")}, handlers);
    EXPECT_EQ(RowMenu::outline(entries),
              (QStringList{QStringLiteral("Add Study to Album"), QStringLiteral("["), QStringLiteral("Lungs & Heart"),
                           QStringLiteral("Bones"), QStringLiteral("]")}))
        << "no remove entry while All Studies shows";
    // Finds an entry nested inside the submenu. The ampersand appears in the title as it was
    // typed, so the look-up uses the plain album name.
    RowMenu::find(entries, QStringLiteral("Lungs & Heart"))->action();
    EXPECT_TRUE(database.albums().front().includedStudyIDs.value_or(QSet<QString>()).contains(QStringLiteral("S2")));

    // The remove entry depends on the active tab: selecting an album makes it appear as the last
    // album entry.
    state.albums().selectAlbum(lungs.id);
    // S3 was never added to this album. It is still part of the selection, and removing both takes
    // S2 out.
    entries = RowMenu::albumEntries(state, {QStringLiteral("S2"), QStringLiteral("S3")}, handlers);
    EXPECT_EQ(RowMenu::outline(entries).front(), QStringLiteral("Add 2 Studies to Album"));
    EXPECT_EQ(RowMenu::outline(entries).back(), QStringLiteral("Remove from This Album"));
    RowMenu::find(entries, QStringLiteral("Remove from This Album"))->action();
    EXPECT_FALSE(database.albums().front().includedStudyIDs.value_or(QSet<QString>()).contains(QStringLiteral("S2")));

    // An album removed after the menu opened: its sentence in the status line.
    entries = RowMenu::albumEntries(state, {QStringLiteral("S2")}, handlers);
    database.deleteAlbum(bones.id);
    RowMenu::find(entries, QStringLiteral("Bones"))->action();
    EXPECT_EQ(state.status().message(), QStringLiteral("This album was removed."));
}

TEST_F(RowMenus, AStudyDeletedAfterTheMenuOpenedIsNotLaunched)
{
    QStringList requested;
    // Replaces the loader with one that notes the requested study and never calls its completion.
    // A launch that did start would leave an id here.
    state.launching().studyLoader = [&requested](const StudyRecord &record, QObject *,
                                                 std::function<void(StudyImport)>) { requested.append(record.id); };
    // The entries are built while S3 still exists and use the state's real handlers, so the check
    // for a vanished study has to happen when the action runs.
    const std::vector<RowMenuEntry> entries =
        RowMenu::entries(state, {QStringLiteral("S2"), QStringLiteral("S3")}, RowMenu::stateHandlers(state));
    database.remove({QStringLiteral("S3")});
    // Runs the event loop until the worklist shows two studies. Acting earlier could test the
    // launch against the old list.
    ASSERT_TRUE(testloop::spinUntil([this] { return database.worklist().size() == 2; }));
    RowMenu::find(entries, QStringLiteral("Compare Selected Studies (Prior / Current)"))->action();
    // S2 still exists but is not requested either: a comparison that lacks one study is dropped as
    // a whole, and the status line is not left busy.
    EXPECT_TRUE(requested.isEmpty());
    EXPECT_FALSE(state.status().busy());
}

} // namespace
