/*
 * Covers two settings pages that share one form and one store: import and export, and
 * quantification. Both turn switches into edits of a set of names, but in opposite senses: an
 * anonymization switch is on while its field is in the stripped set, and a callout switch is on
 * while its statistic is absent from the hidden set. The tests flip switches through the bindings
 * and check the exact set left in the record.
 */
#include "settings/ImportExportPage.h"
#include "settings/QuantificationPage.h"

#include "settings/SettingsFixture.h"
#include "support/TestApplication.h"

#include <gtest/gtest.h>

using namespace settingstest;

namespace {

class ImportExportAndQuantificationPageTest : public ::testing::Test
{
protected:
    void SetUp() override { dicomtest::ensureCoreApplication(); }
    StationConfiguration record() const { return store.preferences.configuration(); }

    Store store;
    PreferencesForm form{store.preferences, store.defaults};
    ImportExportPage io{form};
    QuantificationPage quant{form};
};

} // namespace

TEST_F(ImportExportAndQuantificationPageTest, TheAnonymizationRowsInNameOrderWithUpperCaseTags)
{
    const std::vector<std::pair<QString, QString>> expected{
        {"Accession Number", "(0008,0050)"},   {"Birth Date", "(0010,0030)"},   {"Institution Name", "(0008,0080)"},
        {"Patient Age", "(0010,1010)"},        {"Patient ID", "(0010,0020)"},   {"Patient Name", "(0010,0010)"},
        {"Patient Sex", "(0010,0040)"},        {"Referring Physician", "(0008,0090)"},
        {"Series Description", "(0008,103E)"}, {"Study Description", "(0008,1030)"},
    };
    std::vector<std::pair<QString, QString>> rows;
    // Only name and tag are copied out, so the rows can be compared as plain pairs, order
    // included.
    for (const auto &row : ImportExportPage::anonymizationRows())
        rows.emplace_back(row.name, row.tag);
    EXPECT_EQ(rows, expected);
    // The upper 16 bits form the group and the lower 16 the element, so 0xABCDEF01 splits into
    // ABCD and EF01. A tag made of hex letters shows the upper case that most of the rows above
    // cannot.
    EXPECT_EQ(ImportExportPage::tagText(0xABCDEF01u), QStringLiteral("(ABCD,EF01)"));
}

TEST_F(ImportExportAndQuantificationPageTest, SixFieldsAreClearedByDefaultAndAllCanBeKept)
{
    // Collected in row order, so the list also confirms which four rows start off: Patient Age,
    // Patient Sex, Series Description and Study Description.
    QStringList on;
    for (const auto &row : ImportExportPage::anonymizationRows())
        if (io.stripped(row.name).read())
            on.append(row.name);
    EXPECT_EQ(on, QStringList({"Accession Number", "Birth Date", "Institution Name", "Patient ID", "Patient Name",
                               "Referring Physician"}));
    // Also writes false to rows that are already off, which must not add anything to the set.
    for (const auto &row : ImportExportPage::anonymizationRows())
        io.stripped(row.name).write(false);
    EXPECT_TRUE(record().stripped.empty());
    io.stripped(QStringLiteral("Series Description")).write(true);
    EXPECT_EQ(record().stripped, std::set<QString>{QStringLiteral("Series Description")});
}

TEST_F(ImportExportAndQuantificationPageTest, TheExportFolderIsTheLastUsedOneUntilChosen)
{
    // Nothing has been chosen yet, so a fixed text stands in place of a path; after the choice the
    // path itself is shown.
    EXPECT_EQ(io.exportFolderText(), QStringLiteral("Last used folder"));
    io.chooseExportFolder(QStringLiteral("/srv/exports"));
    EXPECT_EQ(record().exportPath, QStringLiteral("/srv/exports"));
    EXPECT_EQ(io.exportFolderText(), QStringLiteral("/srv/exports"));
    EXPECT_EQ(ImportExportPage::importModes(),
              (std::vector<QString>{"Link Files in Place", "Copy DICOMs into Local Database"}));
    EXPECT_EQ(ImportExportPage::formats(), (std::vector<QString>{"DICOM", "PNG", "JPEG", "MP4 Cine"}));
}

TEST_F(ImportExportAndQuantificationPageTest, ThirteenCalloutSwitchesEachHidingOnlyItsOwnStatistic)
{
    QStringList titles;
    int on = 0;
    // Counts the switches that are on over all groups. With nothing hidden by default, the total
    // of 13 is also the number of statistics.
    for (const MetricGroup &group : StationConfiguration::metricGroups()) {
        titles.append(QuantificationPage::sectionTitle(group));
        for (const QString &metric : group.metrics)
            on += quant.shown(group, metric).read() ? 1 : 0;
    }
    EXPECT_EQ(titles, QStringList({"PET/SPECT callouts", "CT callouts", "MR callouts"}));
    EXPECT_EQ(on, 13);

    // The indexes follow the order of the titles checked above: 0 is PET/SPECT and 1 is CT.
    const MetricGroup &ct = StationConfiguration::metricGroups()[1];
    const MetricGroup &pet = StationConfiguration::metricGroups()[0];
    quant.shown(ct, QStringLiteral("SD")).write(false);
    // The stored key carries the group before the statistic, so hiding SD for CT cannot hide a
    // statistic of the same name in another group.
    EXPECT_EQ(record().hiddenMetrics, std::set<QString>{QStringLiteral("CT.SD")});
    // The callouts leave it out, and only it.
    const std::vector<StatisticRow> rows{{QStringLiteral("SD"), QStringLiteral("4")},
                                         {QStringLiteral("Mean HU"), QStringLiteral("40")}};
    // Two rows go in and only Mean HU comes out, which shows that the group passed here is matched
    // with the prefix of the stored key.
    EXPECT_EQ(record().displayMetrics(rows, QStringLiteral("CT")).size(), 1u);
    quant.shown(ct, QStringLiteral("SD")).write(true);
    quant.shown(pet, QStringLiteral("SUVpeak")).write(false);
    quant.shown(pet, QStringLiteral("SUVpeak")).write(true);
    EXPECT_TRUE(record().hiddenMetrics.empty());
}
