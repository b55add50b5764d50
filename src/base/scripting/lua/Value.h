#pragma once
// The values native functions exchange with scripts. A `Value` is a 16-byte tagged record: an
// 8-byte payload read according to `type`, then a word whose bit 0 (`owned`) marks a heap buffer
// that belongs to the value and whose bits 1 to 23 (`count`) hold an element count or byte length.
// It has no constructor: call records are cleared by MethodInvocation::reset, and readers test
// `type` before they read `data`.
//
// Ownership: converted arguments never own their buffers (texts and byte arrays point into the
// VM's strings; element arrays, nested values and references belong to the binding, which frees or
// keeps them). A result with `owned` set was allocated with new[] and is freed with delete[] right
// after it was pushed to the script; with `owned` clear the buffer is borrowed and left alone.
#include <cstdint>

// A script table or function held by native code: a registry reference of the script system that
// made it. Once that system is gone (`generation` differs from the current one) the reference is
// stale and never dereferenced. Allocated with new; released through
// LuauScriptSystem::releaseReference.
struct ScriptReference
{
    int32_t ref;
    int32_t generation;
};

// The payload of a script object's userdata, owned by the VM. `object` is null once the native
// object has been destroyed; `className` names the class (the key of its metatable in the registry)
// and must outlive the object (bindings pass their static class name).
struct ScriptObjectHandle
{
    void* object;
    const char* className;
};

// Runs when the VM frees a script object's userdata; receives its ScriptObjectHandle.
using ScriptObjectDestructor = void (*)(void* handle);

struct Value
{
    enum Type : int32_t
    {
        VoidType = 0, // no value; in declarations: any type, optional when trailing
        IntType = 1,
        UIntType = 2,
        BoolType = 3,
        FloatType = 4,
        DoubleType = 5,
        StringType = 6,     // NUL-terminated UTF-8 text or null
        PointerType = 7,    // light userdata
        ObjectType = 8,     // ScriptReference* or null
        ArrayType = 9,      // `count` Values
        ByteArrayType = 10, // `count` bytes, not NUL-terminated
        IntArrayType = 11,  // `count` int32_t
        FloatArrayType = 12, // `count` floats
        ClassType = 13,     // ScriptObjectHandle* or null
    };

    // The largest element count or byte length `count` carries.
    static constexpr uint32_t MAX_COUNT = 0x7FFFFFu;

    union Data
    {
        int32_t i32;
        uint32_t u32;
        uint8_t boolean;
        float f32;
        double f64;
        const char* text;
        void* pointer;
        ScriptReference* reference;
        Value* values;
        const uint8_t* bytes;
        int32_t* ints;
        float* floats;
        ScriptObjectHandle* handle;
        uint64_t raw;
    };

    Data data;
    int32_t type;
    uint32_t owned : 1;
    uint32_t count : 23;

    // The truth value for integers, booleans, numbers (0, -0 and NaN are false), pointers, references
    // and live script objects; defaultValue for the other types (nothing, texts and arrays).
    bool toBool(bool defaultValue) const;
    // The word for a type in argument messages ("Nil", "Int", ..., "Table" for ObjectType, "Class").
    static const char* getTypeName(int32_t type);

    // Setters for the common results; they leave `owned` and `count` cleared unless given.
    void setVoid() { set(VoidType); data.raw = 0; }
    void setInt(int32_t value) { set(IntType); data.i32 = value; }
    void setUInt(uint32_t value) { set(UIntType); data.u32 = value; }
    void setBool(bool value) { set(BoolType); data.raw = 0; data.boolean = value ? 1 : 0; }
    void setFloat(float value) { set(FloatType); data.f32 = value; }
    void setDouble(double value) { set(DoubleType); data.f64 = value; }
    // With ownedText the text was allocated with new[] and is freed once pushed.
    void setString(const char* value, bool ownedText = false) { set(StringType, ownedText); data.text = value; }
    void setPointer(void* value) { set(PointerType); data.pointer = value; }
    void setObject(ScriptReference* value) { set(ObjectType); data.reference = value; }
    void setClass(ScriptObjectHandle* value) { set(ClassType); data.handle = value; }
    // A byte, element or value array of elementCount entries (cut to MAX_COUNT); with ownedBuffer it
    // was allocated with new[] of its element type and is freed once pushed.
    void setArray(int32_t arrayType, const void* buffer, uint32_t elementCount, bool ownedBuffer)
    {
        set(arrayType, ownedBuffer, elementCount);
        data.pointer = const_cast<void*>(buffer);
    }

private:
    void set(int32_t newType, bool ownedBuffer = false, uint32_t elementCount = 0)
    {
        type = newType;
        owned = ownedBuffer ? 1u : 0u;
        count = elementCount & MAX_COUNT;
    }
};

static_assert(sizeof(Value) == 16, "script values are 16-byte records");
