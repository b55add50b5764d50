#pragma once
// The value through which the attributes notebook's controls, the attribute commands and the undo
// history exchange one edited field. A value of kind Pointer carries a payload object (a per-node
// array, a spline point record, a bounding volume); the value itself never owns it: a command that
// is handed a payload owns it from then on (see ValueCommand).
#include <cstdint>
#include <string>
#include <vector>

// The base of every payload, so that whoever owns one can delete it without knowing its kind.
class AttributePayload
{
public:
    virtual ~AttributePayload() = default;
};

// The per-node array of a multi-node field, in the order of the command's node list: one byte per
// node for on/off fields, one float per node for single numbers, three floats per node for vectors.
class AttributeArray : public AttributePayload
{
public:
    AttributeArray() = default;
    explicit AttributeArray(std::vector<float> values) : floats(std::move(values)) {}
    explicit AttributeArray(std::vector<uint8_t> values) : bytes(std::move(values)) {}

    std::vector<float> floats;
    std::vector<uint8_t> bytes;
};

struct AttributeValue
{
    enum Type : int32_t
    {
        TYPE_INTEGER = 0,
        // Bit masks and packed colours; read and compared like TYPE_INTEGER, only the control differs.
        TYPE_UNSIGNED_INTEGER = 1,
        TYPE_BOOL = 2,
        TYPE_FLOAT = 3,
        TYPE_STRING = 4,
        TYPE_POINTER = 5,
        TYPE_NONE = 6
    };

    static AttributeValue makeInteger(int32_t value)
    {
        AttributeValue result;
        result.intValue = static_cast<uint32_t>(value);
        result.type = TYPE_INTEGER;
        return result;
    }
    static AttributeValue makeUnsigned(uint32_t value)
    {
        AttributeValue result;
        result.intValue = value;
        result.type = TYPE_UNSIGNED_INTEGER;
        return result;
    }
    static AttributeValue makeBool(bool value)
    {
        AttributeValue result;
        result.boolValue = value;
        result.type = TYPE_BOOL;
        return result;
    }
    static AttributeValue makeFloat(float value)
    {
        AttributeValue result;
        result.floatValue = value;
        result.type = TYPE_FLOAT;
        return result;
    }
    static AttributeValue makeString(std::string value)
    {
        AttributeValue result;
        result.stringValue = std::move(value);
        result.type = TYPE_STRING;
        return result;
    }
    // The payload goes to whichever command the value is handed to.
    static AttributeValue makePointer(AttributePayload* payload)
    {
        AttributeValue result;
        result.pointerValue = payload;
        result.type = TYPE_POINTER;
        return result;
    }

    // A fresh value of type (the notebook reads a control into one of the prototype's type).
    static AttributeValue ofType(int32_t type)
    {
        AttributeValue result;
        result.type = type;
        return result;
    }

    // The payload as a per-node array, null for any other payload or none.
    AttributeArray* getArray() const { return dynamic_cast<AttributeArray*>(pointerValue); }

    uint32_t intValue = 0;
    bool boolValue = false;
    float floatValue = 0.0f;
    std::string stringValue;
    AttributePayload* pointerValue = nullptr;
    int32_t type = TYPE_NONE;
};
