#pragma once

#include "dicom/Dataset.h"

#include <QByteArrayView>
#include <QString>

#include <optional>

// Decodes text values by the data set's Specific Character Set (0008,0005):
// the single-byte ISO 8859 and TIS-620 repertoires, UTF-8 (ISO_IR 192),
// GB18030, and ISO 2022 code extensions switched by escape sequences.
// Latin-1 when the set is absent or unknown.
class CharacterSet
{
public:
    explicit CharacterSet(const QString &specificCharacterSet);
    static CharacterSet of(const Dataset &dataset);

    // Nothing when the bytes are not valid in the character set.
    std::optional<QString> decode(QByteArrayView bytes) const;

    // The bytes of text in this character set, such that decode gives the
    // text back: the set's own repertoire, and under ISO 2022 the code
    // elements its terms name, switched by escape sequences. Nothing when the
    // set cannot hold the text; an empty or unknown set holds ASCII only.
    std::optional<QByteArray> encode(const QString &text) const;

    bool isUtf8() const;

private:
    QString terms_; // the value of (0008,0005), its terms separated by "\"
};
