#pragma once
// Named, typed values that content creators attach to a scene node and scripts read and write. The
// map orders names byte-wise (a shorter name before a longer one with the same beginning); lookups
// are exact and case-sensitive.
#include <cstdint>
#include <map>
#include <string>

struct UserAttributeValue
{
    static constexpr uint32_t TYPE_BOOLEAN = 0;
    static constexpr uint32_t TYPE_INTEGER = 1;
    static constexpr uint32_t TYPE_FLOAT = 2;
    static constexpr uint32_t TYPE_STRING = 3;
    static constexpr uint32_t TYPE_SCRIPT_CALLBACK = 4;
    static constexpr uint32_t TYPE_NODE_ID = 5;

    // Interpreted by type; a new value has all 8 bytes zero.
    union
    {
        uint8_t boolean;
        int32_t integer;
        float number;
        char* text; // owned, may be null (types 3 and 4)
        uint32_t nodeId;
        uint64_t bits;
    } value;
    uint32_t type = 0;

    UserAttributeValue() { value.bits = 0; }
    explicit UserAttributeValue(uint32_t valueType) : type(valueType) { value.bits = 0; }
    UserAttributeValue(const UserAttributeValue&) = delete;
    UserAttributeValue& operator=(const UserAttributeValue&) = delete;
    ~UserAttributeValue() { freeText(); }

    bool hasText() const { return type == TYPE_STRING || type == TYPE_SCRIPT_CALLBACK; }
    // Frees the current text when the type holds one, then stores a copy of text (null stays null).
    // Callers set the type to 3 or 4 around it.
    void setString(const char* text);
    const char* getString() const { return hasText() ? value.text : nullptr; }
    // Frees the owned text of a text type.
    void freeText();
};

class UserAttributes
{
public:
    UserAttributes() = default;
    UserAttributes(const UserAttributes&) = delete;
    UserAttributes& operator=(const UserAttributes&) = delete;
    ~UserAttributes() { clear(); }

    UserAttributeValue* find(const std::string& name) const;
    // An existing attribute is returned unchanged, whatever its type; otherwise a zero value of type
    // is inserted.
    UserAttributeValue* getOrCreate(const std::string& name, uint32_t type);
    // False when absent; otherwise frees the value (and its text) and the entry.
    bool remove(const std::string& name);
    // Replaces every attribute by a deep copy of other's (texts copied, node ids kept as they are).
    void copyFrom(const UserAttributes& other);
    void clear()
    {
        if (!mValues.empty())
            freeValues();
    }

    size_t size() const { return mValues.size(); }
    bool empty() const { return mValues.empty(); }
    const std::map<std::string, UserAttributeValue*>& getAll() const { return mValues; }

private:
    void freeValues();

    std::map<std::string, UserAttributeValue*> mValues;
};
