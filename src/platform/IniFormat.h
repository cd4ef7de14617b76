#pragma once

// The text of the user-defaults file: the INI form that Qt's QSettings wrote
// and read for this program, coded here so that the program opens and
// writes the file itself (as a regular file only, never through a link,
// never waiting on a FIFO). Files written by either read the same in both.
//
// Keys are named as QSettings names them: the keys of the [General] section
// as they are, those of any other section as "section/key". Values are text:
// QSettings' escapes and quotes are undone, its typed forms ("@String(...)",
// "@ByteArray(...)", "@@...") read as the text they hold, geometry forms as
// empty text, serialised values ("@Variant(...)") as absent, and an unquoted
// list ("a, b") as its items joined by ",": the text the program took from
// such values before.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <map>
#include <optional>

namespace IniFormat {

using Entries = std::map<QString, QString>;

// Nothing when the bytes cannot be a defaults file at all: a NUL byte, or
// bytes that are not UTF-8. Lines that are neither a section, a key with a
// value nor a comment are passed over, as QSettings does.
std::optional<Entries> decode(QByteArrayView text);

// The file's text: [General] first, then the other sections in key order.
QByteArray encode(const Entries &entries);

} // namespace IniFormat
