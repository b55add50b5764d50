#pragma once
// A minimal JSON value tree (null, bool, number, string, object, array) with deep copy, a writer
// and a lenient reader (JsonReader.h). The script-error report and the profiler's statistics export
// are written with it; Wreckscribe reads the description of a graphics-device crash with it. A value
// owns everything below it.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <unordered_map>
#include <vector>

class JsonValue
{
public:
    enum Type : uint8_t { TYPE_NULL = 0, TYPE_BOOL = 1, TYPE_NUMBER = 2, TYPE_STRING = 3, TYPE_OBJECT = 4, TYPE_ARRAY = 5 };
    // The kind a number was made from; printed by WRITE_ANNOTATE and deciding its format.
    enum NumberKind : uint8_t
    {
        KIND_NONE = 0, KIND_CHAR, KIND_UCHAR, KIND_SHORT, KIND_USHORT, KIND_INT, KIND_UINT, KIND_LONG, KIND_ULONG,
        KIND_FLOAT, KIND_DOUBLE
    };

    // Writer flags.
    static constexpr uint32_t WRITE_COMPACT = 1;
    static constexpr uint32_t WRITE_ANNOTATE = 2;
    static constexpr uint32_t WRITE_SCALARS_FIRST = 4;

    using Object = std::unordered_map<std::string, JsonValue*>;
    using Array = std::vector<JsonValue*>;

    JsonValue() = default;
    ~JsonValue() { releasePayload(); }
    JsonValue(const JsonValue&) = delete;
    JsonValue& operator=(const JsonValue&) = delete;

    static JsonValue* makeBool(bool value);
    static JsonValue* makeNumber(double value, NumberKind kind);
    // A copy of text; "" for null.
    static JsonValue* makeString(const char* text);
    static JsonValue* makeObject();
    static JsonValue* makeArray();

    // Frees the payload by type; the type byte is left as it is.
    void releasePayload();
    static void deleteObjectMembers(Object* object);
    static void deleteObject(Object* object);
    static void deleteArrayElements(Array* array);
    // The object takes ownership of the value.
    static void addMember(Object& object, const char* name, JsonValue* value);
    static void addStringMember(Object& object, const char* name, const char* text);

    // Deep copy; the copy is made before the old payload goes, so a value's own subtree may be given.
    JsonValue& assign(const JsonValue& source);
    static JsonValue* clone(const JsonValue& source);
    static Object* cloneObject(const Object& object);
    static Array* cloneArray(const Array& array);

    // Reading (JsonReader.cpp). The cursor points into NUL-terminated text and moves past what was
    // read; depth is the number of containers around the value. False on any error, with the value
    // left null. parse reads any value into this (null) value; parseNumber a number with the kind of
    // its type annotation; parseArray an array.
    bool parse(const char*& cursor, uint32_t depth = 0);
    bool parseNumber(const char*& cursor, NumberKind kind);
    bool parseArray(const char*& cursor, uint32_t depth = 0);

    static void write(const JsonValue& value, std::ostream& stream, uint32_t flags, uint32_t depth);
    static std::ostream& writeObject(const Object& object, std::ostream& stream, uint32_t flags, uint32_t depth);

    Type getType() const { return mType; }
    NumberKind getNumberKind() const { return mNumberKind; }
    bool getBool() const { return mType == TYPE_BOOL && mBool; }
    double getNumber() const { return mType == TYPE_NUMBER ? mNumber : 0.0; }
    const char* getString() const { return mType == TYPE_STRING ? mString : nullptr; }
    Object* getObject() const { return mType == TYPE_OBJECT ? mObject : nullptr; }
    Array* getArray() const { return mType == TYPE_ARRAY ? mArray : nullptr; }

private:
    Type mType = TYPE_NULL;
    NumberKind mNumberKind = KIND_NONE;
    union
    {
        bool mBool;
        double mNumber;
        char* mString;
        Object* mObject;
        Array* mArray = nullptr;
    };
};
