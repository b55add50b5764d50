#pragma once
// The text side of the scene writer: the stream every element writer writes to, the file table that
// ties the Files section to everything that names a file, and the value writers that give every
// attribute of a saved scene one syntax. Texts go out escaped and as Latin-1; characters that
// Latin-1 cannot hold (U+00FF and above) become character references, which the XML parser turns back
// into the characters on load, so no name or path loses a character. The few characters XML cannot
// carry at all, not even as references, are replaced with a warning, so a saved scene always loads.
#include <cstdint>
#include <map>
#include <string>
#include <utility>

class File;
class Texture;

// Writes text to a File or appends it to a string (element writers that build a section in memory
// first use the string form; both give byte-identical text). Remembers whether any write to the file
// failed, so the caller can refuse to replace a target with a short file.
class FileOutputStream
{
public:
    // The file is not owned. With crlf set every "\n" goes out as "\r\n".
    explicit FileOutputStream(File* file, bool crlf = false);
    explicit FileOutputStream(std::string* buffer);

    void writeString(const char* text);
    void writeStdString(const std::string& text);
    void writeBytes(const char* data, uint32_t size);
    // "%u", "%d" and "%g" (of the value as a double), locale-free.
    void writeUInt(uint32_t value);
    void writeInt(int32_t value);
    void writeFloat(float value);

    // True when a write to the file accepted fewer bytes than it was given.
    bool hasFailed() const { return mFailed; }
    File* getFile() const { return mFile; }

    // What the texts written now belong to ("node 'a' (12)"), named by the warning about characters
    // that had to be replaced; empty when nobody said. Set through I3DSave::TextSubject.
    const std::string& getSubject() const;
    void setSubject(std::string subject) { mSubject = {std::move(subject), nullptr, nullptr, 0}; }

    // The subject as given: either a text or the parts of I3DSave::describeSubject, which are only
    // put together when a warning asks (the parts' strings must outlive the subject).
    struct Subject
    {
        std::string text;
        const char* kind = nullptr;
        const char* name = nullptr;
        uint32_t id = 0;
    };
    const Subject& getSubjectParts() const { return mSubject; }
    void setSubjectParts(Subject subject) { mSubject = std::move(subject); }

private:
    File* mFile = nullptr;
    std::string* mBuffer = nullptr;
    bool mCrlf = false;
    bool mFailed = false;
    mutable Subject mSubject;
};

namespace I3DSave
{
// One file the saved scene names. Kinds: 0 texture, 1 data file of a node kind that saves its own
// data, 2 audio sample, 3 custom shader, 4 any other file.
struct FileEntry
{
    uint32_t fileId = 0;
    int32_t referenceCount = 0;
    std::string fileName;
    uint32_t kind = 4;
    // The texture that produced the entry, when one did.
    const Texture* source = nullptr;
    // 0 not given, 1 sRGB, 2 linear.
    uint8_t colorProfile = 0;
    // The scene writer writes this file itself (terrain data); callers that copy files skip it.
    bool savedWithScene = false;
    // Listed only as the default texture of a custom-shader parameter.
    bool customShaderDefault = false;
};

// Ordered by file name, byte-wise: the Files section lists entries in this order.
using FileTable = std::map<std::string, FileEntry>;

// The entry's fileId, 0 when the name is not in the table.
uint32_t findFileId(const std::string& fileName, const FileTable& files);
// A new entry with the next id (the counter is advanced) and count 1, or the existing entry's count
// raised. Returns the entry.
FileEntry& registerFile(FileTable& files, const std::string& fileName, uint32_t kind, bool savedWithScene,
                        uint32_t& fileCounter);

// Replaces, in place, every character that XML 1.0 cannot carry even as a character reference by
// U+FFFD: the control characters U+0001 to U+001F other than tab, line feed and carriage return, and
// U+FFFE and U+FFFF. Bytes that are not UTF-8 are left for encodeText, which takes them as Latin-1.
// Returns how many characters were replaced.
uint32_t replaceCharactersXmlCannotHold(std::string& utf8);

// Escapes a UTF-8 text for an attribute value or element text (line feed and carriage return as
// references first, then "&", quote, "<" and ">") and converts it to Latin-1, code points U+00FF and
// above as "&#xHHHH;" references. Characters XML cannot carry are replaced first (see above); their
// count goes to replaced when it is given.
std::string encodeText(const char* utf8, uint32_t* replaced = nullptr);
inline std::string encodeText(const std::string& utf8, uint32_t* replaced = nullptr)
{
    return encodeText(utf8.c_str(), replaced);
}

// "kind 'name' (id)", the name as the file will hold it; for TextSubject.
std::string describeSubject(const char* kind, const char* name, uint32_t id);

// Names what the texts written during its lifetime belong to; the stream's previous subject comes
// back at its end, so nested elements (a node inside a node) name themselves and then their parent.
class TextSubject
{
public:
    TextSubject(FileOutputStream& out, std::string subject);
    // The subject describeSubject(kind, name, id) would give, made only if a warning needs it.
    TextSubject(FileOutputStream& out, const char* kind, const char* name, uint32_t id);
    ~TextSubject();
    TextSubject(const TextSubject&) = delete;
    TextSubject& operator=(const TextSubject&) = delete;

private:
    FileOutputStream& mOut;
    FileOutputStream::Subject mPrevious;
};

// 2 x depth + 2 blanks; deep levels are written in chunks of at most 90 levels.
void writeIndent(FileOutputStream& out, uint32_t depth);

// Each writes one attribute: a blank, the name, '="', the value and '"'. A text that holds
// characters XML cannot carry is written with U+FFFD in their place and logs a warning that names
// the attribute, the stream's subject and the text as written.
void writeNameAttribute(FileOutputStream& out, const char* text);
void writeTextAttribute(FileOutputStream& out, const char* name, const char* text);
void writeBoolAttribute(FileOutputStream& out, const char* name, bool value);
void writeFloatAttribute(FileOutputStream& out, const char* name, float value);
void writeUIntAttribute(FileOutputStream& out, const char* name, uint32_t value);
void writeIntAttribute(FileOutputStream& out, const char* name, int32_t value);
void writeHexAttribute(FileOutputStream& out, const char* name, uint32_t value);
void writeFloatListAttribute(FileOutputStream& out, const char* name, const float* values, uint32_t count);
void writeUIntListAttribute(FileOutputStream& out, const char* name, const char* separator, const uint32_t* values,
                            uint32_t count);
} // namespace I3DSave
