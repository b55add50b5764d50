#pragma once
// The debug upload of a savegame: when a script reports a broken savegame, the slot's folder, the
// game's settings and log files, the savegame list's texts of the slot and a disk-space report go
// into a ZIP archive built in memory, which is posted over HTTPS as the form part "file" to the
// upload endpoint of the settings (WebSiteAddresses). The script callback hears the progress as
// (11, fraction sent), then (0, 1.0) after an answer 200, or (9, 0.0) when the transfer or the
// server failed; a savegame read that cannot start gives its code and 0.0.
//
// The upload runs on the script thread and blocks it for the whole transfer, inside the savegame
// read that saveUploadSavegameDebugInfo starts; every path ends that read before the last callback.
#include <cstdint>
#include <string>

#include "engine/app/ReflectionAndScriptBinding/ScriptResultCallback.h"

struct SavegameDebugUpload : ScriptResultCallback
{
    // The script's description of the problem; it names the upload.
    std::string reportName;
    // Bytes of the archive, 0 until it is built.
    uint64_t archiveSize = 0;
    uint32_t savegameIndex = 0;

    SavegameDebugUpload(const char* name, Value& targetArgument, const char* report, uint32_t index)
        : ScriptResultCallback(name, targetArgument), reportName(report != nullptr ? report : ""),
          savegameIndex(index)
    {
    }
};

namespace SavegameDebugUploadSteps
{
// The completion of the savegame read (a GenericSaveGameUtil::ReadCompletion whose context is the
// upload record): uploads when the read succeeded, else reports the read's code; frees the record.
void onSavegameRead(void* record, uint32_t code, const char* folder);
// Builds the archive of the folder and posts it; reports the result to the record's callback.
void upload(SavegameDebugUpload& record, const char* folder);
// The request's progress function: (11, sent / archive size) to the script; false, when that call
// did not run, aborts the transfer.
bool onProgress(void* record, uint64_t received, uint64_t sent, uint64_t receivedAgain);
// The request address: the configured prefix, the percent-encoded report name, "&platform=Win".
std::string buildAddress(const std::string& prefix, const std::string& reportName);
}
