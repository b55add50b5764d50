#include "base/io/JsonValue.h"

#include <cstdio>
#include <cstring>
#include <ostream>

namespace json_value_detail
{
const char* const KIND_NAMES[11] = {"none", "char", "uchar", "short", "ushort", "int",
                                    "uint", "long", "ulong", "float", "double"};

char* copyText(const char* text)
{
    if (text == nullptr)
        text = "";
    const size_t length = std::strlen(text);
    char* copy = new char[length + 1];
    std::memcpy(copy, text, length + 1);
    return copy;
}

void writeNumber(double value, uint32_t kind, std::ostream& stream)
{
    char buffer[64];
    buffer[0] = '\0';
    switch (kind)
    {
    case JsonValue::KIND_CHAR:
    case JsonValue::KIND_SHORT:
    case JsonValue::KIND_INT:
        std::snprintf(buffer, sizeof(buffer), "%d", static_cast<int32_t>(static_cast<int64_t>(value)));
        break;
    case JsonValue::KIND_UCHAR:
    case JsonValue::KIND_USHORT:
    case JsonValue::KIND_UINT:
        std::snprintf(buffer, sizeof(buffer), "%u", static_cast<uint32_t>(static_cast<int64_t>(value)));
        break;
    case JsonValue::KIND_LONG:
        std::snprintf(buffer, sizeof(buffer), "%lld", static_cast<long long>(value));
        break;
    case JsonValue::KIND_ULONG:
    {
        // Values from 2^63 up do not fit the signed conversion.
        const double two63 = 9223372036854775808.0;
        unsigned long long n = value >= two63 ? static_cast<unsigned long long>(value - two63) + (1ull << 63)
                                              : static_cast<unsigned long long>(value < 0.0 ? 0.0 : value);
        std::snprintf(buffer, sizeof(buffer), "%llu", n);
        break;
    }
    case JsonValue::KIND_NONE:
    case JsonValue::KIND_FLOAT:
    case JsonValue::KIND_DOUBLE:
        std::snprintf(buffer, sizeof(buffer), "%lg", value);
        break;
    default:
        break;
    }
    stream << buffer;
}

void writeString(const char* text, std::ostream& stream)
{
    stream.put('"');
    for (const char* p = text != nullptr ? text : ""; *p != '\0'; ++p)
    {
        const unsigned char c = static_cast<unsigned char>(*p);
        switch (c)
        {
        case '\b': stream << "\\b"; break;
        case '\t': stream << "\\t"; break;
        case '\n': stream << "\\n"; break;
        case '\f': stream << "\\f"; break;
        case '\r': stream << "\\r"; break;
        case '"': stream << "\\\""; break;
        case '\\': stream << "\\\\"; break;
        default:
            if (c < 32)
            {
                char buffer[8];
                std::snprintf(buffer, sizeof(buffer), "\\u%4.4x", c);
                stream << buffer;
            }
            else
            {
                stream.put(static_cast<char>(c));
            }
            break;
        }
    }
    stream.put('"');
}

void writeBlanks(std::ostream& stream, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        stream.put(' ');
}

bool isContainer(const JsonValue* value)
{
    return value->getType() == JsonValue::TYPE_OBJECT || value->getType() == JsonValue::TYPE_ARRAY;
}
}

JsonValue* JsonValue::makeBool(bool value)
{
    JsonValue* v = new JsonValue();
    v->mType = TYPE_BOOL;
    v->mBool = value;
    return v;
}

JsonValue* JsonValue::makeNumber(double value, NumberKind kind)
{
    JsonValue* v = new JsonValue();
    v->mType = TYPE_NUMBER;
    v->mNumberKind = kind;
    v->mNumber = value;
    return v;
}

JsonValue* JsonValue::makeString(const char* text)
{
    JsonValue* v = new JsonValue();
    v->mType = TYPE_STRING;
    v->mString = json_value_detail::copyText(text);
    return v;
}

JsonValue* JsonValue::makeObject()
{
    JsonValue* v = new JsonValue();
    v->mType = TYPE_OBJECT;
    v->mObject = new Object();
    return v;
}

JsonValue* JsonValue::makeArray()
{
    JsonValue* v = new JsonValue();
    v->mType = TYPE_ARRAY;
    v->mArray = new Array();
    return v;
}

void JsonValue::releasePayload()
{
    switch (mType)
    {
    case TYPE_STRING:
        delete[] mString;
        mString = nullptr;
        break;
    case TYPE_OBJECT:
        deleteObject(mObject);
        mObject = nullptr;
        break;
    case TYPE_ARRAY:
        deleteArrayElements(mArray);
        delete mArray;
        mArray = nullptr;
        break;
    default:
        break;
    }
}

void JsonValue::deleteObjectMembers(Object* object)
{
    if (object == nullptr)
        return;
    for (auto& member : *object)
        delete member.second;
    Object().swap(*object);
}

void JsonValue::deleteObject(Object* object)
{
    deleteObjectMembers(object);
    delete object;
}

void JsonValue::deleteArrayElements(Array* array)
{
    if (array == nullptr)
        return;
    for (JsonValue* element : *array)
        delete element;
    Array().swap(*array);
}

void JsonValue::addMember(Object& object, const char* name, JsonValue* value)
{
    auto inserted = object.emplace(name != nullptr ? name : "", value);
    // A name given twice keeps one value; the other is not leaked.
    if (!inserted.second)
    {
        delete inserted.first->second;
        inserted.first->second = value;
    }
}

void JsonValue::addStringMember(Object& object, const char* name, const char* text)
{
    addMember(object, name, makeString(text));
}

JsonValue& JsonValue::assign(const JsonValue& source)
{
    // Build the new payload first: source may live below this value.
    Type type = source.mType;
    NumberKind kind = KIND_NONE;
    bool boolValue = false;
    double number = 0.0;
    char* text = nullptr;
    Object* object = nullptr;
    Array* array = nullptr;
    switch (type)
    {
    case TYPE_BOOL: boolValue = source.mBool; break;
    case TYPE_NUMBER:
        kind = source.mNumberKind;
        number = source.mNumber;
        break;
    case TYPE_STRING: text = json_value_detail::copyText(source.mString); break;
    case TYPE_OBJECT: object = cloneObject(*source.mObject); break;
    case TYPE_ARRAY: array = cloneArray(*source.mArray); break;
    default: type = TYPE_NULL; break;
    }
    releasePayload();
    mType = type;
    mNumberKind = kind;
    switch (type)
    {
    case TYPE_BOOL: mBool = boolValue; break;
    case TYPE_NUMBER: mNumber = number; break;
    case TYPE_STRING: mString = text; break;
    case TYPE_OBJECT: mObject = object; break;
    case TYPE_ARRAY: mArray = array; break;
    default: mArray = nullptr; break;
    }
    return *this;
}

JsonValue* JsonValue::clone(const JsonValue& source)
{
    JsonValue* v = new JsonValue();
    v->assign(source);
    return v;
}

JsonValue::Object* JsonValue::cloneObject(const Object& object)
{
    Object* copy = new Object();
    copy->reserve(object.size());
    for (const auto& member : object)
        copy->emplace(member.first, clone(*member.second));
    return copy;
}

JsonValue::Array* JsonValue::cloneArray(const Array& array)
{
    Array* copy = new Array();
    copy->reserve(array.size());
    for (const JsonValue* element : array)
        copy->push_back(clone(*element));
    return copy;
}

void JsonValue::write(const JsonValue& value, std::ostream& stream, uint32_t flags, uint32_t depth)
{
    const bool compact = (flags & WRITE_COMPACT) != 0;
    switch (value.mType)
    {
    case TYPE_BOOL:
        stream << (value.mBool ? "true" : "false");
        break;
    case TYPE_NUMBER:
        if ((flags & WRITE_ANNOTATE) != 0 && value.mNumberKind != KIND_NONE && value.mNumberKind <= KIND_DOUBLE)
            stream << '(' << json_value_detail::KIND_NAMES[value.mNumberKind] << ')';
        json_value_detail::writeNumber(value.mNumber, value.mNumberKind, stream);
        break;
    case TYPE_STRING:
        json_value_detail::writeString(value.mString, stream);
        break;
    case TYPE_OBJECT:
        writeObject(*value.mObject, stream, flags, depth);
        break;
    case TYPE_ARRAY:
    {
        const Array& array = *value.mArray;
        if (array.empty())
        {
            stream << "[]";
            break;
        }
        stream.put('[');
        if (!compact)
            stream.put('\n');
        for (size_t i = 0; i < array.size(); ++i)
        {
            if (i > 0)
            {
                stream.put(',');
                if (!compact)
                    stream.put('\n');
            }
            if (!compact)
                json_value_detail::writeBlanks(stream, 2 * (depth + 1));
            write(*array[i], stream, flags, depth + 1);
        }
        if (!compact)
        {
            stream.put('\n');
            json_value_detail::writeBlanks(stream, 2 * depth);
        }
        stream.put(']');
        break;
    }
    default:
        stream << "null";
        break;
    }
}

std::ostream& JsonValue::writeObject(const Object& object, std::ostream& stream, uint32_t flags, uint32_t depth)
{
    const bool compact = (flags & WRITE_COMPACT) != 0;
    if (object.empty())
        return stream << "{}";
    stream.put('{');
    if (!compact)
        stream.put('\n');
    bool first = true;
    auto writeMember = [&](const std::string& name, const JsonValue& value) {
        if (!first)
        {
            stream.put(',');
            if (!compact)
                stream.put('\n');
        }
        first = false;
        if (!compact)
            json_value_detail::writeBlanks(stream, 2 * depth + 2);
        // Names are escaped like string values: scripts choose them.
        json_value_detail::writeString(name.c_str(), stream);
        stream.put(':');
        write(value, stream, flags, depth + 1);
    };
    if ((flags & WRITE_SCALARS_FIRST) != 0)
    {
        for (const auto& member : object)
        {
            if (!json_value_detail::isContainer(member.second))
                writeMember(member.first, *member.second);
        }
        for (const auto& member : object)
        {
            if (json_value_detail::isContainer(member.second))
                writeMember(member.first, *member.second);
        }
    }
    else
    {
        for (const auto& member : object)
            writeMember(member.first, *member.second);
    }
    if (!compact)
    {
        stream.put('\n');
        json_value_detail::writeBlanks(stream, 2 * depth);
    }
    return stream.put('}');
}
