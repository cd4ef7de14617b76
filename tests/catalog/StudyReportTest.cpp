/*
 * Round-trips a study report through its JSON text and checks which inputs the reader accepts or
 * refuses, with one helper that reads a report and then finishes the reader.
 */
#include "base/JsonReader.h"
#include "base/JsonWriter.h"
#include "catalog/StudyReport.h"

#include <gtest/gtest.h>

namespace {

StudyReport readReport(QByteArrayView json)
{
    JsonReader reader(json);
    StudyReport report = StudyReport::read(reader);
    reader.finish();
    return report;
}

} // namespace

TEST(StudyReport, JsonHoldsUpperCaseIdAndFilename)
{
    const StudyReport report{QUuid::fromString(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e")),
                             u"Befund M\u00FCller.DOCX"_qs};
    JsonWriter writer;
    report.write(writer);
    EXPECT_EQ(writer.text(),
              QByteArray("{\"id\":\"0F8FAD5B-D9CB-469F-A165-70867728950E\",\"filename\":\"Befund M\xC3\xBCller.DOCX\"}"));
    EXPECT_EQ(readReport(writer.text()), report);
    // The members come in reverse order, the id is in lower case and x is unknown, yet the same id
    // must be read.
    EXPECT_EQ(readReport(R"({"filename":"r.pdf","id":"0f8fad5b-d9cb-469f-a165-70867728950e","x":[]})").id, report.id);
}

TEST(StudyReport, BothMembersAreRequired)
{
    // Each entry breaks one rule: filename missing, id missing, id in braces, filename null, id a
    // number.
    const char *bad[] = {
        R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E"})",
        R"({"filename":"r.pdf"})",
        R"({"id":"{0F8FAD5B-D9CB-469F-A165-70867728950E}","filename":"r.pdf"})",
        R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","filename":null})",
        R"({"id":42,"filename":"r.pdf"})",
    };
    for (const char *json : bad)
        EXPECT_THROW(readReport(json), JsonReader::Error) << json;
}
