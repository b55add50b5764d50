#pragma once
// Run-time descriptions of plain value types, so that settings records can be read, written,
// compared and printed field by field without code per field. A value is always passed as a
// pointer to its storage (record address plus the field's position). Conversions never log: the
// callers decide what a failed conversion means and print their own message.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CppReflectionType
{
public:
    virtual ~CppReflectionType() = default;

    virtual uint32_t getSize() const = 0;
    virtual uint32_t getAlignment() const = 0;
    virtual const char* getName() const = 0;
    // Replaces out by the value's text.
    virtual void toString(std::string& out, const void* value) const = 0;
    // Parses the whole text; false (value untouched) when it is not a valid text of the type.
    virtual bool fromString(void* value, const char* text) const = 0;
    virtual bool equals(const void* a, const void* b) const = 0;
    // The selectable texts joined by "|"; empty for types without choices.
    virtual void getOptions(std::string& out) const = 0;
};

// The reflected basic types, one process-wide instance each. Numbers are converted without regard
// to the locale: settings files written on one machine must read back on every other.
class CppReflectionTypeBasic : public CppReflectionType
{
public:
    enum Kind : uint32_t
    {
        KIND_UINT32 = 0,
        KIND_UINT64 = 1,
        KIND_BOOL = 2,
        KIND_FLOAT = 3
    };

    static const CppReflectionTypeBasic& getUInt32();
    static const CppReflectionTypeBasic& getUInt64();
    static const CppReflectionTypeBasic& getBool();
    static const CppReflectionTypeBasic& getFloat();

    uint32_t getSize() const override;
    uint32_t getAlignment() const override;
    // "unsigned int", "unsigned long long", "bool", "float".
    const char* getName() const override;
    // Decimal for the unsigned types, "true"/"false", "%f" (six decimals) for floats.
    void toString(std::string& out, const void* value) const override;
    // Unsigned: base-10 digits after optional leading blanks, nothing behind, within range. Bool:
    // "true" or "false" in any case. Float: a finite number after optional leading blanks, nothing
    // behind.
    bool fromString(void* value, const char* text) const override;
    // Bit patterns compare, so 0.0 and -0.0 differ and a NaN equals itself.
    bool equals(const void* a, const void* b) const override;
    void getOptions(std::string& out) const override { out.clear(); }

    Kind getKind() const { return mKind; }

private:
    explicit CppReflectionTypeBasic(Kind kind) : mKind(kind) {}

    Kind mKind;
};

// A reflected 32-bit enumeration. Each member is defined by one text "first;second;...": the parts
// are trimmed of blanks, the first is the display name and every part is accepted when parsing,
// without regard to case.
class CppReflectionTypeEnumBase : public CppReflectionType
{
public:
    struct Member
    {
        int32_t value = 0;
        std::vector<std::string> names;
    };
    // One member's definition, used by the table builders.
    struct MemberText
    {
        int32_t value;
        const char* text;
    };

    CppReflectionTypeEnumBase(const char* name, const MemberText* members, uint32_t count);

    uint32_t getSize() const override { return 4; }
    uint32_t getAlignment() const override { return 4; }
    const char* getName() const override { return mName.c_str(); }
    // The display name of the first member with the value, else "<unknown enum value>".
    void toString(std::string& out, const void* value) const override;
    // The value of the first member (in member order) with a name equal to text, ignoring case.
    bool fromString(void* value, const char* text) const override;
    bool equals(const void* a, const void* b) const override;
    // The display names in member order joined by "|".
    void getOptions(std::string& out) const override;

    const std::vector<Member>& getMembers() const { return mMembers; }
    uint32_t getValueCount() const { return mValueCount; }

private:
    std::string mName;
    std::vector<Member> mMembers;
    uint32_t mValueCount = 0;
};

// One reflected type per enumeration; T only gives each its own identity.
template <typename T>
class CppReflectionTypeEnum : public CppReflectionTypeEnumBase
{
public:
    static_assert(sizeof(T) == 4, "reflected enumerations are 32-bit");
    using CppReflectionTypeEnumBase::CppReflectionTypeEnumBase;
};

// A reflected record: its fields in record order, each with its type, declared member name, byte
// position, settings key, label and feature mask.
class CppReflectionTypeStruct : public CppReflectionType
{
public:
    struct Field
    {
        const CppReflectionType* type = nullptr; // not owned
        std::string memberName;
        uint32_t position = 0;
        // Empty keys are skipped by every file operation.
        std::string key;
        std::string label;
        // 0: always taken part; otherwise only when it shares a bit with the scalability feature mask.
        uint32_t featureMask = 0;
    };
    // A field as the table builders give it; position 0 places the field at the next position
    // aligned to its type.
    struct FieldDesc
    {
        const CppReflectionType* type;
        const char* memberName;
        uint32_t position;
        const char* key;
        const char* label;
        uint32_t featureMask;
    };

    CppReflectionTypeStruct(const char* name, uint32_t size, uint32_t alignment);

    // Builds the process-wide description of the hardware settings record from its field table
    // (once; later calls return the same object unchanged).
    static const CppReflectionTypeStruct& registerStruct(const FieldDesc* fields, uint32_t count, uint32_t size);
    // Appends the fields in order, placing those without a position.
    void addFields(const FieldDesc* fields, uint32_t count);

    uint32_t getSize() const override { return mSize; }
    uint32_t getAlignment() const override { return mAlignment; }
    const char* getName() const override { return mName.c_str(); }
    // Records have no text form: "<not yet implemented>".
    void toString(std::string& out, const void* value) const override;
    bool fromString(void* value, const char* text) const override;
    // True when every field's type reports its two values equal.
    bool equals(const void* a, const void* b) const override;
    void getOptions(std::string& out) const override { out.clear(); }

    const std::vector<Field>& getFields() const { return mFields; }
    // Null when no field has that key.
    const Field* findFieldByKey(const char* key) const;
    uint32_t getMaxKeyLength() const { return mMaxKeyLength; }

private:
    std::string mName;
    uint32_t mSize;
    uint32_t mAlignment;
    std::vector<Field> mFields;
    uint32_t mMaxKeyLength = 0;
};
