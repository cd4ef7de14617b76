// The "Edit Study" decisions: what the fields start with, which typed values
// are stored and which are refused before they reach the catalogue.

#include "catalog/StudyRecord.h"
#include "launcher/StudyMetadataEdit.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// A fixed day stands in for the current date, so the cases that fall back to today compare with
// 2026-12-17 on whatever day the suite runs.
const QDate editToday(2026, 12, 17);

// The baseline record that the tests copy and alter. It carries no stored corrections, and each
// field the editor shows here has a value, so a test that needs one missing clears or resets it
// itself.
StudyRecord editableRecord()
{
    StudyRecord record;
    record.id = QStringLiteral("1.2.3");
    record.patient = QStringLiteral("DOE JANE");
    record.age = QStringLiteral("054Y");
    record.sex = QStringLiteral("F");
    record.patientID = QStringLiteral("P-1");
    record.date = QStringLiteral("2024-03-15");
    record.modalities = {QStringLiteral("PT"), QStringLiteral("CT")};
    record.comment = QStringLiteral("first visit");
    return record;
}

TEST(StudyMetadataEdit, FieldsStartWithTheRecordsValues)
{
    // The catalogue says "DOE JANE" and the stored correction "Doe^Jane". Only the name is
    // corrected, so the checks below show both sources: the correction wins where there is one,
    // and the record's own value fills the other fields.
    StudyRecord record = editableRecord();
    StudyHeaderOverrides stored;
    stored.patient = QStringLiteral("Doe^Jane");
    record.metadataOverride = stored;
    const MetadataEdit edit(record, editToday);
    EXPECT_EQ(edit.field(MetadataEdit::patientName), QStringLiteral("Doe^Jane"));
    EXPECT_EQ(edit.field(MetadataEdit::age), QStringLiteral("054Y"));
    EXPECT_EQ(edit.field(MetadataEdit::sex), QStringLiteral("F"));
    EXPECT_EQ(edit.field(MetadataEdit::modality), record.modalityText());
    // A key that names no field reads as an empty string instead of failing. QString treats null
    // and empty as equal, so this check does not tell the two apart.
    EXPECT_EQ(edit.field(QStringLiteral("unknown")), QString());
    EXPECT_EQ(edit.scanDate(), QDate(2024, 3, 15));
    // The record's date could be read, so there is nothing to confirm. The undated record further
    // down is the opposite case.
    EXPECT_FALSE(edit.offersUseScanDate());
}

TEST(StudyMetadataEdit, APersonsNameIsShownAndKeptWithItsComponents)
{
    StudyRecord record = editableRecord();
    // The catalogue's form of the name has spaces where the files have ^. The cases expect the
    // files' form to be shown only when it is the same name apart from those separators:
    // "Doe^Jane^M" agrees with "Doe Jane M", while "Roe^Richard" does not and the catalogue's name
    // stays.
    record.patient = QStringLiteral("Doe Jane M");
    const struct {
        const char *name;
        std::optional<QString> inFiles;
        QString shown;
    } cases[] = {
        {"the files' name, components joined by ^", QStringLiteral("Doe^Jane^M"), QStringLiteral("Doe^Jane^M")},
        {"an empty middle component", QStringLiteral("Doe^Jane M"), QStringLiteral("Doe^Jane M")},
        {"files that name someone else", QStringLiteral("Roe^Richard"), QStringLiteral("Doe Jane M")},
        {"no file read", std::nullopt, QStringLiteral("Doe Jane M")},
    };
    for (const auto &c : cases) {
        // The third argument is the name read from the files. It is optional: nullopt, or leaving
        // it out as the other tests do, means that no file was read.
        MetadataEdit edit(record, editToday, c.inFiles);
        EXPECT_EQ(edit.field(MetadataEdit::patientName), c.shown) << c.name;
        // Left alone, the name is no correction: the files keep their own.
        edit.setField(MetadataEdit::age, QStringLiteral("55"));
        // The age is edited so that the result holds a real change next to the untouched name. The
        // name must stay unset even when the field showed the files' form, which differs from the
        // catalogue's text.
        const MetadataEdit::Result result = edit.overrides();
        // The checks that follow dereference the optional, so a refused edit has to end the test
        // here.
        ASSERT_TRUE(result.overrides) << c.name;
        EXPECT_FALSE(result.overrides->patient) << c.name;
        EXPECT_EQ(result.overrides->age, QStringLiteral("055Y"));
    }
    // Edited, it is stored with the components as typed.
    MetadataEdit edit(record, editToday, QStringLiteral("Doe^Jane^M"));
    // The typed name ends in a space. The space at the end is trimmed, while the carets between
    // the components are kept.
    edit.setField(MetadataEdit::patientName, QStringLiteral("Doe^Janet^M "));
    EXPECT_EQ(edit.overrides().overrides->patient, QStringLiteral("Doe^Janet^M"));
}

TEST(StudyMetadataEdit, TypedValuesAreNormalisedOrRefused)
{
    StudyHeaderOverrides base;
    // A DICOM person name consists of component groups separated by =, each of at most 64
    // characters. The limit is therefore counted per group: 64 + 1 + 64 = 129 characters pass, and
    // one more letter makes the second group 65 long and the name is refused.
    const QString pnGroup64(64, u'A');
    const struct {
        const char *what;
        QString key;
        QString typed;
        std::function<bool(const StudyHeaderOverrides &)> stored; // null: refused
        // Empty for the accepted rows. A refused row names the exact message, because an age, a
        // modality and an overlong or forbidden text each have their own.
        QString error;
    } cases[] = {
        {"age in years", MetadataEdit::age, QStringLiteral("54"),
         [](auto &o) { return o.age == QStringLiteral("054Y"); }, {}},
        {"age of one digit", MetadataEdit::age, QStringLiteral("7"),
         [](auto &o) { return o.age == QStringLiteral("007Y"); }, {}},
        {"a short age with a unit", MetadataEdit::age, QStringLiteral("6m"), nullptr, MetadataEdit::ageMessage},
        {"a DICOM age in lower case", MetadataEdit::age, QStringLiteral("006m"),
         [](auto &o) { return o.age == QStringLiteral("006M"); }, {}},
        {"an age of 1000", MetadataEdit::age, QStringLiteral("1000"), nullptr, MetadataEdit::ageMessage},
        {"a negative age", MetadataEdit::age, QStringLiteral("-5"), nullptr, MetadataEdit::ageMessage},
        {"an age too large to read", MetadataEdit::age, QStringLiteral("99999999999999999999999"), nullptr,
         MetadataEdit::ageMessage},
        {"an emptied age", MetadataEdit::age, QString(), [](auto &o) { return o.age && o.age->isEmpty(); }, {}},
        {"modalities with separators", MetadataEdit::modality, QStringLiteral("pt/ct, nm"),
         [](auto &o) {
             // The codes come out in upper case and sorted, not in the order typed: pt, ct, nm
             // becomes CT, NM, PT.
             return o.modalities == QStringList{QStringLiteral("CT"), QStringLiteral("NM"), QStringLiteral("PT")};
         },
         {}},
        {"PTCT", MetadataEdit::modality, QStringLiteral("ptct"),
         [](auto &o) { return o.modalities == QStringList{QStringLiteral("CT"), QStringLiteral("PT")}; }, {}},
        {"a repeated code", MetadataEdit::modality, QStringLiteral("CT CT"),
         [](auto &o) { return o.modalities == QStringList{QStringLiteral("CT")}; }, {}},
        {"a backslash separates codes", MetadataEdit::modality, QStringLiteral("MR\\nm;US+xa"),
         [](auto &o) {
             // In the C++ literal the doubled backslash is one character followed by "nm", not a
             // line break. Backslash, semicolon and plus each end a code here, which gives four
             // codes from one string.
             return o.modalities == QStringList{QStringLiteral("MR"), QStringLiteral("NM"), QStringLiteral("US"),
                                                QStringLiteral("XA")};
         },
         {}},
        {"a hyphenated code", MetadataEdit::modality, QStringLiteral("PET-CT"), nullptr,
         MetadataEdit::modalityMessage},
        {"a code of 17 characters", MetadataEdit::modality, QString(17, u'A'), nullptr,
         MetadataEdit::modalityMessage},
        {"an emptied modality", MetadataEdit::modality, QStringLiteral("  "),
         [](auto &o) { return o.modalities && o.modalities->isEmpty(); }, {}},
        {"a name group of 64", MetadataEdit::patientName, pnGroup64 + u'=' + pnGroup64,
         [pnGroup64](auto &o) { return o.patient == pnGroup64 + u'=' + pnGroup64; }, {}},
        {"a name group of 65", MetadataEdit::patientName, pnGroup64 + u'=' + pnGroup64 + u'B', nullptr,
         MetadataEdit::limitMessage},
        {"a comment of 10240", MetadataEdit::comment, QString(10240, u'c'),
         [](auto &o) { return o.comment && o.comment->size() == 10240; }, {}},
        {"a comment of 10241", MetadataEdit::comment, QString(10241, u'c'), nullptr, MetadataEdit::limitMessage},
        {"a backslash in the comment", MetadataEdit::comment, QStringLiteral("left\\right"), nullptr,
         MetadataEdit::limitMessage},
        {"a backslash in the patient ID", MetadataEdit::patientID, QStringLiteral("P\\1"), nullptr,
         MetadataEdit::limitMessage},
        {"a patient ID of 65", MetadataEdit::patientID, QString(65, u'9'), nullptr, MetadataEdit::limitMessage},
        {"a control character", MetadataEdit::studyType, QStringLiteral("Bone\x07scan"), nullptr,
         MetadataEdit::limitMessage},
        {"a long code string is not limited", MetadataEdit::sex, QString(80, u'X'),
         [](auto &o) { return o.sex && o.sex->size() == 80; }, {}},
        {"white space around a typed value", MetadataEdit::studyType, QStringLiteral("  Bone scan \n"),
         [](auto &o) { return o.type == QStringLiteral("Bone scan"); }, {}},
        {"only white space added to the prefill", MetadataEdit::patientID, QStringLiteral(" P-1 "),
         [](auto &o) { return o.patientID == QStringLiteral("P-1"); }, {}},
    };
    // Each row starts from a new edit of the same record, so no typed value carries over and the
    // rows can be reordered or extended freely.
    for (const auto &c : cases) {
        MetadataEdit edit(editableRecord(), editToday);
        edit.setField(c.key, c.typed);
        const MetadataEdit::Result result = edit.overrides();
        // An empty std::function converts to false, so the rows with nullptr take the refusal
        // branch.
        if (c.stored) {
            // The next line dereferences the overrides. A failure here ends the whole test, and
            // the rows after it are not run.
            ASSERT_TRUE(result.overrides) << c.what << ": " << result.error.toStdString();
            EXPECT_TRUE(c.stored(*result.overrides)) << c.what;
            // The two parts of a result exclude each other: accepted values come with an empty
            // error, and a refusal comes with a message and no overrides.
            EXPECT_TRUE(result.error.isEmpty()) << c.what;
        } else {
            EXPECT_FALSE(result.overrides) << c.what;
            EXPECT_EQ(result.error, c.error) << c.what;
        }
    }
}

// Each part builds a new MetadataEdit from the record as it then stands, so corrections reach an
// edit only through record.metadataOverride.
TEST(StudyMetadataEdit, OnlyEditedFieldsChangeTheStoredCorrections)
{
    StudyRecord record = editableRecord();
    StudyHeaderOverrides stored;
    stored.patient = QStringLiteral("Doe^Jane");
    stored.type = QStringLiteral("Whole body");
    stored.modalities = QStringList{QStringLiteral("NM")};
    record.metadataOverride = stored;

    // Opening and saving without a change stores the earlier ones unchanged.
    const MetadataEdit untouched(record, editToday);
    // Both lines call overrides() again. It can be asked repeatedly on a const edit, and the first
    // call guards the dereference in the second.
    ASSERT_TRUE(untouched.overrides().overrides);
    EXPECT_EQ(*untouched.overrides().overrides, stored);

    // One edited field joins them; the others stay as stored.
    MetadataEdit edit(record, editToday);
    edit.setField(MetadataEdit::age, QStringLiteral("61"));
    // The expected value is the stored set plus the one edit. Comparing the whole structure also
    // catches a correction that was dropped, or a prefilled field that was wrongly taken as
    // edited.
    StudyHeaderOverrides expected = stored;
    expected.age = QStringLiteral("061Y");
    EXPECT_EQ(edit.overrides().overrides, expected);

    // Stored corrections that no longer pass are checked again, not stored.
    StudyHeaderOverrides broken;
    // The text holds a single backslash, the character DICOM uses to separate values, so it falls
    // under the same refusal as a typed one.
    broken.comment = QStringLiteral("a\\b");
    record.metadataOverride = broken;
    const MetadataEdit recheck(record, editToday);
    // No field was touched, yet the result is an error. Callers must therefore expect a refusal
    // even when the user changes nothing.
    EXPECT_EQ(recheck.overrides().error, MetadataEdit::limitMessage);
}

TEST(StudyMetadataEdit, ScanDateIsStoredOnlyWhenChangedOrConfirmed)
{
    StudyRecord undated = editableRecord();
    undated.date.clear();

    const MetadataEdit untouched(undated, editToday);
    // Today's date is only a prefill and looks just like a real scan date. That is why the edit
    // offers to confirm it, and why it leaves the date out of the overrides until the user acts.
    EXPECT_EQ(untouched.scanDate(), editToday);
    EXPECT_TRUE(untouched.offersUseScanDate());
    EXPECT_FALSE(untouched.overrides().overrides->date);

    MetadataEdit confirmed(undated, editToday);
    // Confirming does not change the day shown. It only marks it as intended, which is what turns
    // the same 2026-12-17 into a stored date.
    confirmed.useScanDate();
    EXPECT_FALSE(confirmed.offersUseScanDate());
    EXPECT_EQ(confirmed.overrides().overrides->date, QStringLiteral("2026-12-17"));

    MetadataEdit changed(undated, editToday);
    // Choosing another day counts as the confirmation too, so the offer goes away without a call
    // to useScanDate().
    changed.setScanDate(QDate(2020, 1, 2));
    EXPECT_FALSE(changed.offersUseScanDate());
    EXPECT_EQ(changed.overrides().overrides->date, QStringLiteral("2020-01-02"));

    // A dated record keeps its date unless it is changed.
    MetadataEdit dated(editableRecord(), editToday);
    EXPECT_FALSE(dated.overrides().overrides->date);
    // One day after the record's own 2024-03-15, the smallest change that has to be stored.
    dated.setScanDate(QDate(2024, 3, 16));
    EXPECT_EQ(dated.overrides().overrides->date, QStringLiteral("2024-03-16"));
}

TEST(StudyMetadataEdit, AnUnusualStoredSexIsOfferedFirstAndKept)
{
    StudyRecord record = editableRecord();
    // "U" is not among the four usual choices, so it is put in front of them and the list has 1 +
    // 4 = 5 entries. Without that entry, the form could not show the record's present value.
    record.sex = QStringLiteral("U");
    const MetadataEdit edit(record, editToday);
    const auto choices = edit.sexChoices();
    ASSERT_EQ(choices.size(), 5u);
    EXPECT_EQ(choices[0], std::make_pair(QStringLiteral("U"), QStringLiteral("U")));
    // Each pair is the text shown followed by the value it stands for, so "Unspecified" stands for
    // an empty sex.
    EXPECT_EQ(choices[1], std::make_pair(QStringLiteral("Unspecified"), QString()));
    EXPECT_FALSE(edit.overrides().overrides->sex);

    record.sex = QStringLiteral("M");
    // "M" is already one of the usual choices and is not listed a second time.
    EXPECT_EQ(MetadataEdit(record, editToday).sexChoices().size(), 4u);
    // A record without a sex shows an empty field, the value that "Unspecified" stands for.
    record.sex.reset();
    EXPECT_EQ(MetadataEdit(record, editToday).field(MetadataEdit::sex), QString());
}

} // namespace
