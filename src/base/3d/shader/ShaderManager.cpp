#include "base/3d/shader/ShaderManager.h"

#include <algorithm>
#include <cstring>

#include "base/3d/vulkan/IRenderDevice.h"
#include "base/3d/vulkan/IShaderCompiler.h"
#include "base/3d/vulkan/IShaderCreator.h"
#include "base/3d/shader/ShaderArchive.h"
#include "base/3d/shader/ShaderPreprocessor.h"
#include "base/3d/shader/AdhocShaderProgram.h"
#include "base/io/FileEntry.h"
#include "base/io/FileManager.h"
#include "base/io/FileSystemUtil.h"
#include "base/io/SystemQueries.h"
#include "base/misc/Log.h"
#include "base/misc/Md5Hash.h"
#include "base/platform/PerformanceCounter.h"

namespace shader_manager_detail
{
const char* const TARGET_NAMES[] = {"null", "hlsldx11", "hlsldx12", "pssl_ps4", "pssl_ps5", "metal", "vulkan_hlsl"};

const char* standardLibraryFile(uint32_t target)
{
    switch (target)
    {
    case 1:
    case 2:
    case 6:
        return "stdlib.hlsl.qsl";
    case 3:
    case 4:
        return "stdlib.pssl.qsl";
    case 5:
        return "stdlib.metal.qsl";
    default:
        return nullptr;
    }
}

void stripCarriageReturns(std::string& text) { text.erase(std::remove(text.begin(), text.end(), '\r'), text.end()); }

std::string includeLine(const char* file)
{
    std::string line = "#include <shared/shader/";
    line += file;
    line += ">\n";
    return line;
}

bool readFallbackThroughManager(uint64_t key, const uint8_t** outData, uint32_t* outSize)
{
    ShaderArchive* archive = ShaderManager::getInstance().getArchive();
    return archive != nullptr && archive->readFallbackData(key, outData, outSize);
}

void addTimed(ShaderManager::TimedCounter& counter, uint64_t ticks)
{
    counter.ticks.fetch_add(ticks);
    counter.count.fetch_add(1);
}
}

ShaderManager& ShaderManager::getInstance()
{
    static ShaderManager instance;
    return instance;
}

ShaderManager::ShaderManager() = default;
ShaderManager::~ShaderManager() = default;

uint32_t ShaderManager::getTargetId() const { return mTarget != nullptr ? mTarget->target : 0; }

int32_t ShaderManager::findTargetName(const char* name)
{
    for (int32_t i = 0; i < 7; ++i)
        if (std::strcmp(shader_manager_detail::TARGET_NAMES[i], name) == 0)
            return i;
    return -1;
}

void ShaderManager::init(IRenderDevice* device, const char* otherFolderPrefix, const char* sharedFolderPrefix,
                         const char* userFolder)
{
    if (mArchive)
    {
        Log::getInstance().printError("Error: Called ShaderManager init while it is already initialized\n");
        return;
    }
    mCompiler = device->getShaderCompiler();
    if (mCompiler == nullptr)
        return;
    mTarget = &mCompiler->getTargetDesc();
    if (!loadStandardLibrary(*mTarget, otherFolderPrefix, sharedFolderPrefix))
        return;
    IShaderCreator* creator = device->getShaderCreator();
    mArchive.reset(new ShaderArchive(mCompiler, creator));
    if (creator != nullptr)
        creator->setFallbackDataReader(shader_manager_detail::readFallbackThroughManager);
    setUpShaderCache(device, userFolder);
}

bool ShaderManager::loadStandardLibrary(const ShaderTargetDesc& target, const char* otherFolderPrefix,
                                        const char* sharedFolderPrefix)
{
    using namespace shader_manager_detail;
    const char* file = standardLibraryFile(target.target);
    if (file == nullptr)
        return true;
    std::string source = target.sourcePrefix + "\n" + includeLine(file);
    stripCarriageReturns(source);
    std::string text;
    if (!ShaderPreprocessor::preprocess(static_cast<uint32_t>(source.size()), source.c_str(), text, false, file, ""))
    {
        Log::getInstance().printError("Error: Failed to preprocess the QISL standard library\n");
        return false;
    }
    if (mTranslator != nullptr)
    {
        if (!mTranslator->loadStandardLibrary(text, otherFolderPrefix != nullptr ? otherFolderPrefix : "",
                                              sharedFolderPrefix != nullptr ? sharedFolderPrefix : ""))
            return false;
        mStandardLibraryLoaded = true;
    }
    return true;
}

std::string ShaderManager::buildRenderCapsPreamble(const ShaderTargetDesc& target, const RenderDeviceCaps* caps)
{
    char line[128];
    std::string text;
    auto add = [&](const char* format, auto value) {
        std::snprintf(line, sizeof(line), format, value);
        text += line;
    };
    add("MaxVertexShaderVersion=%u\n", target.maxVertexShaderVersion);
    add("MaxFragmentShaderVersion=%u\n", target.maxFragmentShaderVersion);
    add("MaxNumVertexShaderParameters=%u\n", target.maxVertexShaderParameters);
    add("MaxNumFragmentShaderParameters=%u\n", target.maxFragmentShaderParameters);
    // The line stands twice on purpose: existing cache names were derived from this text.
    add("MaxNumFragmentShaderParameters=%u\n", target.maxFragmentShaderParameters);
    int32_t deviceType = getRenderDeviceType();
    add("RenderDeviceType=%s\n", deviceType == 0 ? "DX12" : (deviceType == 1 ? "GNM" : "NULL"));
    add("CompilerWordSize=%u\n", 64u);
    add("OperatingSystemWordSize=%s\n", is64BitWindows() ? "64" : "32");
    uint32_t vendor = (caps != nullptr && caps->vendorKind.has_value()) ? *caps->vendorKind : 0xFFFFFFFFu;
    add("GpuVendor=%s\n", vendor == 0 ? "ATI" : (vendor == 1 ? "NV" : (vendor == 2 ? "INTEL" : "UNKNOWN")));
    text += target.capsText;
    return text;
}

std::string ShaderManager::buildArchiveNameStem(const std::string& preamble, const uint8_t* folderStamp)
{
    uint8_t digest[Md5Hash::DIGEST_SIZE];
    Md5Hash::compute(preamble.data(), preamble.size(), digest);
    if (folderStamp != nullptr)
        for (uint32_t i = 0; i < Md5Hash::DIGEST_SIZE; ++i)
            digest[i] ^= folderStamp[i];
    static const char HEX[] = "0123456789ABCDEF";
    std::string hex;
    for (uint8_t byte : digest)
    {
        hex += HEX[byte >> 4];
        hex += HEX[byte & 15];
    }
    char stem[96];
    std::snprintf(stem, sizeof(stem), "%s_%u_%u", hex.c_str(), ShaderArchive::VERSION, ARCHIVE_NAME_NUMBER);
    return stem;
}

bool ShaderManager::computeShaderFolderStamp(uint8_t* stamp)
{
    // Programs are cached by key only, so without this an edited source would be served from the
    // cache forever. Folders are walked in sorted order so the stamp does not depend on listing order.
    Md5Hash hash;
    bool any = false;
    std::vector<std::string> pending = {"shared/shader"};
    while (!pending.empty())
    {
        std::string folder = pending.back();
        pending.pop_back();
        std::vector<FileEntry> entries;
        FileManager::getInstance().listDirectory(folder.c_str(), entries, true);
        std::sort(entries.begin(), entries.end(),
                  [](const FileEntry& a, const FileEntry& b) { return a.name < b.name; });
        for (const FileEntry& entry : entries)
        {
            std::string path = folder + "/" + entry.name;
            if (entry.kind == FileEntry::KIND_FOLDER)
            {
                pending.push_back(path);
                continue;
            }
            hash.update(path.c_str(), path.size() + 1);
            for (uint64_t value : {entry.size, entry.modificationTime})
            {
                hash.updateU32(static_cast<uint32_t>(value));
                hash.updateU32(static_cast<uint32_t>(value >> 32));
            }
            any = true;
        }
    }
    hash.final(stamp);
    return any;
}

bool ShaderManager::setUpShaderCache(IRenderDevice* device, const char* userFolder)
{
    std::string stem;
    if (userFolder != nullptr && mCompiler != nullptr && mTarget != nullptr)
    {
        mPreamble = buildRenderCapsPreamble(*mTarget, device->getCaps());
        mCacheFolder = std::string(userFolder) + "shader_cache/";
        createDirectory(mCacheFolder.c_str());
        uint8_t folderStamp[Md5Hash::DIGEST_SIZE];
        bool stamped = computeShaderFolderStamp(folderStamp);
        stem = buildArchiveNameStem(mPreamble, stamped ? folderStamp : nullptr);
        mArchivePath = mCacheFolder + "shader_" + stem + ".sharc";
        if (mArchive)
            mArchive->setFileBacked(true);
    }
    if (!mArchivePath.empty() && mArchive)
        mArchive->read(mArchivePath.c_str(), false);
    device->setShaderCacheLocation(userFolder != nullptr ? userFolder : "", stem.c_str());
    return true;
}

std::string ShaderManager::buildProgramKey(const char* path, const char* preamble, uint32_t variantFlags)
{
    if (preamble == nullptr)
        return path;
    uint32_t hash = 5381;
    for (const char* c = preamble; *c != 0; ++c)
        hash = hash * 33 + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(*c)));
    char key[512];
    std::snprintf(key, sizeof(key), "%s:%u:0x%x", path, variantFlags, hash);
    return key;
}

bool ShaderManager::createProgram(const char* path, const char* preamble, uint32_t variantFlags,
                                  const ShaderLayoutMap& predefinedLayouts, IProgramObject** outProgram,
                                  uint32_t* outLayoutCount, const ConstantBufferLayout** outLayouts,
                                  uint32_t* outVertexInputMask)
{
    using namespace shader_manager_detail;
    *outProgram = nullptr;
    if (!mArchive)
        return false;
    std::string key = buildProgramKey(path, preamble, variantFlags);
    const uint8_t* keyBytes = reinterpret_cast<const uint8_t*>(key.data());
    uint32_t keyLength = static_cast<uint32_t>(key.size());
    {
        CriticalSection& lock = mArchive->getLock();
        ScopedLock scoped(lock);
        int32_t index = -1;
        if (mArchive->findProgramId(keyLength, keyBytes, index))
        {
            uint64_t ticks = 0;
            if (mArchive->getProgram(index, key.c_str(), outProgram, outLayoutCount, outLayouts, &ticks))
                return true;
        }
    }
    if (mCompiler == nullptr)
        return false;

    std::string file = path;
    uint32_t targetOverride = 0;
    size_t arrow = file.find("->");
    if (arrow != std::string::npos)
    {
        int32_t target = findTargetName(file.c_str() + arrow + 2);
        targetOverride = target > 0 ? static_cast<uint32_t>(target) : 0;
        file.resize(arrow);
    }
    std::string source = mTarget->sourcePrefix;
    if (preamble != nullptr)
    {
        source += "\n";
        source += preamble;
    }
    source += "\n";
    source += includeLine(file.c_str());
    stripCarriageReturns(source);
    return compileProgram(keyLength, keyBytes, static_cast<uint32_t>(source.size()), source.c_str(),
                          predefinedLayouts, outProgram, outLayoutCount, outLayouts, outVertexInputMask, key.c_str(),
                          targetOverride);
}

bool ShaderManager::createProgramSimple(const char* path, const ShaderLayoutMap& predefinedLayouts,
                                        IProgramObject** outProgram)
{
    uint32_t layoutCount = 0;
    const ConstantBufferLayout* layouts = nullptr;
    uint32_t mask = 0;
    return createProgram(path, nullptr, 0, predefinedLayouts, outProgram, &layoutCount, &layouts, &mask);
}

bool ShaderManager::compileProgram(uint32_t keyLength, const uint8_t* key, uint32_t sourceLength, const char* source,
                                   const ShaderLayoutMap& predefinedLayouts, IProgramObject** outProgram,
                                   uint32_t* outLayoutCount, const ConstantBufferLayout** outLayouts,
                                   uint32_t* outVertexInputMask, const char* displayName, uint32_t targetOverride)
{
    using namespace shader_manager_detail;
    *outProgram = nullptr;
    if (!mArchive || mCompiler == nullptr)
        return false;
    uint64_t start = queryPerformanceCounter();
    std::string text;
    if (!ShaderPreprocessor::preprocess(sourceLength, source, text, false, "temp_program.qsl", "temp_program.qsl"))
        return false;
    addTimed(preprocessStats, queryPerformanceCounter() - start);

    uint32_t target = targetOverride != 0 ? targetOverride : mTarget->target;
    start = queryPerformanceCounter();
    ShaderTranslation translation;
    if (mTranslator == nullptr || !mTranslator->translate(text, target, predefinedLayouts, translation))
    {
        Log::getInstance().printError("Error: failed compiling shader '%s'\n", displayName);
        return false;
    }
    uint64_t compileTicks = queryPerformanceCounter() - start;
    *outVertexInputMask = translation.vertexInputMask;
    addTimed(parseStats, translation.parseTicks);
    addTimed(conversionStats, compileTicks > translation.parseTicks ? compileTicks - translation.parseTicks : 0);
    // A program for another target is only compiled, never stored.
    if (targetOverride != 0)
        return false;

    ShaderProgramRecord record;
    record.layoutCount = static_cast<uint32_t>(translation.layouts.size());
    record.layouts = translation.layouts.data();
    record.name = displayName;
    const std::string* texts[3] = {&translation.vertexText, &translation.fragmentText, &translation.computeText};
    const char* entryPoints[3] = {"main_vp", "main_fp", "main_cp"};
    int32_t* indices[3] = {&record.vertexShader, &record.fragmentShader, &record.computeShader};
    start = queryPerformanceCounter();
    for (uint32_t stage = 0; stage < 3; ++stage)
    {
        if (texts[stage]->empty())
            continue;
        ShaderRequest request;
        request.text = texts[stage]->c_str();
        request.target = target;
        request.entryPoint = entryPoints[stage];
        request.stage = stage;
        *indices[stage] = mArchive->addShader(keyLength, key, request);
        if (*indices[stage] == -1)
            return false;
    }
    addTimed(platformCompileStats, queryPerformanceCounter() - start);
    programsBuilt.fetch_add(1);

    if (mArchive->addProgram(keyLength, key, record) == -1)
        return false;
    ScopedLock lock(mArchive->getLock());
    int32_t index = -1;
    uint64_t ticks = 0;
    if (mArchive->findProgramId(keyLength, key, index))
        mArchive->getProgram(index, displayName, outProgram, outLayoutCount, outLayouts, &ticks);
    return *outProgram != nullptr;
}

void ShaderManager::shutdown()
{
    // The device that made the default samplers of the built-in passes is going away with us.
    AdhocShaderProgram::forgetDefaultSamplers();
    mArchive.reset();
    if (mTranslator != nullptr && mStandardLibraryLoaded)
        mTranslator->releaseStandardLibrary();
    mStandardLibraryLoaded = false;
    mCompiler = nullptr;
    mTarget = nullptr;
    mCacheFolder.clear();
    mArchivePath.clear();
    mPreamble.clear();
}
