#include "base/3d/shader/ShaderArchive.h"

#include <algorithm>
#include <cstring>

#include "base/3d/vulkan/IShaderCompiler.h"
#include "base/3d/vulkan/IShaderCreator.h"
#include "base/io/LzmaCompression.h"
#include "base/3d/shader/ConstantBufferLayout.h"
#include "base/3d/shader/ShaderArchiveDictionary.h"
#include "base/3d/shader/ShaderArchiveTreeSet.h"
#include "base/io/File.h"
#include "base/io/FileManager.h"
#include "base/io/FileSystemUtil.h"
#include "base/misc/Log.h"
#include "base/misc/Md5Hash.h"
#include "base/platform/PerformanceCounter.h"
#include "base/platform/Sleep.h"

namespace shader_archive_detail
{
// No stored layer decodes to more than this; a larger recorded size is damage, not data.
constexpr uint32_t MAX_DECODED_SIZE = 256u << 20;

bool programKeyLess(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return a.size() < b.size();
    return std::memcmp(a.data(), b.data(), a.size()) < 0;
}

void putU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void putU16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void setU32(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void putSteps(std::vector<uint8_t>& out, const ShaderStoredCode& code)
{
    for (uint32_t i = 0; i < code.stepCount; ++i)
    {
        out.push_back(code.steps[i].type);
        putU32(out, code.steps[i].size);
    }
}

// Reads little-endian values from a file image and refuses every read that would pass its end;
// once a read failed, all later ones fail too.
struct ArchiveReader
{
    const uint8_t* data;
    uint64_t size;
    uint64_t pos = 0;
    bool failed = false;

    bool has(uint64_t n)
    {
        if (failed || size - pos < n)
            failed = true;
        return !failed;
    }
    uint32_t u32()
    {
        if (!has(4))
            return 0;
        uint32_t v = static_cast<uint32_t>(data[pos]) | static_cast<uint32_t>(data[pos + 1]) << 8 |
                     static_cast<uint32_t>(data[pos + 2]) << 16 | static_cast<uint32_t>(data[pos + 3]) << 24;
        pos += 4;
        return v;
    }
    uint16_t u16()
    {
        if (!has(2))
            return 0;
        uint16_t v = static_cast<uint16_t>(data[pos] | (data[pos + 1] << 8));
        pos += 2;
        return v;
    }
    uint8_t u8()
    {
        if (!has(1))
            return 0;
        return data[pos++];
    }
    uint64_t u64()
    {
        uint64_t low = u32();
        return low | static_cast<uint64_t>(u32()) << 32;
    }
    const uint8_t* take(uint64_t n)
    {
        if (!has(n))
            return nullptr;
        const uint8_t* at = data + pos;
        pos += n;
        return at;
    }
    // Steps of a stored item: at most two, of a known type and a sane size.
    bool steps(uint32_t count, ShaderStoredCode& code)
    {
        if (count > 2)
            return failed = true, false;
        code.stepCount = static_cast<uint8_t>(count);
        for (uint32_t i = 0; i < count; ++i)
        {
            code.steps[i].type = u8();
            code.steps[i].size = u32();
            if (code.steps[i].type > 2 || code.steps[i].size > MAX_DECODED_SIZE)
                failed = true;
        }
        return !failed;
    }
};

void hashRequest(const ShaderRequest& request, uint8_t* digest)
{
    Md5Hash hash;
    hash.update(request.text, std::strlen(request.text));
    hash.updateU32(request.stage);
    hash.final(digest);
}

void hashLayouts(uint32_t count, const ConstantBufferLayout* layouts, uint8_t* digest)
{
    Md5Hash hash;
    hash.updateU32(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        const ConstantBufferLayout& layout = layouts[i];
        hash.update(layout.name.c_str(), layout.name.size() + 1);
        hash.updateU8(layout.packingStyle);
        hash.updateU8(layout.kind);
        hash.updateU32(static_cast<uint32_t>(layout.members.size()));
        for (const ConstantBufferMember& member : layout.members)
        {
            hash.update(member.name.c_str(), member.name.size() + 1);
            hash.updateU16(member.offset);
            hash.updateU8(member.rows);
            hash.updateU8(member.columns);
            hash.updateU16(member.arraySize);
            hash.updateU8(member.isArray);
        }
    }
    hash.final(digest);
}

uint32_t toKilobytes(uint64_t bytes) { return static_cast<uint32_t>((bytes + 512) / 1024); }

// A dictionary or tree block: the bytes raw, or LZMA-compressed when that is smaller.
void putCompressedBlock(std::vector<uint8_t>& out, const std::vector<uint8_t>& bytes, const std::vector<uint32_t>& table)
{
    putU32(out, static_cast<uint32_t>(bytes.size()));
    uint8_t* compressed = nullptr;
    uint32_t compressedSize = 0;
    if (!bytes.empty() && compressLzmaIfSmaller(bytes.data(), static_cast<uint32_t>(bytes.size()), &compressed,
                                                &compressedSize))
    {
        putU32(out, compressedSize);
        out.insert(out.end(), compressed, compressed + compressedSize);
        delete[] compressed;
    }
    else
    {
        putU32(out, static_cast<uint32_t>(bytes.size()));
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    putU32(out, static_cast<uint32_t>(table.size()));
    for (uint32_t v : table)
        putU32(out, v);
}

// The counterpart of putCompressedBlock; false on any inconsistency.
bool readCompressedBlock(ArchiveReader& reader, std::vector<uint8_t>& bytes, std::vector<uint32_t>& table)
{
    uint32_t byteCount = reader.u32();
    uint32_t storedCount = reader.u32();
    const uint8_t* stored = reader.take(storedCount);
    if (stored == nullptr || byteCount > MAX_DECODED_SIZE)
        return false;
    bytes.resize(byteCount);
    if (storedCount == byteCount)
        std::memcpy(bytes.data(), stored, byteCount);
    else if (!lzmaDecompress(stored, storedCount, bytes.data(), byteCount))
        return false;
    uint32_t tableCount = reader.u32();
    if (!reader.has(static_cast<uint64_t>(tableCount) * 4))
        return false;
    table.resize(tableCount);
    for (uint32_t& v : table)
        v = reader.u32();
    return !reader.failed;
}
}

bool ShaderArchive::ShaderId::operator<(const ShaderId& other) const
{
    if (stage != other.stage)
        return stage < other.stage;
    return shader_archive_detail::programKeyLess(key, other.key);
}

ShaderArchive::ShaderArchive(IShaderCompiler* compiler, IShaderCreator* creator)
    : mProgramIds(shader_archive_detail::programKeyLess), mCreator(creator), mCompiler(compiler)
{
    mObjects[nullptr] = -1;
}

ShaderArchive::~ShaderArchive() = default;

void ShaderArchive::setDictionary(ShaderArchiveDictionary* dictionary)
{
    ScopedLock lock(mLock);
    mDictionary.reset(dictionary);
}

void ShaderArchive::setTreeSet(ShaderArchiveTreeSet* tree)
{
    ScopedLock lock(mLock);
    mTree.reset(tree);
}

uint32_t ShaderArchive::getNumShaders()
{
    ScopedLock lock(mLock);
    return static_cast<uint32_t>(mShaders.size());
}

uint32_t ShaderArchive::getNumPrograms()
{
    ScopedLock lock(mLock);
    return static_cast<uint32_t>(mPrograms.size());
}

uint32_t ShaderArchive::getNumLayoutSets()
{
    ScopedLock lock(mLock);
    return static_cast<uint32_t>(mLayoutSets.size());
}

template <typename Map, typename Key>
bool ShaderArchive::findWaiting(Map& map, const Key& key, WaitGroup& group, int32_t& outIndex)
{
    bool waited = false;
    for (;;)
    {
        auto it = map.find(key);
        if (it == map.end())
            return false;
        if (it->second != -2)
        {
            outIndex = it->second;
            return true;
        }
        if (!waited)
        {
            waited = true;
            ++group.waits;
        }
        ++group.sleeps;
        mLock.leave();
        sleepMicroseconds(group.sleepMicroseconds);
        mLock.enter();
    }
}

bool ShaderArchive::findProgramId(uint32_t keyLength, const uint8_t* key, int32_t& outIndex)
{
    std::string id(reinterpret_cast<const char*>(key), keyLength);
    return findWaiting(mProgramIds, id, mProgramWaits, outIndex);
}

bool ShaderArchive::findShaderId(uint32_t keyLength, const uint8_t* key, uint32_t stage, int32_t& outIndex)
{
    ShaderId id{stage, std::string(reinterpret_cast<const char*>(key), keyLength)};
    return findWaiting(mShaderIds, id, mShaderWaits, outIndex);
}

void ShaderArchive::makeStoredCode(const uint8_t* bytes, uint32_t size, ShaderStoredCode& out) const
{
    out = ShaderStoredCode();
    if (!mFileBacked)
        return;
    uint8_t* compressed = nullptr;
    uint32_t compressedSize = 0;
    if (compressLzmaIfSmaller(bytes, size, &compressed, &compressedSize))
    {
        out.data.assign(compressed, compressed + compressedSize);
        delete[] compressed;
        out.stepCount = 1;
        out.steps[0] = ShaderCompressionStep{0, size};
    }
    else
    {
        out.data.assign(bytes, bytes + size);
    }
}

int32_t ShaderArchive::addShader(uint32_t keyLength, const uint8_t* key, const ShaderRequest& request)
{
    if (keyLength > MAX_KEY_LENGTH || request.text == nullptr)
        return -1;
    Hash sourceHash;
    shader_archive_detail::hashRequest(request, sourceHash.data());

    ScopedLock lock(mLock);
    ShaderId id{request.stage, std::string(reinterpret_cast<const char*>(key), keyLength)};
    int32_t index = -1;
    if (findWaiting(mShaderIds, id, mShaderWaits, index))
        return index;
    if (findWaiting(mSourceHashes, sourceHash, mShaderWaits, index))
    {
        if (index != -1)
            mShaderIds[id] = index;
        return index;
    }
    mShaderIds[id] = -2;
    mSourceHashes[sourceHash] = -2;

    bool unlocked = mCompiler->isThreadSafe();
    if (unlocked)
        lock.unlock();
    ShaderCompileRequest compileRequest;
    compileRequest.text = request.text;
    compileRequest.stage = request.stage;
    CompiledShaderBlob blob;
    bool compiled = mCompiler->compile(compileRequest, blob);
    Hash compiledHash{};
    if (compiled)
        Md5Hash::compute(blob.data, blob.size, compiledHash.data());
    if (unlocked)
        lock.lock();
    std::unique_ptr<uint8_t[]> code(blob.data);

    if (!compiled)
    {
        mShaderIds[id] = -1;
        mSourceHashes[sourceHash] = -1;
        return -1;
    }
    if (findWaiting(mCompiledHashes, compiledHash, mShaderWaits, index))
    {
        mShaderIds[id] = index;
        mSourceHashes[sourceHash] = index;
        return index;
    }
    mCompiledHashes[compiledHash] = -2;

    bool createUnlocked = mCreator->canCreateShadersUnlocked();
    if (createUnlocked)
        lock.unlock();
    IShaderObject* object = mCreator->createShaderObject(&blob);
    if (!createUnlocked)
        lock.unlock();
    ShaderStoredCode stored;
    if (object != nullptr)
        makeStoredCode(blob.data, blob.size, stored);
    code.reset();
    lock.lock();

    if (object == nullptr)
    {
        mShaderIds[id] = -1;
        mSourceHashes[sourceHash] = -1;
        mCompiledHashes[compiledHash] = -1;
        return -1;
    }
    index = static_cast<int32_t>(mShaders.size());
    ShaderEntry entry;
    entry.object = object;
    entry.code = std::move(stored);
    mShaders.push_back(std::move(entry));
    mShaderIds[id] = index;
    mSourceHashes[sourceHash] = index;
    mCompiledHashes[compiledHash] = index;
    mObjects[object] = index;
    return index;
}

int32_t ShaderArchive::addStructLayouts(uint32_t count, const ConstantBufferLayout* layouts)
{
    if (count > MAX_LAYOUTS_PER_SET)
        return -1;
    mLock.leave();
    Hash hash;
    shader_archive_detail::hashLayouts(count, layouts, hash.data());
    mLock.enter();
    int32_t index = -1;
    if (findWaiting(mLayoutHashes, hash, mLayoutWaits, index))
        return index;
    mLayoutHashes[hash] = -2;
    mLock.leave();

    LayoutSetEntry entry;
    entry.layoutCount = count;
    entry.layouts.reset(new ConstantBufferLayout[count]);
    std::copy(layouts, layouts + count, entry.layouts.get());
    if (mFileBacked)
    {
        std::vector<uint8_t> serialised;
        serialised.push_back(static_cast<uint8_t>(count));
        for (uint32_t i = 0; i < count; ++i)
            layouts[i].serialize(serialised);
        makeStoredCode(serialised.data(), static_cast<uint32_t>(serialised.size()), entry.code);
    }
    mLock.enter();
    index = static_cast<int32_t>(mLayoutSets.size());
    mLayoutSets.push_back(std::move(entry));
    mLayoutHashes[hash] = index;
    return index;
}

int32_t ShaderArchive::addProgram(uint32_t keyLength, const uint8_t* key, const ShaderProgramRecord& record)
{
    if (keyLength > MAX_KEY_LENGTH)
        return -1;
    ScopedLock lock(mLock);
    std::string id(reinterpret_cast<const char*>(key), keyLength);
    int32_t index = -1;
    if (findWaiting(mProgramIds, id, mProgramWaits, index))
        return index;

    ProgramDesc desc;
    IShaderObject** stageObjects[3] = {&desc.vertexShader, &desc.pixelShader, &desc.computeShader};
    int32_t stageIndices[3] = {record.vertexShader, record.fragmentShader, record.computeShader};
    uint64_t ticks = 0;
    for (int stage = 0; stage < 3; ++stage)
    {
        if (stageIndices[stage] != -1 && !getShaderObject(stageIndices[stage], stageObjects[stage], &ticks))
            return -1;
    }

    mProgramIds[id] = -2;
    bool unlocked = mCreator->canCreateProgramsUnlocked();
    if (unlocked)
        lock.unlock();
    IProgramObject* program = mCreator->createProgram(desc);
    if (unlocked)
        lock.lock();

    int32_t result = -1;
    if (program != nullptr)
    {
        int32_t layoutSet = addStructLayouts(record.layoutCount, record.layouts);
        if (layoutSet == -1)
        {
            delete program;
        }
        else
        {
            ProgramEntry entry;
            entry.object = program;
            entry.vertexShader = record.vertexShader;
            entry.fragmentShader = record.fragmentShader;
            entry.computeShader = record.computeShader;
            entry.layoutSet = layoutSet;
            result = static_cast<int32_t>(mPrograms.size());
            mPrograms.push_back(entry);
        }
    }
    mProgramIds[id] = result;
    return result;
}

const uint8_t* ShaderArchive::decompress(const ShaderStoredCode& code, std::vector<uint8_t>& scratch, uint32_t* outSize)
{
    const uint8_t* current = code.data.data();
    uint32_t currentSize = static_cast<uint32_t>(code.data.size());
    if (code.stepCount == 0)
    {
        *outSize = currentSize;
        return current;
    }
    std::vector<uint8_t> input;
    for (int step = code.stepCount - 1; step >= 0; --step)
    {
        const ShaderCompressionStep& layer = code.steps[step];
        std::vector<uint8_t> output(layer.size);
        bool ok = false;
        switch (layer.type)
        {
        case 0:
            ok = lzmaDecompress(current, currentSize, output.data(), layer.size);
            break;
        case 1:
            if (!mDictionary)
            {
                Log::getInstance().printError("No dictionary in shader archive - cannot decompress CT_DICT type\n");
                return nullptr;
            }
            {
                uint32_t written = 0;
                ok = mDictionary->decode(current, currentSize, output.data(), layer.size, &written) &&
                     written == layer.size;
            }
            break;
        case 2:
            if (!mTree)
            {
                Log::getInstance().printError(
                    "No tree set in shader archive - cannot decompress CT_MARKOV_HUFFMAN type\n");
                return nullptr;
            }
            ok = mTree->decode(current, currentSize, output.data(), layer.size);
            break;
        default:
            Log::getInstance().printError(
                "Unknown compression type in shader archive - cannot decompress %u type\n", layer.type);
            return nullptr;
        }
        if (!ok)
        {
            Log::getInstance().printError("Error: Damaged data in shader archive - cannot decompress %u type\n",
                                          layer.type);
            return nullptr;
        }
        input = std::move(output);
        current = input.data();
        currentSize = layer.size;
    }
    scratch = std::move(input);
    *outSize = currentSize;
    return scratch.data();
}

bool ShaderArchive::getShaderObject(int32_t index, IShaderObject** outObject, uint64_t* outTicks)
{
    if (index < 0 || index >= static_cast<int32_t>(mShaders.size()))
        return false;
    ShaderEntry& entry = mShaders[index];
    if (entry.object == nullptr && entry.failed == 0)
    {
        uint64_t start = queryPerformanceCounter();
        std::vector<uint8_t> scratch;
        uint32_t size = 0;
        const uint8_t* code = decompress(entry.code, scratch, &size);
        IShaderObject* object = nullptr;
        if (code != nullptr)
        {
            CompiledShaderBlob blob;
            blob.data = const_cast<uint8_t*>(code);
            blob.size = size;
            object = mCreator->createShaderObject(&blob);
        }
        *outTicks += queryPerformanceCounter() - start;
        if (object != nullptr)
        {
            entry.object = object;
            mObjects[object] = index;
        }
        else
        {
            entry.failed = 1;
        }
    }
    *outObject = entry.object;
    return entry.object != nullptr;
}

bool ShaderArchive::decodeLayoutSet(LayoutSetEntry& entry)
{
    std::vector<uint8_t> scratch;
    uint32_t size = 0;
    const uint8_t* bytes = decompress(entry.code, scratch, &size);
    if (bytes == nullptr || size < 1 || bytes[0] != entry.layoutCount)
        return false;
    std::unique_ptr<ConstantBufferLayout[]> layouts(new ConstantBufferLayout[entry.layoutCount]);
    uint32_t pos = 1;
    for (uint32_t i = 0; i < entry.layoutCount; ++i)
    {
        uint32_t used = layouts[i].deserialize(bytes + pos, size - pos);
        if (used == 0)
            return false;
        pos += used;
    }
    entry.layouts = std::move(layouts);
    return true;
}

bool ShaderArchive::getProgram(int32_t index, const char* name, IProgramObject** outProgram, uint32_t* outLayoutCount,
                               const ConstantBufferLayout** outLayouts, uint64_t* outTicks)
{
    *outProgram = nullptr;
    *outLayoutCount = 0;
    *outLayouts = nullptr;
    if (index < 0 || index >= static_cast<int32_t>(mPrograms.size()))
        return false;
    ProgramEntry& program = mPrograms[index];
    if (program.layoutSet >= 0)
    {
        LayoutSetEntry& set = mLayoutSets[program.layoutSet];
        if (!set.layouts && set.layoutCount != 0 && !decodeLayoutSet(set))
        {
            Log::getInstance().printError("Error: Shader archive has damaged layouts for program '%s'\n",
                                          name != nullptr ? name : "");
            program.failed = 1;
            return false;
        }
        *outLayoutCount = set.layoutCount;
        *outLayouts = set.layouts.get();
    }
    if (program.object == nullptr && program.failed == 0)
    {
        ProgramDesc desc;
        IShaderObject** stageObjects[3] = {&desc.vertexShader, &desc.pixelShader, &desc.computeShader};
        int32_t stageIndices[3] = {program.vertexShader, program.fragmentShader, program.computeShader};
        bool ok = true;
        for (int stage = 0; stage < 3 && ok; ++stage)
        {
            if (stageIndices[stage] != -1)
                ok = getShaderObject(stageIndices[stage], stageObjects[stage], outTicks);
        }
        program.object = ok ? mCreator->createProgram(desc) : nullptr;
        if (program.object == nullptr)
            program.failed = 1;
    }
    *outProgram = program.object;
    return program.object != nullptr;
}

void ShaderArchive::destroyObjects()
{
    ScopedLock lock(mLock);
    for (ProgramEntry& program : mPrograms)
    {
        delete program.object;
        program.object = nullptr;
    }
    for (ShaderEntry& shader : mShaders)
    {
        delete shader.object;
        shader.object = nullptr;
    }
    mObjects.clear();
    mObjects[nullptr] = -1;
}

void ShaderArchive::addFallbackData(uint64_t key, const uint8_t* data, uint32_t size)
{
    if (size == 0)
        return;
    ScopedLock lock(mLock);
    if (mNewFallbackData.find(key) == mNewFallbackData.end())
        mNewFallbackData[key].assign(data, data + size);
}

bool ShaderArchive::readFallbackData(uint64_t key, const uint8_t** outData, uint32_t* outSize)
{
    std::string name;
    FallbackLocation location;
    {
        ScopedLock lock(mLock);
        auto it = mFallbackIndex.find(key);
        if (it == mFallbackIndex.end() || it->second.nameIndex >= mFallbackNames.size())
            return false;
        location = it->second;
        name = mFallbackNames[location.nameIndex];
    }
    std::unique_ptr<File> file(FileManager::getInstance().openFile(name.c_str(), 0, false));
    if (!file)
        return false;
    int64_t fileSize = file->getSize();
    if (fileSize < 0 || static_cast<uint64_t>(location.offset) + location.size > static_cast<uint64_t>(fileSize))
        return false;
    file->seek(location.offset);
    std::unique_ptr<uint8_t[]> data(new uint8_t[location.size]);
    if (location.size != 0 && file->read(data.get(), location.size) != location.size)
        return false;
    *outData = data.release();
    *outSize = location.size;
    return true;
}

struct ShaderArchive::ParsedFile
{
    struct LayoutRow
    {
        Hash hash;
        uint32_t layoutCount;
        ShaderStoredCode code;
    };
    struct ShaderRow
    {
        Hash compiledHash;
        ShaderStoredCode code;
        std::vector<Hash> sourceHashes;
        std::vector<ShaderId> ids;
    };
    struct ProgramRow
    {
        int32_t shaders[3];
        int32_t layoutSet;
        std::vector<std::string> ids;
    };
    struct FallbackRecord
    {
        uint32_t size;
        uint32_t offset;
        uint64_t key;
    };
    std::vector<LayoutRow> layoutSets;
    std::vector<ShaderRow> shaders;
    std::vector<ProgramRow> programs;
    std::unique_ptr<ShaderArchiveDictionary> dictionary;
    std::unique_ptr<ShaderArchiveTreeSet> tree;
    std::vector<FallbackRecord> fallbackRecords;
    uint32_t scratchMemoryRequirement = 0;
};

bool ShaderArchive::parseFile(const uint8_t* data, uint32_t size, ParsedFile& out)
{
    using shader_archive_detail::ArchiveReader;
    ArchiveReader reader{data, size};
    reader.pos = 8;
    uint32_t tablesOffset = reader.u32();
    uint32_t layoutCount = reader.u32();
    uint32_t shaderCount = reader.u32();
    uint32_t programCount = reader.u32();
    uint32_t fallbackCount = reader.u32();
    out.scratchMemoryRequirement = reader.u32();
    uint8_t hasDictionary = reader.u8();
    uint8_t hasTree = reader.u8();
    uint8_t hasFallback = reader.u8();
    if (tablesOffset < HEADER_SIZE || tablesOffset > size)
        return false;
    reader.pos = tablesOffset;
    // The three tables must fit before any row is believed.
    uint64_t tableBytes = 24ull * layoutCount + 32ull * shaderCount + 20ull * programCount;
    if (!reader.has(tableBytes))
        return false;

    std::vector<uint32_t> layoutStoredSizes(layoutCount), layoutSteps(layoutCount);
    out.layoutSets.resize(layoutCount);
    for (uint32_t i = 0; i < layoutCount; ++i)
    {
        layoutStoredSizes[i] = reader.u32();
        layoutSteps[i] = reader.u16();
        out.layoutSets[i].layoutCount = reader.u16();
        std::memcpy(out.layoutSets[i].hash.data(), reader.take(16), 16);
        if (out.layoutSets[i].layoutCount > MAX_LAYOUTS_PER_SET)
            return false;
    }
    struct ShaderCounts
    {
        uint32_t storedSize, steps, sourceHashes, ids;
    };
    std::vector<ShaderCounts> shaderCounts(shaderCount);
    out.shaders.resize(shaderCount);
    for (uint32_t i = 0; i < shaderCount; ++i)
    {
        shaderCounts[i].storedSize = reader.u32();
        shaderCounts[i].steps = reader.u32();
        shaderCounts[i].sourceHashes = reader.u32();
        std::memcpy(out.shaders[i].compiledHash.data(), reader.take(16), 16);
        shaderCounts[i].ids = reader.u32();
    }
    std::vector<uint32_t> programIdCounts(programCount);
    out.programs.resize(programCount);
    for (uint32_t i = 0; i < programCount; ++i)
    {
        ParsedFile::ProgramRow& row = out.programs[i];
        for (int32_t& shader : row.shaders)
        {
            shader = static_cast<int32_t>(reader.u32());
            if (shader < -1 || shader >= static_cast<int64_t>(shaderCount))
                return false;
        }
        row.layoutSet = static_cast<int32_t>(reader.u32());
        if (row.layoutSet < -1 || row.layoutSet >= static_cast<int64_t>(layoutCount))
            return false;
        programIdCounts[i] = reader.u32();
    }

    for (uint32_t i = 0; i < layoutCount; ++i)
    {
        const uint8_t* stored = reader.take(layoutStoredSizes[i]);
        if (stored == nullptr)
            return false;
        out.layoutSets[i].code.data.assign(stored, stored + layoutStoredSizes[i]);
        if (!reader.steps(layoutSteps[i], out.layoutSets[i].code))
            return false;
    }
    for (uint32_t i = 0; i < shaderCount; ++i)
    {
        ParsedFile::ShaderRow& row = out.shaders[i];
        const uint8_t* stored = reader.take(shaderCounts[i].storedSize);
        if (stored == nullptr)
            return false;
        row.code.data.assign(stored, stored + shaderCounts[i].storedSize);
        if (!reader.steps(shaderCounts[i].steps, row.code))
            return false;
        if (!reader.has(16ull * shaderCounts[i].sourceHashes))
            return false;
        row.sourceHashes.resize(shaderCounts[i].sourceHashes);
        for (Hash& hash : row.sourceHashes)
            std::memcpy(hash.data(), reader.take(16), 16);
        // Each id takes at least two bytes.
        if (!reader.has(2ull * shaderCounts[i].ids))
            return false;
        row.ids.resize(shaderCounts[i].ids);
        for (ShaderId& id : row.ids)
        {
            id.stage = reader.u8();
            uint8_t length = reader.u8();
            const uint8_t* key = reader.take(length);
            if (key == nullptr || id.stage > 2)
                return false;
            id.key.assign(reinterpret_cast<const char*>(key), length);
        }
    }
    for (uint32_t i = 0; i < programCount; ++i)
    {
        if (!reader.has(programIdCounts[i]))
            return false;
        out.programs[i].ids.resize(programIdCounts[i]);
        for (std::string& id : out.programs[i].ids)
        {
            uint8_t length = reader.u8();
            const uint8_t* key = reader.take(length);
            if (key == nullptr)
                return false;
            id.assign(reinterpret_cast<const char*>(key), length);
        }
    }
    if (hasDictionary != 0)
    {
        out.dictionary.reset(new ShaderArchiveDictionary());
        if (!shader_archive_detail::readCompressedBlock(reader, out.dictionary->bytes, out.dictionary->entryOffsets))
            return false;
    }
    if (hasTree != 0)
    {
        out.tree.reset(new ShaderArchiveTreeSet());
        if (!shader_archive_detail::readCompressedBlock(reader, out.tree->nodeData, out.tree->contextOffsets))
            return false;
        uint32_t contexts = out.tree->getContextCount();
        if (contexts == 0 || (contexts & (contexts - 1)) != 0)
            return false;
    }
    if (hasFallback != 0)
    {
        if (!reader.has(16ull * fallbackCount))
            return false;
        out.fallbackRecords.resize(fallbackCount);
        for (ParsedFile::FallbackRecord& record : out.fallbackRecords)
        {
            record.size = reader.u32();
            record.offset = reader.u32();
            record.key = reader.u64();
        }
    }
    return !reader.failed;
}

void ShaderArchive::mergeFile(ParsedFile& file, const char* path)
{
    // File index + 1 -> archive index; slot 0 maps -1 to -1.
    std::vector<int32_t> layoutRemap(file.layoutSets.size() + 1, -1);
    std::vector<int32_t> shaderRemap(file.shaders.size() + 1, -1);
    for (size_t i = 0; i < file.layoutSets.size(); ++i)
    {
        ParsedFile::LayoutRow& row = file.layoutSets[i];
        auto inserted = mLayoutHashes.emplace(row.hash, static_cast<int32_t>(mLayoutSets.size()));
        if (inserted.second)
        {
            LayoutSetEntry entry;
            entry.layoutCount = row.layoutCount;
            entry.code = std::move(row.code);
            mLayoutSets.push_back(std::move(entry));
        }
        layoutRemap[i + 1] = inserted.first->second;
    }
    for (size_t i = 0; i < file.shaders.size(); ++i)
    {
        ParsedFile::ShaderRow& row = file.shaders[i];
        auto inserted = mCompiledHashes.emplace(row.compiledHash, static_cast<int32_t>(mShaders.size()));
        if (inserted.second)
        {
            ShaderEntry entry;
            entry.code = std::move(row.code);
            mShaders.push_back(std::move(entry));
        }
        int32_t index = inserted.first->second;
        shaderRemap[i + 1] = index;
        for (const Hash& hash : row.sourceHashes)
            mSourceHashes.emplace(hash, index);
        for (ShaderId& id : row.ids)
            mShaderIds.emplace(std::move(id), index);
    }
    for (ParsedFile::ProgramRow& row : file.programs)
    {
        ProgramEntry entry;
        entry.vertexShader = shaderRemap[row.shaders[0] + 1];
        entry.fragmentShader = shaderRemap[row.shaders[1] + 1];
        entry.computeShader = shaderRemap[row.shaders[2] + 1];
        entry.layoutSet = layoutRemap[row.layoutSet + 1];
        int32_t index = static_cast<int32_t>(mPrograms.size());
        mPrograms.push_back(entry);
        for (std::string& id : row.ids)
            mProgramIds.emplace(std::move(id), index);
    }
    if (file.dictionary)
        mDictionary = std::move(file.dictionary);
    if (file.tree)
        mTree = std::move(file.tree);
    if (!file.fallbackRecords.empty())
    {
        uint32_t nameIndex = static_cast<uint32_t>(mFallbackNames.size());
        for (const ParsedFile::FallbackRecord& record : file.fallbackRecords)
            mFallbackIndex.emplace(record.key, FallbackLocation{nameIndex, record.offset, record.size});
        mFallbackNames.push_back(std::string(path) + ".fallback");
    }
    mScratchMemoryRequirement = file.scratchMemoryRequirement;
}

bool ShaderArchive::read(const char* path, bool reportMissing)
{
    ScopedLock lock(mLock);
    std::unique_ptr<File> file(FileManager::getInstance().openFile(path, 0, false));
    if (!file)
    {
        if (reportMissing)
            Log::getInstance().printError("Error: Shader archive '%s' cannot be found.\n", path);
        return false;
    }
    int64_t size = file->getSize();
    if (size < HEADER_SIZE || size > UINT32_MAX)
    {
        Log::getInstance().printError("Error: Shader archive '%s' is corrupt.\n", path);
        return false;
    }
    std::vector<uint8_t> data(static_cast<size_t>(size));
    if (file->read(data.data(), static_cast<uint32_t>(size)) != static_cast<uint32_t>(size))
    {
        Log::getInstance().printError("Error: Failed to read shader archive '%s'.\n", path);
        return false;
    }
    file.reset();

    shader_archive_detail::ArchiveReader header{data.data(), data.size()};
    uint32_t magic = header.u32();
    uint32_t version = header.u32();
    if (magic != MAGIC)
    {
        Log::getInstance().printError(
            "Error: Shader archive '%s' is of an old incompatible type which does not contain a version number.\n",
            path);
        return false;
    }
    if (version != VERSION)
    {
        Log::getInstance().printError("Error: Shader archive '%s' has version %u. Expecting version %u.\n", path,
                                      version, VERSION);
        return false;
    }
    // The whole file is checked before anything is merged: a damaged cache is dropped as a whole
    // and written anew from what this run compiles.
    ParsedFile parsed;
    if (!parseFile(data.data(), static_cast<uint32_t>(data.size()), parsed))
    {
        Log::getInstance().printWarning("Warning: Shader archive '%s' is corrupt; it is ignored and rebuilt.\n",
                                        path);
        return false;
    }
    mergeFile(parsed, path);
    return true;
}

bool ShaderArchive::write(const char* path, const char* preamble, bool printStatistics)
{
    using namespace shader_archive_detail;
    ScopedLock lock(mLock);
    std::string pathText = path;

    // Fallback blobs first: the records written below locate them.
    struct FallbackRecord
    {
        uint32_t size;
        uint32_t offset;
        uint64_t key;
    };
    std::vector<FallbackRecord> fallbackRecords;
    uint64_t fallbackBytes = 0;
    if (!mNewFallbackData.empty())
    {
        std::vector<uint8_t> blobs;
        for (const auto& [key, blob] : mNewFallbackData)
        {
            fallbackRecords.push_back({static_cast<uint32_t>(blob.size()), static_cast<uint32_t>(blobs.size()), key});
            blobs.insert(blobs.end(), blob.begin(), blob.end());
        }
        fallbackBytes = blobs.size();
        if (!writeFile((pathText + ".fallback").c_str(), blobs.data(), static_cast<uint32_t>(blobs.size())))
            return false;
    }

    std::vector<std::vector<Hash>> layoutHashes(mLayoutSets.size());
    for (const auto& [hash, index] : mLayoutHashes)
        if (index >= 0)
            layoutHashes[index].push_back(hash);
    std::vector<std::vector<Hash>> compiledHashes(mShaders.size());
    for (const auto& [hash, index] : mCompiledHashes)
        if (index >= 0)
            compiledHashes[index].push_back(hash);
    std::vector<std::vector<Hash>> sourceHashes(mShaders.size());
    for (const auto& [hash, index] : mSourceHashes)
        if (index >= 0)
            sourceHashes[index].push_back(hash);
    std::vector<std::vector<const ShaderId*>> shaderIds(mShaders.size());
    for (const auto& [id, index] : mShaderIds)
        if (index >= 0)
            shaderIds[index].push_back(&id);
    std::vector<std::vector<const std::string*>> programIds(mPrograms.size());
    for (const auto& [id, index] : mProgramIds)
        if (index >= 0)
            programIds[index].push_back(&id);

    const char* preambleText = preamble != nullptr ? preamble : "";
    uint32_t preambleLength = static_cast<uint32_t>(std::strlen(preambleText));
    uint32_t paddedPreamble = (preambleLength + 15) & ~15u;
    std::vector<uint8_t> out(HEADER_SIZE + paddedPreamble, 0);
    if (preambleLength != 0)
        std::memcpy(out.data() + HEADER_SIZE, preambleText, preambleLength);

    Hash zeroHash{};
    for (size_t i = 0; i < mLayoutSets.size(); ++i)
    {
        const LayoutSetEntry& entry = mLayoutSets[i];
        putU32(out, static_cast<uint32_t>(entry.code.data.size()));
        putU16(out, entry.code.stepCount);
        putU16(out, static_cast<uint16_t>(entry.layoutCount));
        const Hash& hash = layoutHashes[i].empty() ? zeroHash : layoutHashes[i].front();
        out.insert(out.end(), hash.begin(), hash.end());
    }
    for (size_t i = 0; i < mShaders.size(); ++i)
    {
        const ShaderEntry& entry = mShaders[i];
        putU32(out, static_cast<uint32_t>(entry.code.data.size()));
        putU32(out, entry.code.stepCount);
        putU32(out, static_cast<uint32_t>(sourceHashes[i].size()));
        const Hash& hash = compiledHashes[i].empty() ? zeroHash : compiledHashes[i].front();
        out.insert(out.end(), hash.begin(), hash.end());
        putU32(out, static_cast<uint32_t>(shaderIds[i].size()));
    }
    for (size_t i = 0; i < mPrograms.size(); ++i)
    {
        const ProgramEntry& entry = mPrograms[i];
        putU32(out, static_cast<uint32_t>(entry.vertexShader));
        putU32(out, static_cast<uint32_t>(entry.fragmentShader));
        putU32(out, static_cast<uint32_t>(entry.computeShader));
        putU32(out, static_cast<uint32_t>(entry.layoutSet));
        putU32(out, static_cast<uint32_t>(programIds[i].size()));
    }
    for (const LayoutSetEntry& entry : mLayoutSets)
    {
        out.insert(out.end(), entry.code.data.begin(), entry.code.data.end());
        putSteps(out, entry.code);
    }
    uint64_t shaderBytes = 0;
    uint64_t shaderUncompressedBytes = 0;
    for (size_t i = 0; i < mShaders.size(); ++i)
    {
        const ShaderEntry& entry = mShaders[i];
        out.insert(out.end(), entry.code.data.begin(), entry.code.data.end());
        putSteps(out, entry.code);
        for (const Hash& hash : sourceHashes[i])
            out.insert(out.end(), hash.begin(), hash.end());
        for (const ShaderId* id : shaderIds[i])
        {
            out.push_back(static_cast<uint8_t>(id->stage));
            out.push_back(static_cast<uint8_t>(id->key.size()));
            out.insert(out.end(), id->key.begin(), id->key.end());
        }
        shaderBytes += entry.code.data.size();
        shaderUncompressedBytes += entry.code.stepCount != 0 ? entry.code.steps[0].size : entry.code.data.size();
    }
    for (size_t i = 0; i < mPrograms.size(); ++i)
    {
        for (const std::string* id : programIds[i])
        {
            out.push_back(static_cast<uint8_t>(id->size()));
            out.insert(out.end(), id->begin(), id->end());
        }
    }
    uint64_t dictionaryBytes = 0, dictionaryUncompressed = 0, treeBytes = 0, treeUncompressed = 0;
    if (mDictionary)
    {
        size_t start = out.size();
        putCompressedBlock(out, mDictionary->bytes, mDictionary->entryOffsets);
        dictionaryBytes = out.size() - start;
        dictionaryUncompressed = 12 + 4 * mDictionary->entryOffsets.size() + mDictionary->bytes.size();
    }
    if (mTree)
    {
        size_t start = out.size();
        putCompressedBlock(out, mTree->nodeData, mTree->contextOffsets);
        treeBytes = out.size() - start;
        treeUncompressed = 12 + 4 * mTree->contextOffsets.size() + mTree->nodeData.size();
    }
    for (const FallbackRecord& record : fallbackRecords)
    {
        putU32(out, record.size);
        putU32(out, record.offset);
        putU32(out, static_cast<uint32_t>(record.key));
        putU32(out, static_cast<uint32_t>(record.key >> 32));
    }
    if (out.size() > UINT32_MAX)
        return false;

    uint32_t scratch = mCompiler != nullptr ? mCompiler->getScratchMemoryRequirement() : 0;
    setU32(out, 0, MAGIC);
    setU32(out, 4, VERSION);
    setU32(out, 8, HEADER_SIZE + paddedPreamble);
    setU32(out, 12, static_cast<uint32_t>(mLayoutSets.size()));
    setU32(out, 16, static_cast<uint32_t>(mShaders.size()));
    setU32(out, 20, static_cast<uint32_t>(mPrograms.size()));
    setU32(out, 24, static_cast<uint32_t>(fallbackRecords.size()));
    setU32(out, 28, scratch);
    out[32] = mDictionary ? 1 : 0;
    out[33] = mTree ? 1 : 0;
    out[34] = fallbackRecords.empty() ? 0 : 1;
    out[35] = 0;
    if (!writeFile(path, out.data(), static_cast<uint32_t>(out.size())))
        return false;

    if (printStatistics)
    {
        Log& log = Log::getInstance();
        uint32_t shaderCount = static_cast<uint32_t>(mShaders.size());
        log.print("Written shader archive to '%s'.\n", path);
        log.print("  Archive bytes: %u KB\n", toKilobytes(out.size()));
        log.print("  Shader bytes: %u KB (av %u B)\n", toKilobytes(shaderBytes),
                  shaderCount != 0 ? static_cast<uint32_t>(shaderBytes / shaderCount) : 0);
        log.print("  Shader uncompressed bytes: %u KB (av %u B)\n", toKilobytes(shaderUncompressedBytes),
                  shaderCount != 0 ? static_cast<uint32_t>(shaderUncompressedBytes / shaderCount) : 0);
        log.print("  Dictionary bytes: %u KB\n", toKilobytes(dictionaryBytes));
        log.print("  Dictionary uncompressed bytes: %u KB\n", toKilobytes(dictionaryUncompressed));
        log.print("  Markov-Huffman tree bytes: %u KB\n", toKilobytes(treeBytes));
        log.print("  Markov-Huffman tree uncompressed bytes: %u KB\n", toKilobytes(treeUncompressed));
        log.print("  Num shaders: %u\n", shaderCount);
        log.print("  Num programs: %u\n", static_cast<uint32_t>(mPrograms.size()));
        log.print("  Num struct layouts: %u\n", static_cast<uint32_t>(mLayoutSets.size()));
        log.print("  Num shader ids: %u\n", static_cast<uint32_t>(mShaderIds.size()));
        log.print("  Num program ids: %u\n", static_cast<uint32_t>(mProgramIds.size()));
        log.print("  Num compiled shader hashes: %u\n", static_cast<uint32_t>(mCompiledHashes.size()));
        log.print("  Num shader source hashes: %u%s\n", static_cast<uint32_t>(mSourceHashes.size()), "");
        log.print("  Scratch mem requirement: %u KB\n", toKilobytes(scratch));
        log.print("  Fallback data bytes: %u KB\n", toKilobytes(fallbackBytes));
        const std::pair<const char*, const WaitGroup*> groups[3] = {
            {"Program", &mProgramWaits}, {"Shader", &mShaderWaits}, {"Struct Layouts", &mLayoutWaits}};
        for (const auto& [name, group] : groups)
        {
            if (group->waits != 0)
                log.print("%s waits %u ticks %u, avg. wait = %lf us\n", name, group->waits, group->sleeps,
                          static_cast<double>(group->sleepMicroseconds) * group->sleeps / group->waits);
        }
    }
    return true;
}
