#include "base/3d/post/TextureFont.h"

#include "base/misc/Utf8Util.h"

void TextureFont::replaceUnrenderableCharacters(const char* text, uint32_t replacement, std::string& out) const
{
    out.clear();
    if (text == nullptr)
        return;
    char replacementBytes[4];
    const uint32_t replacementLength = utf8Encode(replacement, replacementBytes);
    const char* p = text;
    while (*p != '\0')
    {
        uint32_t codePoint = 0;
        const uint32_t length = getUtf8CharLength(p);
        if (length != 0 && utf8Decode(p, codePoint) == length && canRenderCharacter(codePoint))
        {
            out.append(p, length);
            p += length;
            continue;
        }
        out.append(replacementBytes, replacementLength);
        p += length != 0 ? length : 1;
    }
}
