#include "engine/app/ReflectionAndScriptBinding/SavegameDebugUpload.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <strings.h>
#include <vector>

#include "base/io/DomXMLFile.h"
#include "base/io/FileSystemUtil.h"
#include "base/io/MemoryBufferedFile.h"
#include "base/io/SystemQueries.h"
#include "base/io/ZIPFileWriter.h"
#include "base/io/net/CurlHTTPSRequest.h"
#include "base/io/net/GenericSaveGameUtil.h"
#include "base/io/net/WebSiteAddresses.h"
#include "base/misc/Base64.h"
#include "base/misc/Log.h"
#include "base/misc/PathUtil.h"

namespace savegame_debug_upload_detail
{
constexpr int32_t LEVEL = 9;
constexpr const char* GAME_FOLDER_NAME = "Tillwright2025";
constexpr const char* USER_AGENT = "Vantor Engine";

// An entry with the bytes of a text (empty for an empty text).
void addText(ZIPFileWriter& zip, const char* name, const std::string& text)
{
    // An empty stream still needs a buffer to count as open.
    MemoryBufferedFile content(text.empty() ? 1u : uint32_t(text.size()));
    if (!text.empty())
        content.write(text.data(), uint32_t(text.size()));
    content.seek(0);
    zip.addFileData(content, name, LEVEL);
}

// A file of the game folder; a file that is missing or cannot be read becomes an empty entry, so
// the archive shows that it was looked for.
void addGameFile(ZIPFileWriter& zip, const std::string& path, const std::string& name)
{
    if (getPathType(path.c_str()) == 1 && zip.addFile(path.c_str(), name.c_str(), LEVEL))
        return;
    addText(zip, name.c_str(), std::string());
}

// The user's documents game folder ending in "/", or empty when the system names no documents
// folder (the game files are then looked up by their bare names).
std::string getGameFolder()
{
    std::string documents;
    if (!getUserDocumentsDirectory(documents, false, true))
        return std::string();
    std::string folder = documents + GAME_FOLDER_NAME;
    if (folder.back() != '/')
        folder += '/';
    return folder;
}

bool startsWithNoCase(const std::string& text, const std::string& prefix)
{
    return text.size() >= prefix.size() && strncasecmp(text.c_str(), prefix.c_str(), prefix.size()) == 0;
}

bool endsWithNoCase(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() &&
           strcasecmp(text.c_str() + text.size() - suffix.size(), suffix.c_str()) == 0;
}

// The log file that game.xml names and the older logs beside it ("log.txt", "log_old.txt",
// "LOG2.TXT" for "log.txt").
void addLogFiles(ZIPFileWriter& zip, const std::string& gameFolder)
{
    DomXMLFile settings;
    if (!settings.loadFile((gameFolder + "game.xml").c_str(), true))
        return;
    const char* value = settings.getValue("game.logging.file#filename", false);
    const std::string logName = value != nullptr ? value : "";
    if (logName.empty())
        return;
    // The name comes from a file anyone can edit: a path would send any file of the user's.
    if (logName.find_first_of("/\\") != std::string::npos || logName == "." || logName == "..")
    {
        Log::getInstance().printWarning("Warning: Log file name '%s' in game.xml is no file name; no log is sent.\n",
                                        logName.c_str());
        return;
    }
    std::vector<FileEntry> entries;
    listDirectory(gameFolder.c_str(), entries);
    addGameFile(zip, gameFolder + logName, "AdditionalInfo/" + logName);
    std::string stem;
    std::string extension;
    getPathFileName(logName, stem, false);
    getPathExtension(logName, extension);
    for (const FileEntry& entry : entries)
    {
        if (entry.kind != FileEntry::KIND_FILE || entry.name == logName)
            continue;
        if (startsWithNoCase(entry.name, stem) && endsWithNoCase(entry.name, extension))
            addGameFile(zip, gameFolder + entry.name, "AdditionalInfo/" + entry.name);
    }
}

void addListTexts(ZIPFileWriter& zip, uint32_t savegameIndex)
{
    const GenericSaveGameUtil::Entry* entry = GenericSaveGameUtil::getInstance().findEntry(savegameIndex);
    if (entry == nullptr)
        return;
    addText(zip, "careerSavegame.xml", entry->summary);
    addText(zip, "AdditionalInfo/metadataConflictedFile.xml", entry->conflictedFile.value_or(std::string()));
    addText(zip, "AdditionalInfo/metadataDispNameFile.txt", "Unused");
    addText(zip,
            entry->softConflicted ? "AdditionalInfo/metadataIsSoftConflicted.info"
                                  : "AdditionalInfo/metadataIsNOTSoftConflicted.info",
            std::string());
}

void addDiskSpaceReport(ZIPFileWriter& zip, const char* savegameFolder)
{
    std::string programFolder;
    getApplicationDirectory(programFolder);
    uint64_t programFree = 0;
    uint64_t savegameFree = 0;
    if (!getDiskFreeSpace(programFolder.c_str(), programFree))
        programFree = 0;
    if (!getDiskFreeSpace(savegameFolder, savegameFree))
        savegameFree = 0;
    char report[256];
    std::snprintf(report, sizeof(report), "Free space game (%s): %s\nFree space profile (%s): %s\n",
                  programFolder.c_str(), formatByteSize(programFree).c_str(), savegameFolder,
                  formatByteSize(savegameFree).c_str());
    addText(zip, "AdditionalInfo/info.txt", report);
}

// Ends the read this upload runs in, then reports to the script.
void finish(SavegameDebugUpload& record, int32_t code, float progress)
{
    GenericSaveGameUtil::getInstance().finishReadSavegame();
    record.callWithProgress(code, progress);
}
}

std::string SavegameDebugUploadSteps::buildAddress(const std::string& prefix, const std::string& reportName)
{
    std::string encoded;
    urlEncode(reportName, encoded);
    return prefix + encoded + "&platform=" + "Win";
}

void SavegameDebugUploadSteps::onSavegameRead(void* context, uint32_t code, const char* folder)
{
    std::unique_ptr<SavegameDebugUpload> record(static_cast<SavegameDebugUpload*>(context));
    // A read that did not start is not this upload's to end: it may be a read the script runs.
    if (code != GenericSaveGameUtil::ERROR_OK || folder == nullptr)
    {
        record->callWithProgress(int32_t(code), 0.0f);
        return;
    }
    upload(*record, folder);
}

void SavegameDebugUploadSteps::upload(SavegameDebugUpload& record, const char* folder)
{
    using namespace savegame_debug_upload_detail;
    const WebSiteAddresses& addresses = WebSiteAddresses::getInstance();
    if (addresses.savegameUploadAddressPrefix.empty())
    {
        Log::getInstance().printWarning("Warning: No savegame upload address is set; the savegame is not sent.\n");
        finish(record, int32_t(GenericSaveGameUtil::ERROR_LOAD_FAILED), 0.0f);
        return;
    }

    ZIPFileWriter zip(nullptr);
    zip.addDirectory(folder);
    const std::string gameFolder = getGameFolder();
    addGameFile(zip, gameFolder + "game.xml", "AdditionalInfo/game.xml");
    addGameFile(zip, gameFolder + "gameSettings.xml", "AdditionalInfo/gameSettings.xml");
    addLogFiles(zip, gameFolder);
    addListTexts(zip, record.savegameIndex);
    addDiskSpaceReport(zip, folder);
    zip.close();
    MemoryBufferedFile* archiveFile = zip.getMemoryFile();
    std::vector<uint8_t> archive;
    if (archiveFile != nullptr && archiveFile->getSize() > 0)
        archive.assign(archiveFile->getData(), archiveFile->getData() + archiveFile->getSize());
    record.archiveSize = archive.size();

    std::string encodedName;
    urlEncode(record.reportName, encodedName);
    const std::string address = buildAddress(addresses.savegameUploadAddressPrefix, record.reportName);
    std::string response;
    int32_t status = 0;
    bool sent = false;
    if (CurlHTTPSRequest::initGlobal())
    {
        CurlHTTPSRequest request;
        if (request.init())
        {
            request.setUserAgent(USER_AGENT);
            if (!addresses.uploadReferer.empty())
                request.setReferer(addresses.uploadReferer.c_str());
            request.setProgressCallback(&SavegameDebugUploadSteps::onProgress, &record);
            const CurlHTTPSRequest::FormPart part = {"file", encodedName.c_str(), archive.data(),
                                                     uint32_t(archive.size())};
            sent = request.post(address.c_str(), "", &part, 1, response, &status);
        }
    }
    if (!sent || status != 200)
    {
        Log::getInstance().print("Server returned an error\n%s", response.c_str());
        finish(record, int32_t(GenericSaveGameUtil::ERROR_LOAD_FAILED), 0.0f);
        return;
    }
    finish(record, int32_t(GenericSaveGameUtil::ERROR_OK), 1.0f);
}

bool SavegameDebugUploadSteps::onProgress(void* context, uint64_t, uint64_t sent, uint64_t)
{
    auto* record = static_cast<SavegameDebugUpload*>(context);
    float progress = record->archiveSize > 0 ? float(sent) / float(record->archiveSize) : 0.0f;
    progress = std::min(progress, 1.0f);
    return record->callWithProgress(int32_t(GenericSaveGameUtil::ERROR_OPERATION_IN_PROGRESS), progress);
}
