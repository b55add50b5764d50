#pragma once
// A read-only collection of files addressed by name, such as a zip archive.
class File;

class FileArchive
{
public:
    virtual ~FileArchive() = default;
    virtual bool isOpen() = 0;
    // The caller owns the file; null when the entry cannot be served.
    virtual File* openFile(const char* name) = 0;
    virtual bool fileExists(const char* name) = 0;
};
