// Folders and files for scripts: create a folder, copy and delete files, and ask whether files,
// folders, sounds and textures exist. Copies and existence questions go through the file loaders
// (folders, archives); folders and deletions are the disk's.
#include <string>

#include "base/3d/renderer/NativeTextureFilename.h"
#include "base/audio/AudioUtil.h"
#include "base/audio/IAudioDevice.h"
#include "base/io/FileManager.h"
#include "base/io/FileSystemUtil.h"
#include "base/misc/EngineServices.h"
#include "engine/app/ReflectionAndScriptBinding/global/GlobalScriptFunctions.h"

namespace folder_script_functions_detail
{
constexpr int32_t B = Value::BoolType;
constexpr int32_t S = Value::StringType;

const MethodDeclaration ONE_TEXT({S}, {});
const MethodDeclaration COPY_FILE({S, S, B}, {});
const MethodDeclaration TEXT_TO_BOOL({S}, {B});

const char* textArgument(const MethodInvocation* pArgs, uint32_t index)
{
    const char* text = pArgs->arguments[index].data.text;
    return text != nullptr ? text : "";
}
}

// One level; an existing folder counts as made.
void Global_createFolder(MethodInvocation* pArgs)
{
    createDirectory(folder_script_functions_detail::textArgument(pArgs, 0));
}

// An existing target stays unless overwrite is set.
void Global_copyFile(MethodInvocation* pArgs)
{
    using namespace folder_script_functions_detail;
    FileManager::getInstance().copyFile(textArgument(pArgs, 0), textArgument(pArgs, 1),
                                        pArgs->arguments[2].data.boolean != 0);
}

// An archive that a loader holds open under the path is released first, so it is neither served
// from its cache afterwards nor kept alive by it.
void Global_deleteFile(MethodInvocation* pArgs)
{
    const char* path = folder_script_functions_detail::textArgument(pArgs, 0);
    FileManager::getInstance().releaseArchive(path);
    deleteFile(path);
}

// Any loader's file, or a folder.
void Global_fileExists(MethodInvocation* pArgs)
{
    const char* path = folder_script_functions_detail::textArgument(pArgs, 0);
    pArgs->results[0].setBool(FileManager::getInstance().fileExists(path) || getPathType(path) == 2);
}

void Global_folderExists(MethodInvocation* pArgs)
{
    pArgs->results[0].setBool(getPathType(folder_script_functions_detail::textArgument(pArgs, 0)) == 2);
}

// A sound counts under any extension the audio device converts ("a.wav" for "a.ogg").
void Global_audioFileExists(MethodInvocation* pArgs)
{
    const char* path = folder_script_functions_detail::textArgument(pArgs, 0);
    if (IAudioDevice* device = EngineServices::getInstance().audioDevice)
    {
        const AudioFileFormatEntry* entry = nullptr;
        std::string found;
        if (AudioUtil::findAudioFileLoader(path, device->getSupportedFileFormats(), entry, found))
        {
            pArgs->results[0].setBool(true);
            return;
        }
    }
    pArgs->results[0].setBool(FileManager::getInstance().fileExists(path));
}

// A texture named by its source image counts when its native file (".dds") exists.
void Global_textureFileExists(MethodInvocation* pArgs)
{
    const char* path = folder_script_functions_detail::textArgument(pArgs, 0);
    std::string native;
    pArgs->results[0].setBool(findNativeTextureFilename(path, native) || FileManager::getInstance().fileExists(path));
}

namespace folder_script_functions_detail
{
const ScriptFunctionHandler HANDLERS[] = {
    SCRIPT_PLAIN_FUNCTION(createFolder, ONE_TEXT),
    SCRIPT_PLAIN_FUNCTION(copyFile, COPY_FILE),
    SCRIPT_PLAIN_FUNCTION(deleteFile, ONE_TEXT),
    SCRIPT_PLAIN_FUNCTION(fileExists, TEXT_TO_BOOL),
    SCRIPT_PLAIN_FUNCTION(folderExists, TEXT_TO_BOOL),
    SCRIPT_PLAIN_FUNCTION(audioFileExists, TEXT_TO_BOOL),
    SCRIPT_PLAIN_FUNCTION(textureFileExists, TEXT_TO_BOOL),
};
}

ScriptFamilyHandlers GlobalScriptFunctions::getFolderFunctions()
{
    using namespace folder_script_functions_detail;
    return {HANDLERS, uint32_t(sizeof(HANDLERS) / sizeof(HANDLERS[0]))};
}
