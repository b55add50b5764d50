#include "base/3d/i3d/I3DSaveStream.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/io/File.h"
#include "base/misc/Log.h"
#include "base/misc/StringUtil.h"
#include "base/misc/Utf8Util.h"

namespace i3d_save_stream_detail
{
// Numbers go out through std::to_chars, which never looks at the locale (a decimal comma would make
// the file unreadable) and writes the same text as printf's "%g" in the "C" locale: six significant
// digits, trailing zeros dropped, an exponent below 1e-4 and from 1e6 on.
uint32_t formatFloat(char* buffer, size_t size, float value)
{
    // Whole numbers below a million, the bulk of a scene (0, 1, ids, counts), print as integers;
    // "-0" keeps its sign as "%g" does.
    if (value > -1e6f && value < 1e6f && value == static_cast<float>(static_cast<int32_t>(value)))
    {
        char* first = buffer;
        if (std::signbit(value))
            *first++ = '-';
        const std::to_chars_result result =
            std::to_chars(first, buffer + size, static_cast<uint32_t>(std::fabs(value)));
        return static_cast<uint32_t>(result.ptr - buffer);
    }
    const std::to_chars_result result =
        std::to_chars(buffer, buffer + size, static_cast<double>(value), std::chars_format::general, 6);
    return result.ec == std::errc() ? static_cast<uint32_t>(result.ptr - buffer) : 0;
}

template <typename T>
uint32_t formatInteger(char* buffer, size_t size, T value, int base = 10)
{
    const std::to_chars_result result = std::to_chars(buffer, buffer + size, value, base);
    return result.ec == std::errc() ? static_cast<uint32_t>(result.ptr - buffer) : 0;
}
} // namespace i3d_save_stream_detail

FileOutputStream::FileOutputStream(File* file, bool crlf) : mFile(file), mCrlf(crlf) {}

FileOutputStream::FileOutputStream(std::string* buffer) : mBuffer(buffer) {}

const std::string& FileOutputStream::getSubject() const
{
    if (mSubject.kind != nullptr)
    {
        mSubject.text = I3DSave::describeSubject(mSubject.kind, mSubject.name, mSubject.id);
        mSubject.kind = nullptr;
    }
    return mSubject.text;
}

void FileOutputStream::writeBytes(const char* data, uint32_t size)
{
    if (size == 0)
        return;
    if (mBuffer)
    {
        mBuffer->append(data, size);
        return;
    }
    if (!mFile)
    {
        mFailed = true;
        return;
    }
    if (mCrlf)
    {
        if (mFile->writeTextCRLF(data, size) == File::IO_ERROR)
            mFailed = true;
        return;
    }
    if (mFile->write(data, size) != size)
        mFailed = true;
}

void FileOutputStream::writeString(const char* text)
{
    writeBytes(text, uint32_t(std::strlen(text)));
}

void FileOutputStream::writeStdString(const std::string& text)
{
    writeBytes(text.data(), uint32_t(text.size()));
}

void FileOutputStream::writeUInt(uint32_t value)
{
    char buffer[16];
    writeBytes(buffer, i3d_save_stream_detail::formatInteger(buffer, sizeof(buffer), value));
}

void FileOutputStream::writeInt(int32_t value)
{
    char buffer[16];
    writeBytes(buffer, i3d_save_stream_detail::formatInteger(buffer, sizeof(buffer), value));
}

void FileOutputStream::writeFloat(float value)
{
    char buffer[48];
    writeBytes(buffer, i3d_save_stream_detail::formatFloat(buffer, sizeof(buffer), value));
}

namespace I3DSave
{
uint32_t findFileId(const std::string& fileName, const FileTable& files)
{
    auto it = files.find(fileName);
    return it == files.end() ? 0 : it->second.fileId;
}

FileEntry& registerFile(FileTable& files, const std::string& fileName, uint32_t kind, bool savedWithScene,
                        uint32_t& fileCounter)
{
    auto [it, inserted] = files.try_emplace(fileName);
    FileEntry& entry = it->second;
    if (inserted)
    {
        entry.fileId = fileCounter++;
        entry.referenceCount = 1;
        entry.fileName = fileName;
        entry.kind = kind;
        entry.savedWithScene = savedWithScene;
    }
    else
    {
        ++entry.referenceCount;
    }
    return entry;
}

uint32_t replaceCharactersXmlCannotHold(std::string& utf8)
{
    static const char kReplacement[] = "\xEF\xBF\xBD"; // U+FFFD
    uint32_t replaced = 0;
    size_t i = 0;
    while (i < utf8.size())
    {
        const uint8_t c = uint8_t(utf8[i]);
        size_t length = 0;
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
            length = 1;
        // U+FFFE and U+FFFF. 0xEF never continues a sequence, so it starts a character here just as
        // it does for encodeText's decoding.
        else if (c == 0xEF && i + 2 < utf8.size() && uint8_t(utf8[i + 1]) == 0xBF &&
                 (uint8_t(utf8[i + 2]) == 0xBE || uint8_t(utf8[i + 2]) == 0xBF))
            length = 3;
        if (length == 0)
        {
            ++i;
            continue;
        }
        utf8.replace(i, length, kReplacement, 3);
        i += 3;
        ++replaced;
    }
    return replaced;
}

namespace
{
// Printable ASCII (and tab) without the characters XML escapes: such a text is written as it is.
bool isPlainText(const char* text, size_t& length)
{
    const char* p = text;
    for (; *p; ++p)
    {
        const uint8_t c = uint8_t(*p);
        if ((c < 0x20 && c != '\t') || c > 0x7E || c == '&' || c == '"' || c == '<' || c == '>')
            return false;
    }
    length = size_t(p - text);
    return true;
}
} // namespace

std::string encodeText(const char* utf8, uint32_t* replaced)
{
    size_t plainLength = 0;
    if (isPlainText(utf8 ? utf8 : "", plainLength))
    {
        if (replaced)
            *replaced = 0;
        return std::string(utf8 ? utf8 : "", plainLength);
    }
    std::string escaped = utf8 ? utf8 : "";
    const uint32_t count = replaceCharactersXmlCannotHold(escaped);
    if (replaced)
        *replaced = count;
    escapeXmlEntities(escaped);
    std::string out;
    out.reserve(escaped.size());
    const char* p = escaped.c_str();
    while (*p)
    {
        uint32_t codePoint = 0;
        uint32_t length = getUtf8CharLength(p);
        if (length == 0)
        {
            // Not UTF-8: the byte is taken as the Latin-1 character it already is.
            codePoint = uint8_t(*p);
            length = 1;
        }
        else
        {
            utf8Decode(p, codePoint);
        }
        p += length;
        if (codePoint < 0xFF)
        {
            out.push_back(char(uint8_t(codePoint)));
        }
        else
        {
            char reference[16];
            std::snprintf(reference, sizeof(reference), "&#x%X;", codePoint);
            out += reference;
        }
    }
    return out;
}

std::string describeSubject(const char* kind, const char* name, uint32_t id)
{
    std::string shown = name ? name : "";
    replaceCharactersXmlCannotHold(shown);
    return std::string(kind) + " '" + shown + "' (" + std::to_string(id) + ")";
}

TextSubject::TextSubject(FileOutputStream& out, std::string subject) : mOut(out), mPrevious(out.getSubjectParts())
{
    mOut.setSubject(std::move(subject));
}

TextSubject::TextSubject(FileOutputStream& out, const char* kind, const char* name, uint32_t id)
    : mOut(out), mPrevious(out.getSubjectParts())
{
    mOut.setSubjectParts({std::string(), kind, name, id});
}

TextSubject::~TextSubject()
{
    mOut.setSubjectParts(std::move(mPrevious));
}

void writeIndent(FileOutputStream& out, uint32_t depth)
{
    static const char blanks[] = "                                                                           "
                                 "                                                                           "
                                 "                                                  ";
    static_assert(sizeof(blanks) - 1 >= 2 * 90 + 2, "room for one chunk of indentation");
    do
    {
        const uint32_t chunk = depth > 90 ? 90 : depth;
        out.writeBytes(blanks, 2 * chunk + 2);
        depth -= chunk;
    } while (depth > 0);
}

namespace
{
void beginAttribute(FileOutputStream& out, const char* name)
{
    out.writeString(" ");
    out.writeString(name);
    out.writeString("=\"");
}
} // namespace

void writeNameAttribute(FileOutputStream& out, const char* text)
{
    writeTextAttribute(out, "name", text);
}

void writeTextAttribute(FileOutputStream& out, const char* name, const char* text)
{
    size_t plainLength = 0;
    if (isPlainText(text ? text : "", plainLength))
    {
        beginAttribute(out, name);
        out.writeBytes(text ? text : "", uint32_t(plainLength));
        out.writeBytes("\"", 1);
        return;
    }
    std::string value = text ? text : "";
    // A raw control character makes the whole file unreadable, and XML has no reference for it
    // either: the text is saved with a visible stand-in and the user is told which one changed.
    const uint32_t replaced = replaceCharactersXmlCannotHold(value);
    if (replaced != 0)
    {
        const std::string& subject = out.getSubject();
        Log::getInstance().printWarning(
            "Warning: Replaced %u character(s) that XML cannot hold by U+FFFD in attribute '%s'%s%s: '%s'.\n",
            replaced, name, subject.empty() ? "" : " of ", subject.c_str(), value.c_str());
    }
    beginAttribute(out, name);
    out.writeStdString(encodeText(value));
    out.writeString("\"");
}

void writeBoolAttribute(FileOutputStream& out, const char* name, bool value)
{
    beginAttribute(out, name);
    out.writeString(value ? "true\"" : "false\"");
}

void writeFloatAttribute(FileOutputStream& out, const char* name, float value)
{
    beginAttribute(out, name);
    out.writeFloat(value);
    out.writeString("\"");
}

void writeUIntAttribute(FileOutputStream& out, const char* name, uint32_t value)
{
    beginAttribute(out, name);
    out.writeUInt(value);
    out.writeString("\"");
}

void writeIntAttribute(FileOutputStream& out, const char* name, int32_t value)
{
    beginAttribute(out, name);
    out.writeInt(value);
    out.writeString("\"");
}

void writeHexAttribute(FileOutputStream& out, const char* name, uint32_t value)
{
    char buffer[16] = {'0', 'x'};
    const uint32_t length = 2 + i3d_save_stream_detail::formatInteger(buffer + 2, sizeof(buffer) - 2, value, 16);
    beginAttribute(out, name);
    out.writeBytes(buffer, length);
    out.writeString("\"");
}

void writeFloatListAttribute(FileOutputStream& out, const char* name, const float* values, uint32_t count)
{
    beginAttribute(out, name);
    for (uint32_t i = 0; i < count; ++i)
    {
        if (i > 0)
            out.writeString(" ");
        out.writeFloat(values[i]);
    }
    out.writeString("\"");
}

void writeUIntListAttribute(FileOutputStream& out, const char* name, const char* separator, const uint32_t* values,
                            uint32_t count)
{
    beginAttribute(out, name);
    for (uint32_t i = 0; i < count; ++i)
    {
        if (i > 0)
            out.writeString(separator);
        out.writeUInt(values[i]);
    }
    out.writeString("\"");
}
} // namespace I3DSave
