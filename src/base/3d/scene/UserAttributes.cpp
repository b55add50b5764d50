#include "base/3d/scene/UserAttributes.h"

#include <cstring>

void UserAttributeValue::setString(const char* text)
{
    freeText();
    if (text == nullptr)
        return;
    size_t length = std::strlen(text) + 1;
    value.text = new char[length];
    std::memcpy(value.text, text, length);
}

void UserAttributeValue::freeText()
{
    if (hasText())
    {
        delete[] value.text;
        value.text = nullptr;
    }
}

UserAttributeValue* UserAttributes::find(const std::string& name) const
{
    auto it = mValues.find(name);
    return it != mValues.end() ? it->second : nullptr;
}

UserAttributeValue* UserAttributes::getOrCreate(const std::string& name, uint32_t type)
{
    auto it = mValues.find(name);
    if (it != mValues.end())
        return it->second;
    UserAttributeValue* value = new UserAttributeValue(type);
    mValues.emplace(name, value);
    return value;
}

bool UserAttributes::remove(const std::string& name)
{
    auto it = mValues.find(name);
    if (it == mValues.end())
        return false;
    delete it->second;
    mValues.erase(it);
    return true;
}

void UserAttributes::copyFrom(const UserAttributes& other)
{
    if (&other == this)
        return;
    // Most nodes have no attributes: nothing to free, nothing to copy.
    if (mValues.empty() && other.mValues.empty())
        return;
    clear();
    for (const auto& entry : other.mValues)
    {
        const UserAttributeValue* source = entry.second;
        UserAttributeValue* copy = new UserAttributeValue(source->type);
        if (source->hasText())
            copy->setString(source->value.text);
        else
            copy->value.bits = source->value.bits;
        mValues.emplace(entry.first, copy);
    }
}

void UserAttributes::freeValues()
{
    for (auto& entry : mValues)
        delete entry.second;
    mValues.clear();
}
