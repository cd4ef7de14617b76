#pragma once

// Fills the placeholders of one parsed Word part: a key between double braces
// with optional whitespace inside ("{{PatientName}}", "{{ PatientName }}"),
// found in the text of each paragraph even where Word split it over several
// runs. The value takes the place of the placeholder in the run where it
// begins; the other runs lose their share of it. Line feeds in a value become
// line breaks of that run.

#include "reports/WordPart.h"

#include <QMap>
#include <QString>

#include <libxml/tree.h>

#include <cstdint>
#include <functional>
#include <stop_token>
#include <vector>

// Key (without braces, case counts) → value text, which may hold line feeds.
using PlaceholderValues = QMap<QString, QString>;

namespace WordPlaceholders {

// The text elements (w:t) that belong to a paragraph itself, in document
// order: a nested paragraph (a text box) is passed over with everything in
// it, a text element is taken whole, everything else is looked into. So
// deleted text (w:delText), field instructions (w:instrText) and DrawingML
// text (a:t) are never part of a paragraph's text.
std::vector<xmlNodePtr> textElements(xmlNodePtr paragraph);

// Fills every paragraph of the part (text-box paragraphs on their own) and
// tells whether any text element was edited: true as soon as one placeholder
// had a value, even an empty one. Placeholders without a value stay as
// written. Values go in as text, never as markup, and characters that XML
// 1.0 forbids (escape, vertical tab and the like; tab, line feed and
// carriage return are fine) are left out of them, or Word would refuse the
// report.
//
// The work is linear in the part's text and its placeholders, however many
// share one paragraph. stop is asked between paragraphs and every few
// thousand placeholders: a stop unwinds with Cancelled, the part half
// filled. filled, when given, hears the running count of placeholders
// filled each time. Throws ImportError when the paragraph query fails,
// before any edit, and "A Word template part exceeds the supported size."
// once the values put into the part pass what one part may hold
// (toolOutputLimit), so that a template of a million placeholders cannot
// grow without bound.
bool fillPlaceholders(WordPart &part, const PlaceholderValues &values, std::stop_token stop = {},
                      const std::function<void(std::int64_t filled)> &filled = {});

} // namespace WordPlaceholders
