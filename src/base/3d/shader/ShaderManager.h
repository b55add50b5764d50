#pragma once
// The one place where GPU programs are made from shading-language sources: a request names a
// ".qsl" file and an optional preamble of defines, and gets the linked program with its
// constant-buffer layouts. The shader archive is consulted first; only a miss runs the pipeline of
// preprocessing, translation into the target language (through the installed translator),
// platform compilation and program creation, and everything built is stored in the archive.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/3d/shader/ConstantBufferLayout.h"

class IRenderDevice;
class IShaderCompiler;
class IProgramObject;
class RenderDeviceCaps;
class ShaderArchive;
struct ShaderTargetDesc;

using ShaderLayoutMap = std::map<std::string, ConstantBufferLayout>;

// What the shading-language translation of one program yields.
struct ShaderTranslation
{
    std::string vertexText;
    std::string fragmentText;
    std::string computeText;
    std::vector<ConstantBufferLayout> layouts;
    uint32_t vertexInputMask = 0;
    uint64_t parseTicks = 0;
};

// The shading-language front end as the manager sees it: it keeps the parsed standard library and
// translates preprocessed programs into target-language text per stage. Both may run on several
// threads at once once the library is loaded.
class IShaderTranslator
{
public:
    virtual ~IShaderTranslator() = default;
    // Parses the preprocessed standard library (empty when the target has none).
    virtual bool loadStandardLibrary(const std::string& text, const char* otherFolderPrefix,
                                     const char* sharedFolderPrefix) = 0;
    virtual void releaseStandardLibrary() = 0;
    // False after logging a text that begins with "Error: ".
    virtual bool translate(const std::string& text, uint32_t target, const ShaderLayoutMap& predefinedLayouts,
                           ShaderTranslation& out) = 0;
};

class ShaderManager
{
public:
    static constexpr uint32_t ARCHIVE_NAME_NUMBER = 7010;

    struct TimedCounter
    {
        std::atomic<uint64_t> ticks{0};
        std::atomic<uint32_t> count{0};
    };

    static ShaderManager& getInstance();
    ShaderManager();
    ~ShaderManager();
    ShaderManager(const ShaderManager&) = delete;
    ShaderManager& operator=(const ShaderManager&) = delete;

    // One-time set-up when rendering starts: compiler, target, standard library, archive, the
    // creator's fallback reader, the cache file name and the read of the cache file.
    void init(IRenderDevice* device, const char* otherFolderPrefix, const char* sharedFolderPrefix,
              const char* userFolder);
    bool loadStandardLibrary(const ShaderTargetDesc& target, const char* otherFolderPrefix,
                             const char* sharedFolderPrefix);
    bool setUpShaderCache(IRenderDevice* device, const char* userFolder);

    bool createProgram(const char* path, const char* preamble, uint32_t variantFlags,
                       const ShaderLayoutMap& predefinedLayouts, IProgramObject** outProgram, uint32_t* outLayoutCount,
                       const ConstantBufferLayout** outLayouts, uint32_t* outVertexInputMask);
    bool createProgramSimple(const char* path, const ShaderLayoutMap& predefinedLayouts, IProgramObject** outProgram);
    bool compileProgram(uint32_t keyLength, const uint8_t* key, uint32_t sourceLength, const char* source,
                        const ShaderLayoutMap& predefinedLayouts, IProgramObject** outProgram,
                        uint32_t* outLayoutCount, const ConstantBufferLayout** outLayouts,
                        uint32_t* outVertexInputMask, const char* displayName, uint32_t targetOverride);
    // After the last archive write: back to the empty state, statistics kept.
    void shutdown();

    // The front end that translates programs; not owned. Installed before init.
    void setTranslator(IShaderTranslator* translator) { mTranslator = translator; }

    ShaderArchive* getArchive() const { return mArchive.get(); }
    const std::string& getCacheFolder() const { return mCacheFolder; }
    const std::string& getArchivePath() const { return mArchivePath; }
    const std::string& getPreamble() const { return mPreamble; }
    // 0 ("null") before init.
    uint32_t getTargetId() const;

    // "%s:%u:0x%x" of path, flags and the preamble's hash; the path alone without a preamble.
    static std::string buildProgramKey(const char* path, const char* preamble, uint32_t variantFlags);
    // The render-caps text that names the cache file.
    static std::string buildRenderCapsPreamble(const ShaderTargetDesc& target, const RenderDeviceCaps* caps);
    // "shader_%s_%u_%u.sharc" stem without extension: the MD5 of the preamble in upper-case hex,
    // with the shader folder's 16-byte stamp XORed in when one is given.
    static std::string buildArchiveNameStem(const std::string& preamble, const uint8_t* folderStamp = nullptr);
    // A digest of the names, sizes and modification times of every file below "shared/shader" as
    // the file loaders list it, so that an edited source names a fresh cache; false when the
    // folder lists nothing.
    static bool computeShaderFolderStamp(uint8_t* stamp);
    // The index of an exact target name ("null" .. "vulkan_hlsl"), or -1.
    static int32_t findTargetName(const char* name);

    TimedCounter preprocessStats;
    TimedCounter parseStats;
    TimedCounter conversionStats;
    TimedCounter platformCompileStats;
    std::atomic<uint32_t> programsBuilt{0};

private:
    std::unique_ptr<ShaderArchive> mArchive;
    IShaderCompiler* mCompiler = nullptr;
    const ShaderTargetDesc* mTarget = nullptr;
    std::string mCacheFolder;
    std::string mArchivePath;
    std::string mPreamble;
    IShaderTranslator* mTranslator = nullptr;
    bool mStandardLibraryLoaded = false;
};
