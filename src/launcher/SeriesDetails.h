#pragma once

// The series actions of the launcher's preview, and the one that lives here
// entirely: the listing of the header elements of a series' representative
// image with names and readable values ("View DICOM Tags / Info"). Also the
// shared read of one source file of a series that checks the file still
// belongs to it, which the series image export uses too. Headless; the
// listing reads one file and touches no shared state, so it runs on any
// thread.

#include "base/RawValue.h"
#include "catalog/SeriesIndex.h"
#include "dicom/Dataset.h"
#include "dicom/TransferSyntax.h"

#include <QString>

#include <cstdint>
#include <vector>

// The titles are the menu's, in the menu's order.
enum class SeriesPreviewAction { open, dicom, images, tags };

template <>
struct RawValues<SeriesPreviewAction> {
    static constexpr std::array<std::pair<SeriesPreviewAction, const char *>, 4> table{{
        {SeriesPreviewAction::open, "Open Series in Viewer"},
        {SeriesPreviewAction::dicom, "Export Series to DICOM\u2026"},
        {SeriesPreviewAction::images, "Export Series as PNG / JPEG\u2026"},
        {SeriesPreviewAction::tags, "View DICOM Tags / Info"},
    }};
};

// A source file read for a series: its data set and the syntax it was read in.
struct SeriesDataset {
    Dataset dataset;
    TransferSyntax syntax = TransferSyntax::explicitLE;
};

// Reads the whole file (never mapped) and parses it. Throws the reader's
// ImportError, or "A source file no longer matches the selected series."
// when its Series Instance UID is not seriesID.
SeriesDataset loadSeriesDataset(const QString &file, const QString &seriesID);

struct SeriesDetails {
    SeriesIndex series;

    struct Tag {
        std::uint32_t code = 0; // (group << 16) | element
        QString name;           // from the name table, empty outside it
        QString value;          // formatted for reading
        // "(7FE0,0010)": upper-case hexadecimal, four digits each.
        QString codeText() const;
        friend bool operator==(const Tag &, const Tag &) = default;
    };

    // The listing of the representative image: first the transfer syntax,
    // then every element and sequence of the data set by ascending tag.
    // Throws ImportError "No representative image in this series." without
    // an instance, and what loadSeriesDataset throws.
    std::vector<Tag> loadTags() const;

    // The listing of a data set read in a syntax, as loadTags forms it.
    static std::vector<Tag> listTags(const Dataset &dataset, TransferSyntax syntax);
    // The name table's entry, empty for a tag outside it.
    static QString tagName(std::uint32_t code);
    // The rows whose code text, name or value contains the query ignoring
    // case, in list order; every row for an empty query (used as typed).
    static std::vector<Tag> filter(const std::vector<Tag> &tags, const QString &query);
};
