#pragma once

// A compact JSON writer for the catalogue files. The catalogue of a large
// database holds millions of instance entries and is rewritten whole on every
// change, so it is written straight into one buffer instead of through a
// QJsonDocument tree. Numbers use the locale-independent shortest form that
// reads back as the same double.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <string_view>
#include <vector>

class JsonWriter
{
public:
    void beginObject();
    void endObject();
    void beginArray();
    void endArray();

    // A member name inside an object; the value follows with one of the calls below.
    void key(std::string_view ascii);
    void key(const char *ascii) { key(std::string_view(ascii)); }
    void key(const QString &name);

    void value(const QString &text);
    void value(std::int64_t number);
    // The caller checks finiteness: JSON has no NaN or infinity, and a value
    // that cannot be written is written as null.
    void value(double number);
    void value(bool flag);
    void null();

    // Convenience for the common optional members.
    void member(std::string_view name, const QString &text)
    {
        key(name);
        value(text);
    }

    // Room for about this many bytes in all, so a text of known size is not
    // copied as it grows.
    void reserve(std::size_t bytes);

    // The text so far; valid while the writer lives and is not written to.
    QByteArrayView text() const { return QByteArrayView(buffer_.constData(), qsizetype(size_)); }
    QByteArray take();

private:
    void separate();
    void appendString(QStringView text);
    // Room for count more bytes at the end, returned as a pointer to write
    // through; commit() then sets how far was written.
    char *room(std::size_t count);
    void commit(const char *end) { size_ = std::size_t(end - buffer_.constData()); }
    void append(const char *bytes, std::size_t count);
    void append(char byte) { *room(1) = byte; ++size_; }

    // Written through pointers, with its own count of the bytes in use:
    // QByteArray::append is a library call per byte. Growing a QByteArray
    // leaves the new room uninitialised and reallocates in place where it
    // can, so a large catalogue is neither cleared nor copied as it grows.
    QByteArray buffer_;
    std::size_t size_ = 0;
    // One entry per open object or array: whether it still has no element.
    std::vector<bool> empty_;
    bool afterKey_ = false;
};
