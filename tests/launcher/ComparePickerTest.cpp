// The "Compare With" sheet's decisions: which studies it offers for the
// current one and a search, in which order, and how a row reads.

#include "launcher/ComparePicker.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

// Fields left at their defaults matter to the search tests: each study is "Ann" unless a name is
// given, and the title stays unset because there is no parameter for it. A test that needs a title
// sets it on the returned record.
StudyRecord pickerStudy(const QString &id, const QString &patientID, const QString &date,
                        const QStringList &modalities = {}, const QString &patient = QStringLiteral("Ann"))
{
    StudyRecord record;
    record.id = id;
    record.patientID = patientID;
    record.date = date;
    record.patient = patient;
    for (const QString &modality : modalities)
        record.modalities.insert(modality);
    return record;
}

// Reduces the studies to their ids in the order given, so one comparison checks both which studies
// are present and how they are sorted.
QStringList pickerIDs(const std::vector<StudyRecord> &studies)
{
    QStringList ids;
    for (const StudyRecord &study : studies)
        ids.append(study.id);
    return ids;
}

TEST(ComparePicker, CandidatesDropTheCurrentStudyAndPutItsPatientFirst)
{
    // The rows are built to catch shortcuts. "cur" appears twice, so dropping only the first match
    // would leave one behind. "q-a" and "q-b" share a date and stand in ascending order, so a sort
    // that merely kept ties in place would fail. "p-lower" has the patient ID "p", which must not
    // count as "P": in the first case it follows p-old (2019) although it dates from 2024.
    const std::vector<StudyRecord> worklist{
        pickerStudy(QStringLiteral("cur"), QStringLiteral("P"), QStringLiteral("2024-05-01")),
        pickerStudy(QStringLiteral("p-old"), QStringLiteral("P"), QStringLiteral("2019-01-01")),
        pickerStudy(QStringLiteral("q-new"), QStringLiteral("Q"), QStringLiteral("2024-04-01")),
        pickerStudy(QStringLiteral("p-new"), QStringLiteral("P"), QStringLiteral("2023-01-01")),
        pickerStudy(QStringLiteral("cur"), QStringLiteral("P"), QStringLiteral("2024-05-01")),
        pickerStudy(QStringLiteral("q-a"), QStringLiteral("Q"), QStringLiteral("2020-01-01")),
        pickerStudy(QStringLiteral("q-b"), QStringLiteral("Q"), QStringLiteral("2020-01-01")),
        pickerStudy(QStringLiteral("p-lower"), QStringLiteral("p"), QStringLiteral("2024-04-02")),
    };
    const struct {
        const char *what;
        QString currentPatientID;
        QStringList order;
    } cases[] = {
        {"patient P first, an older study of P before a newer one of another patient; equal dates by id descending",
         QStringLiteral("P"),
         {QStringLiteral("p-new"), QStringLiteral("p-old"), QStringLiteral("p-lower"), QStringLiteral("q-new"),
          QStringLiteral("q-b"), QStringLiteral("q-a")}},
        {"no patient ID: newest first regardless of patient",
         QString(),
         {QStringLiteral("p-lower"), QStringLiteral("q-new"), QStringLiteral("p-new"), QStringLiteral("q-b"),
          QStringLiteral("q-a"), QStringLiteral("p-old")}},
    };
    for (const auto &c : cases) {
        // The current study is rebuilt for each case with the same id but another patient ID. With
        // the empty query nothing is filtered, so a difference in the result comes from grouping
        // and sorting alone.
        const StudyRecord current = pickerStudy(QStringLiteral("cur"), c.currentPatientID, QStringLiteral("2024-05-01"));
        EXPECT_EQ(pickerIDs(ComparePicker::candidates(current, worklist, QString())), c.order) << c.what;
    }
}

TEST(ComparePicker, TheQueryIsUntrimmedAndIgnoresCaseOverFiveTexts)
{
    StudyRecord titled = pickerStudy(QStringLiteral("t"), QStringLiteral("X9"), QStringLiteral("2021-07-04"));
    titled.title = QStringLiteral("Bone Scan");
    const std::vector<StudyRecord> worklist{
        pickerStudy(QStringLiteral("pet"), QStringLiteral("A1"), QStringLiteral("2022-01-01"),
                    {QStringLiteral("PT"), QStringLiteral("MR")}),
        pickerStudy(QStringLiteral("nm"), QStringLiteral("B2"), QStringLiteral("2023-01-01"), {QStringLiteral("NM")},
                    QStringLiteral("Cy Ptolemy")),
        titled,
    };
    // This study has no patient ID and its id is not in the worklist, so nothing is grouped or
    // dropped. Matches come out newest first: nm (2023), pet (2022), t (2021).
    const StudyRecord current = pickerStudy(QStringLiteral("cur"), QString(), QString());
    // The queries reach the patient name, modalities, patient ID, date and title. " bone" finds
    // nothing because its leading space is part of the search and "Bone Scan" has none before the
    // word. Modalities are matched as the joined text "MR / PT", so "mr / PT" finds the study
    // while "pt / mr" does not, although the record was filled with PT first.
    const struct {
        QString query;
        QStringList ids;
    } cases[] = {
        {QStringLiteral("pt"), {QStringLiteral("nm"), QStringLiteral("pet")}}, // the patient name and the modality
        {QStringLiteral("b2"), {QStringLiteral("nm")}},
        {QStringLiteral("2021-07"), {QStringLiteral("t")}},
        {QStringLiteral("bone"), {QStringLiteral("t")}},
        {QStringLiteral(" bone"), {}},
        {QStringLiteral("pt / mr"), {}},
        {QStringLiteral("mr / PT"), {QStringLiteral("pet")}},
        {QString(), {QStringLiteral("nm"), QStringLiteral("pet"), QStringLiteral("t")}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(pickerIDs(ComparePicker::candidates(current, worklist, c.query)), c.ids) << c.query.toStdString();
}

TEST(ComparePicker, RowsReadAsPatientAndDetails)
{
    // The modalities are given as PT, MR and read back as MR / PT, so the row does not depend on
    // the order of insertion. The empty patient name brings out the substitute text.
    StudyRecord full = pickerStudy(QStringLiteral("a"), QString(), QStringLiteral("2024-01-02"),
                                   {QStringLiteral("PT"), QStringLiteral("MR")}, QString());
    // The markup in the title has to come through unchanged: the detail line is plain text, and
    // neither strips nor escapes it.
    full.title = QStringLiteral("<b>FDG</b>");
    EXPECT_EQ(ComparePicker::patientLine(full), QStringLiteral("Unknown patient"));
    EXPECT_EQ(ComparePicker::detailLine(full), QStringLiteral("2024-01-02 \u00B7 MR / PT \u00B7 <b>FDG</b>"));
    const StudyRecord bare = pickerStudy(QStringLiteral("b"), QString(), QString(), {}, QStringLiteral("Bo"));
    EXPECT_EQ(ComparePicker::patientLine(bare), QStringLiteral("Bo"));
    // Empty parts take their separators with them, so a study without date, modalities and title
    // gives an empty line rather than stray dots.
    EXPECT_EQ(ComparePicker::detailLine(bare), QString());
}

TEST(ComparePicker, APickNeedsTheSelectionAmongTheCandidates)
{
    const std::vector<StudyRecord> listed{pickerStudy(QStringLiteral("a"), QString(), QString())};
    EXPECT_EQ(ComparePicker::pick(listed, QStringLiteral("a"))->id, QStringLiteral("a"));
    // An id that is no longer listed, for example because a search has filtered it out, gives no
    // pick even though something is still selected.
    EXPECT_FALSE(ComparePicker::pick(listed, QStringLiteral("hidden")));
    EXPECT_FALSE(ComparePicker::pick(listed, std::nullopt));
    EXPECT_FALSE(ComparePicker::pick({}, QStringLiteral("a")));
}

} // namespace
