#pragma once

// Property lists: the typed value tree in which the annotation files, the saved
// workspace and the custom CT windows are stored, and its binary form
// ("bplist00").
//
// The coder is our own because the dates must survive to the microsecond: a
// tracer administration read back from a file is compared for exact equality
// with the one read from DICOM, so a date that comes back 1 µs off silently
// drops the user's edit. A date is kept as the double it is stored as, seconds
// since 2001-01-01 00:00:00 UTC, and never passes through another time type.
//
// The writer chooses, where the format leaves a choice: integers that are
// non-negative and below 2^32 in 1, 2 or 4 bytes and all others in 8 bytes
// signed; reals and dates always as 8-byte doubles; ASCII strings as bytes and
// all others as UTF-16BE; equal strings (dictionary keys above all) written
// once and referenced wherever they occur; dictionaries in their entries'
// order.
//
// The reader takes every binary property list that Python's plistlib writes
// (sorted keys, shared objects, references of any width) and 4-byte reals. It
// trusts nothing: sizes in the trailer, offsets, references and counts are
// checked against the file before anything is read or allocated; a container
// that contains itself, nesting deeper than 512 containers, a dictionary key
// that is not a string or occurs twice, null, fill, UID and set objects, and an
// integer beyond the signed 64-bit range make the whole file unreadable. So do
// files that would expand, through shared references, into more than about a
// million values.

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <variant>
#include <vector>

class PropertyList
{
public:
    enum class Kind { dictionary, array, string, integer, real, boolean, date, data };

    struct Entry;
    using Array = std::vector<PropertyList>;
    // In the order in which the entries are written; keys are unique when the
    // dictionary is built with insert().
    using Dictionary = std::vector<Entry>;

    // An empty dictionary.
    PropertyList();

    static PropertyList dictionary(Dictionary entries);
    static PropertyList array(Array elements);
    static PropertyList array(); // empty
    static PropertyList string(QString text);
    static PropertyList integer(std::int64_t value);
    static PropertyList real(double value);
    static PropertyList boolean(bool value);
    // Seconds since 2001-01-01 00:00:00 UTC.
    static PropertyList date(double seconds);
    static PropertyList data(QByteArray bytes);
    // An array of reals: points, vectors, quaternions, windows.
    static PropertyList reals(std::span<const double> values);
    static PropertyList reals(std::initializer_list<double> values);

    Kind kind() const;

    // The value when it is of that kind, else nothing.
    const Dictionary *asDictionary() const;
    Dictionary *asDictionary();
    const Array *asArray() const;
    Array *asArray();
    const QString *asString() const;
    std::optional<std::int64_t> asInteger() const;
    std::optional<double> asReal() const;
    std::optional<bool> asBoolean() const;
    std::optional<double> asDate() const; // seconds since 2001-01-01 00:00:00 UTC
    const QByteArray *asData() const;

    // Dictionaries: the value under the key, or nothing when it is absent or
    // this is not a dictionary.
    const PropertyList *value(QStringView key) const;
    // Replaces the value of an existing key in place, else appends the entry.
    // Does nothing unless this is a dictionary.
    void insert(const QString &key, PropertyList value);
    bool remove(QStringView key);
    // Arrays: appends. Does nothing unless this is an array.
    void append(PropertyList value);

    QByteArray toBinary() const;
    // Nothing when the bytes are not a readable binary property list.
    static std::optional<PropertyList> fromBinary(QByteArrayView bytes);

    // For records that already have JSON coders. Objects become dictionaries,
    // every number becomes a real (a caller that needs an integer or a date
    // inserts it afterwards). Keys named in keyOrder come first, in that
    // order, then the others. Nothing when the value holds null or undefined.
    static std::optional<PropertyList> fromJson(const QJsonValue &value,
                                                std::span<const char *const> keyOrder = {});
    // Integers become integral JSON numbers, dates their seconds. Nothing when
    // the value holds data, which JSON cannot hold.
    std::optional<QJsonValue> toJson() const;

    // Same kind and value; dictionaries compare as maps (entry order does not
    // count); reals and dates compare by value, except that -0 differs from 0
    // and NaN equals NaN, so that equal means "writes the same value".
    friend bool operator==(const PropertyList &a, const PropertyList &b);

private:
    struct Date {
        double seconds = 0;
    };
    using Value = std::variant<Dictionary, Array, QString, std::int64_t, double, bool, Date, QByteArray>;

    explicit PropertyList(Value value);

    Value value_;
};

struct PropertyList::Entry {
    QString key;
    PropertyList value;
};

// Reading a record stored as a dictionary, all or nothing: the getters throw
// ImportError with a sentence naming the key when a required key is missing or
// a value is of another kind; the optional getters give nothing for an absent
// key and throw for a value of another kind. Keys the record does not ask for
// are ignored. The record refers to the dictionary, which must outlive it.
class PropertyListRecord
{
public:
    // Throws unless the value is a dictionary.
    explicit PropertyListRecord(const PropertyList &value);

    bool contains(QStringView key) const;
    const PropertyList &value(QStringView key) const;
    const PropertyList *optionalValue(QStringView key) const;
    const PropertyList &value(QStringView key, PropertyList::Kind kind) const;
    const PropertyList *optionalValue(QStringView key, PropertyList::Kind kind) const;

    QString string(QStringView key) const;
    std::optional<QString> optionalString(QStringView key) const;
    std::int64_t integer(QStringView key) const;
    std::optional<std::int64_t> optionalInteger(QStringView key) const;
    // An integer is a number too and reads as a real.
    double real(QStringView key) const;
    std::optional<double> optionalReal(QStringView key) const;
    bool boolean(QStringView key) const;
    std::optional<bool> optionalBoolean(QStringView key) const;
    double date(QStringView key) const;
    std::optional<double> optionalDate(QStringView key) const;
    QByteArray data(QStringView key) const;
    const PropertyList::Array &array(QStringView key) const;
    PropertyListRecord record(QStringView key) const;
    std::optional<PropertyListRecord> optionalRecord(QStringView key) const;
    // An array of exactly count numbers.
    std::vector<double> reals(QStringView key, std::size_t count) const;
    std::optional<std::vector<double>> optionalReals(QStringView key, std::size_t count) const;

    // An element of an array read as exactly count numbers; key names the
    // array in the error.
    static std::vector<double> reals(const PropertyList &value, std::size_t count, QStringView key);

    const PropertyList::Dictionary &entries() const { return *entries_; }

private:
    const PropertyList::Dictionary *entries_;
};
