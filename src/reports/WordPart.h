#pragma once

// One XML part of a Word template (the main document, a header, a footer, the
// notes) parsed into a libxml2 tree that the placeholder filler edits in
// place. libxml2 rather than Qt's DOM: Qt drops whitespace-only text, which
// Word keeps in <w:t xml:space="preserve"> </w:t>, and declarations that
// nothing uses, which mc:Ignorable may still name.

#include <QByteArray>
#include <QByteArrayView>

#include <libxml/tree.h>

#include <memory>

class WordPart
{
public:
    // Parses with network access refused and nothing more: no entity
    // substitution, no DTD loading or default attributes, no XInclude, no
    // lifted size limits. Whitespace stays as written. Throws ImportError
    // "Word template parts must use standard Office XML." for a part with a
    // document type declaration (internal subset, external or both), and a
    // sentence with the parser's message for a part that is not well-formed.
    static WordPart parse(QByteArrayView bytes);

    // The tree as UTF-8 XML, unformatted.
    QByteArray serialised() const;

    xmlDocPtr document() const { return document_.get(); }

private:
    struct Free {
        void operator()(xmlDocPtr document) const { xmlFreeDoc(document); }
    };
    explicit WordPart(xmlDocPtr document) : document_(document) {} // takes it, even null

    std::unique_ptr<xmlDoc, Free> document_;
};
