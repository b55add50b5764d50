// Fuzz target of the zip reader: any bytes as an archive file. Every entry the archive lists is
// opened through the name index and without it; damaged entries must be refused, never served.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/io/File.h"
#include "base/io/ZIPFileArchive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = "/tmp/vantor_zip_fuzz_" + std::to_string(getpid()) + ".zip";
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr)
        return 0;
    std::fwrite(data, 1, size, out);
    std::fclose(out);
    for (bool indexed : {true, false})
    {
        ZIPFileArchive archive(path.c_str(), indexed);
        std::vector<FileEntry> entries;
        archive.listEntries(entries);
        for (const FileEntry& entry : entries)
        {
            archive.fileExists(entry.name.c_str());
            std::unique_ptr<File> file(archive.openFile(entry.name.c_str()));
            if (file)
            {
                char buffer[4096];
                while (file->read(buffer, sizeof(buffer)) == sizeof(buffer))
                {
                }
            }
        }
    }
    return 0;
}
