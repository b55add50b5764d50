#include "app/editor/util/ModArchiveImport.h"

#include <memory>
#include <vector>

#include "app/editor/util/IProgress.h"
#include "base/io/File.h"
#include "base/io/FileEntry.h"
#include "base/io/FileSystemUtil.h"
#include "base/io/ZIPFileArchive.h"
#include "base/misc/Log.h"
#include "base/misc/PathUtil.h"
#include "base/misc/TextTranslator.h"

namespace mod_archive_import_detail
{
const char* tr(const char* text)
{
    return TextTranslator::getInstance().translate(text);
}

// An entry name that would land outside the destination: absolute (also a drive or a network
// name, or a leading backslash) or holding a ".." part between either kind of separator.
bool isUnsafeEntryName(const std::string& name)
{
    if (name.empty() || name[0] == '/' || name[0] == '\\' || isAbsolutePath(name.c_str()))
        return true;
    size_t start = 0;
    while (start <= name.size())
    {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = name.size();
        if (name.compare(start, end - start, "..") == 0)
            return true;
        start = end + 1;
    }
    return false;
}
} // namespace mod_archive_import_detail

bool EditorUtil::importModArchive(const std::string& archivePath, const std::string& destinationFolder,
                                  IProgress* progress)
{
    namespace detail = mod_archive_import_detail;
    std::vector<FileEntry> entries;
    {
        ZIPFileArchive listing(archivePath.c_str(), false);
        if (!listing.isOpen())
        {
            Log::getInstance().printError("Error: Corrupted zip file '%s'\n", archivePath.c_str());
            return false;
        }
        listing.listEntries(entries);
    }
    const uint32_t count = static_cast<uint32_t>(entries.size());
    if (progress != nullptr)
        progress->begin(count, detail::tr("Importing Mod..."), detail::tr("Please Wait..."), 0, false);

    ZIPFileArchive archive(archivePath.c_str(), true);
    const int64_t archiveSize = getFileSize(archivePath.c_str());
    auto fail = [&] {
        if (progress != nullptr)
            progress->update("", count);
        return false;
    };
    for (uint32_t i = 0; i < count; ++i)
    {
        const FileEntry& entry = entries[i];
        if (entry.kind == FileEntry::KIND_FILE)
        {
            std::unique_ptr<File> file;
            if (!detail::isUnsafeEntryName(entry.name))
                file.reset(archive.openFile(entry.name.c_str()));
            if (progress != nullptr)
            {
                const size_t slash = entry.name.find_last_of('/');
                const std::string shown =
                    std::string(detail::tr("Unpacking\n")) +
                    (slash == std::string::npos ? entry.name : entry.name.substr(slash + 1));
                if (!progress->update(shown.c_str(), i))
                {
                    Log::getInstance().printError("Error: Mod Import was aborted by user\n");
                    return fail();
                }
            }
            if (file == nullptr)
                continue;
            const int64_t size = file->getSize();
            if (size <= 0)
                continue;
            const uint64_t limit = archiveSize > 0 ? static_cast<uint64_t>(archiveSize) * MOD_IMPORT_MAX_EXPANSION
                                                   : MOD_IMPORT_MAX_ENTRY_SIZE;
            if (static_cast<uint64_t>(size) > MOD_IMPORT_MAX_ENTRY_SIZE || static_cast<uint64_t>(size) > limit)
            {
                Log::getInstance().printWarning("Warning: Skipped oversized entry '%s' of zip file '%s'\n",
                                                entry.name.c_str(), archivePath.c_str());
                continue;
            }
            const std::string target = destinationFolder + entry.name;
            const size_t lastSlash = target.find_last_of('/');
            if (lastSlash != std::string::npos && !createDirectories(target.substr(0, lastSlash + 1).c_str()))
                continue;
            std::vector<uint8_t> buffer(static_cast<size_t>(size) + 1);
            const uint32_t read = file->read(buffer.data(), static_cast<uint32_t>(size));
            if (!writeFile(target.c_str(), buffer.data(), read))
            {
                Log::getInstance().printError("Error: Failed to unzip file '%s' from archive '%s'\n", entry.name.c_str(),
                                              archivePath.c_str());
                return fail();
            }
        }
        else
        {
            const std::string path = destinationFolder + entry.name;
            if (progress != nullptr)
            {
                const std::string tail = path.size() > 20 ? path.substr(path.size() - 20) : path;
                progress->update((std::string(detail::tr("Creating Folder\n...")) + tail).c_str(), i);
            }
            if (!detail::isUnsafeEntryName(entry.name))
                createDirectory(path.c_str());
        }
    }
    return true;
}
