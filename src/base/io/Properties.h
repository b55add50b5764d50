#pragma once
// Keyed values addressed by text paths, without knowing the storage: settings, descriptions and
// small data files are read and written through this interface (DomXMLFile is the implementation).
// Paths, values and names are UTF-8. Returned texts stay valid until the value is changed.
#include <cstdint>

class Properties
{
public:
    virtual ~Properties() = default;

    // Null when missing; emptyIfMissing gives "" for an element that exists without text.
    virtual const char* getValue(const char* path, bool emptyIfMissing) = 0;
    virtual void setValue(const char* path, const char* value) = 0;
    virtual void addComment(const char* path, const char* text) = 0;
    virtual bool hasProperty(const char* path, bool* elementFound) = 0;
    virtual bool removeProperty(const char* path) = 0;
    virtual bool save() = 0;

    const char* getString(const char* path, const char* defaultValue);
    // Numbers with an optional "-" and "0b", "0o" or "0x" prefix; ok when reading stopped at the
    // end or at a "." ("12.7" gives 12). The partial value is returned also when not ok.
    int32_t tryGetInt(const char* path, bool& ok);
    int32_t getInt(const char* path, int32_t defaultValue);
    uint32_t tryGetUInt(const char* path, bool& ok);
    uint32_t getUInt(const char* path, uint32_t defaultValue);
    // ok only when the whole text was read.
    float tryGetFloat(const char* path, bool& ok);
    float getFloat(const char* path, float defaultValue);
    // "true" or "false" in any letter case.
    bool tryGetBool(const char* path, bool& ok);
    bool getBool(const char* path, bool defaultValue);
    void setBool(const char* path, bool value);
    void setInt(const char* path, int32_t value);
    // Six decimals ("1.500000").
    void setFloat(const char* path, float value);

    // The attribute name at path, else at fallbackPath (may be null), else defaultValue.
    static const char* getAttributeWithFallback(Properties& properties, const char* path, const char* fallbackPath,
                                                const char* name, const char* defaultValue);
    static float getFloatAttributeWithFallback(Properties& properties, const char* path, const char* fallbackPath,
                                               const char* name, float defaultValue);
};

class AttributedProperties : public Properties
{
};
