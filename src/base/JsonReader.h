#pragma once

// A strict pull reader for the catalogue files (RFC 8259 JSON, UTF-8). The
// catalogue decoders walk the text member by member and build their values
// directly, without an intermediate document tree. Anything that is not
// well-formed JSON of the expected shape throws JsonReader::Error; a decoder
// catches it and reports the whole file as unreadable.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <string_view>
#include <vector>

class TextPool;

class JsonReader
{
public:
    struct Error {};

    enum class Kind { object, array, string, number, boolean, null };

    explicit JsonReader(QByteArrayView text);
    // A reader of one value cut out of a larger document, inside `enclosing`
    // open objects and arrays there: the depth limit stays the document's.
    JsonReader(QByteArrayView text, std::size_t enclosing);

    // The kind of the next value, without consuming it.
    Kind peek();

    // Objects: beginObject(), then while (nextMember()) { read or skip the value }.
    void beginObject();
    bool nextMember();
    // The current member's name as UTF-8, for comparison with known names.
    std::string_view memberName() const { return memberName_; }
    // The current member's name as text (map keys).
    QString memberText() const;
    // The same, placed in the pool's blocks when it is plain ASCII (not
    // pooled: keys seldom repeat).
    QString memberText(TextPool &pool) const;

    // Arrays: beginArray(), then while (nextElement()) { read one value }.
    void beginArray();
    bool nextElement();

    QString readString();
    // The same, shared through the pool when the same bytes were read before.
    QString readString(TextPool &pool);
    double readDouble();
    // A number with an exact whole value in the signed 64-bit range.
    std::int64_t readInteger();
    bool readBool();
    // Consumes a null and returns true when the next value is null.
    bool skipNull();
    void skipValue();

    // Only white space may follow the top-level value.
    void finish();

    [[noreturn]] static void fail() { throw Error{}; }

private:
    struct StringSpan {
        const char *begin = nullptr;
        const char *end = nullptr;
        bool escaped = false;
    };

    void skipSpace();
    char next(); // the next non-space byte, not consumed; fails at the end
    void expect(char c);
    void enter();
    StringSpan scanString();
    static QString decode(const StringSpan &span);
    static QString decode(const StringSpan &span, TextPool &pool);
    std::string_view scanNumber(bool &whole);

    const char *at_;
    const char *end_;
    // Per open object or array: whether no element has been read yet.
    std::vector<bool> first_;
    std::size_t depthLimit_;
    StringSpan name_;
    std::string_view memberName_;
    QByteArray nameBuffer_;
};
