#include "base/3d/vulkan/VulkanShaderCompilerDxc.h"

#include <spirv_cross/spirv_cross_c.h>

#include <algorithm>
#include <cstring>

#include "base/3d/vulkan/VulkanShaderSerializer.h"
#include "base/misc/Log.h"

namespace vulkan_shader_compiler_detail
{
const char* const RESULT_NAMES[] = {
    "SUCCESS",
    "NOT_READY",
    "ERROR_PARSE_FAILED",
    "ERROR_ALLOC_FAILED",
    "ERROR_RANGE_EXCEEDED",
    "ERROR_NULL_POINTER",
    "ERROR_INTERNAL_ERROR",
    "ERROR_COUNT_MISMATCH",
    "ERROR_ELEMENT_NOT_FOUND",
    "ERROR_SPIRV_INVALID_CODE_SIZE",
    "ERROR_SPIRV_INVALID_MAGIC_NUMBER",
    "ERROR_SPIRV_UNEXPECTED_EOF",
    "ERROR_SPIRV_INVALID_ID_REFERENCE",
    "ERROR_SPIRV_SET_NUMBER_OVERFLOW",
    "ERROR_SPIRV_INVALID_STORAGE_CLASS",
    "ERROR_SPIRV_RECURSION",
    "ERROR_SPIRV_INVALID_INSTRUCTION",
    "ERROR_SPIRV_UNEXPECTED_BLOCK_DATA",
    "ERROR_SPIRV_INVALID_BLOCK_MEMBER_REFERENCE",
    "ERROR_SPIRV_INVALID_ENTRY_POINT",
    "ERROR_SPIRV_INVALID_EXECUTION_MODE",
};
enum ReflectionResult : int32_t
{
    REFLECT_SUCCESS = 0,
    REFLECT_PARSE_FAILED = 2,
    REFLECT_ALLOC_FAILED = 3,
    REFLECT_NULL_POINTER = 5,
    REFLECT_INTERNAL_ERROR = 6,
    REFLECT_INVALID_CODE_SIZE = 9,
    REFLECT_INVALID_MAGIC_NUMBER = 10,
};

constexpr uint32_t SPIRV_MAGIC = 0x07230203;

int32_t toReflectionResult(spvc_result result)
{
    switch (result)
    {
    case SPVC_SUCCESS: return REFLECT_SUCCESS;
    case SPVC_ERROR_INVALID_SPIRV: return REFLECT_PARSE_FAILED;
    case SPVC_ERROR_OUT_OF_MEMORY: return REFLECT_ALLOC_FAILED;
    case SPVC_ERROR_INVALID_ARGUMENT: return REFLECT_NULL_POINTER;
    default: return REFLECT_INTERNAL_ERROR;
    }
}

// A reflected SPIR-V module; the context owns everything the compiler hands out.
class ReflectionModule
{
public:
    ReflectionModule(const uint32_t* words, size_t wordCount)
    {
        if (wordCount < 5)
        {
            mResult = REFLECT_INVALID_CODE_SIZE;
            return;
        }
        if (words[0] != SPIRV_MAGIC)
        {
            mResult = REFLECT_INVALID_MAGIC_NUMBER;
            return;
        }
        if (spvc_context_create(&mContext) != SPVC_SUCCESS)
        {
            mContext = nullptr;
            mResult = REFLECT_ALLOC_FAILED;
            return;
        }
        spvc_context_set_error_callback(mContext, [](void*, const char*) {}, nullptr);
        spvc_parsed_ir ir = nullptr;
        spvc_result result = spvc_context_parse_spirv(mContext, words, wordCount, &ir);
        if (result == SPVC_SUCCESS)
            result = spvc_context_create_compiler(mContext, SPVC_BACKEND_NONE, ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP,
                                                  &mCompiler);
        if (result == SPVC_SUCCESS)
            result = spvc_compiler_create_shader_resources(mCompiler, &mResources);
        mResult = toReflectionResult(result);
    }
    ~ReflectionModule()
    {
        if (mContext != nullptr)
            spvc_context_destroy(mContext);
    }
    ReflectionModule(const ReflectionModule&) = delete;
    ReflectionModule& operator=(const ReflectionModule&) = delete;

    int32_t getResult() const { return mResult; }
    const char* getResultName() const { return VulkanShaderCompilerDxc::getReflectionResultName(mResult); }

    // Descriptor bindings sorted by set, then binding number.
    bool enumerateDescriptorBindings(std::vector<ShaderBinding>& out)
    {
        if (mResources == nullptr)
        {
            mResult = REFLECT_NULL_POINTER;
            return false;
        }
        static const spvc_resource_type TYPES[] = {
            SPVC_RESOURCE_TYPE_UNIFORM_BUFFER, SPVC_RESOURCE_TYPE_STORAGE_BUFFER,  SPVC_RESOURCE_TYPE_SUBPASS_INPUT,
            SPVC_RESOURCE_TYPE_STORAGE_IMAGE,  SPVC_RESOURCE_TYPE_SAMPLED_IMAGE,   SPVC_RESOURCE_TYPE_ACCELERATION_STRUCTURE,
            SPVC_RESOURCE_TYPE_SEPARATE_IMAGE, SPVC_RESOURCE_TYPE_SEPARATE_SAMPLERS,
        };
        for (spvc_resource_type type : TYPES)
        {
            const spvc_reflected_resource* list = nullptr;
            size_t count = 0;
            spvc_result result = spvc_resources_get_resource_list_for_type(mResources, type, &list, &count);
            if (result != SPVC_SUCCESS)
            {
                mResult = toReflectionResult(result);
                return false;
            }
            for (size_t i = 0; i < count; ++i)
            {
                ShaderBinding binding;
                binding.kind = kindOf(type, list[i]);
                binding.name = list[i].name != nullptr ? list[i].name : "";
                binding.binding = spvc_compiler_get_decoration(mCompiler, list[i].id, SpvDecorationBinding);
                binding.set = spvc_compiler_get_decoration(mCompiler, list[i].id, SpvDecorationDescriptorSet);
                out.push_back(std::move(binding));
            }
        }
        std::stable_sort(out.begin(), out.end(), [](const ShaderBinding& a, const ShaderBinding& b) {
            return a.set != b.set ? a.set < b.set : a.binding < b.binding;
        });
        mResult = REFLECT_SUCCESS;
        return true;
    }

    // Locations of the stage inputs that are not built-ins, in module order.
    bool enumerateInputLocations(std::vector<uint32_t>& out)
    {
        if (mResources == nullptr)
        {
            mResult = REFLECT_NULL_POINTER;
            return false;
        }
        const spvc_reflected_resource* list = nullptr;
        size_t count = 0;
        spvc_result result = spvc_resources_get_resource_list_for_type(mResources, SPVC_RESOURCE_TYPE_STAGE_INPUT,
                                                                       &list, &count);
        if (result != SPVC_SUCCESS)
        {
            mResult = toReflectionResult(result);
            return false;
        }
        std::vector<std::pair<spvc_variable_id, uint32_t>> inputs;
        for (size_t i = 0; i < count; ++i)
        {
            if (spvc_compiler_has_decoration(mCompiler, list[i].id, SpvDecorationBuiltIn))
                continue;
            inputs.emplace_back(list[i].id, spvc_compiler_get_decoration(mCompiler, list[i].id, SpvDecorationLocation));
        }
        std::sort(inputs.begin(), inputs.end());
        for (const auto& input : inputs)
            out.push_back(input.second);
        mResult = REFLECT_SUCCESS;
        return true;
    }

private:
    uint32_t kindOf(spvc_resource_type type, const spvc_reflected_resource& resource) const
    {
        switch (type)
        {
        case SPVC_RESOURCE_TYPE_SEPARATE_SAMPLERS: return SHADER_BINDING_SAMPLER;
        case SPVC_RESOURCE_TYPE_SEPARATE_IMAGE:
            return isBufferImage(resource) ? SHADER_BINDING_TYPED_BUFFER : SHADER_BINDING_TEXTURE;
        case SPVC_RESOURCE_TYPE_STORAGE_IMAGE:
            return isBufferImage(resource) ? SHADER_BINDING_RW_TYPED_BUFFER : SHADER_BINDING_RW_TEXTURE;
        case SPVC_RESOURCE_TYPE_STORAGE_BUFFER:
            return isReadOnlyBuffer(resource) ? SHADER_BINDING_STRUCTURED_BUFFER : SHADER_BINDING_RW_STRUCTURED_BUFFER;
        default: return SHADER_BINDING_CONSTANT_BUFFER;
        }
    }

    bool isBufferImage(const spvc_reflected_resource& resource) const
    {
        spvc_type type = spvc_compiler_get_type_handle(mCompiler, resource.base_type_id);
        return type != nullptr && spvc_type_get_image_dimension(type) == SpvDimBuffer;
    }

    // A shader-resource view: every member of the block is read-only.
    bool isReadOnlyBuffer(const spvc_reflected_resource& resource) const
    {
        if (spvc_compiler_has_decoration(mCompiler, resource.id, SpvDecorationNonWritable))
            return true;
        spvc_type type = spvc_compiler_get_type_handle(mCompiler, resource.base_type_id);
        unsigned members = type != nullptr ? spvc_type_get_num_member_types(type) : 0;
        if (members == 0)
            return false;
        for (unsigned i = 0; i < members; ++i)
            if (!spvc_compiler_has_member_decoration(mCompiler, resource.base_type_id, i, SpvDecorationNonWritable))
                return false;
        return true;
    }

    spvc_context mContext = nullptr;
    spvc_compiler mCompiler = nullptr;
    spvc_resources mResources = nullptr;
    int32_t mResult = REFLECT_NULL_POINTER;
};

std::string readString(const std::vector<uint32_t>& words, size_t first, size_t end)
{
    std::string text;
    for (size_t i = first; i < end; ++i)
        for (int b = 0; b < 4; ++b)
        {
            char c = static_cast<char>((words[i] >> (8 * b)) & 0xFF);
            if (c == 0)
                return text;
            text.push_back(c);
        }
    return text;
}
}

VulkanShaderCompilerDxc::VulkanShaderCompilerDxc(uint32_t vulkanApiVersion, uint32_t featureFlags)
    : mSpirvCompiler(vulkanApiVersion)
{
    uint32_t level = getVersionLevel(vulkanApiVersion);
    if (vulkanApiVersion < DxcSpirvCompiler::VULKAN_1_2)
        featureFlags &= ~(SHADER_FEATURE_SHADING_RATE | SHADER_FEATURE_16BIT_TYPES);
    else if ((featureFlags & SHADER_FEATURE_16BIT_TYPES) != 0)
        mSpirvCompiler.set16BitTypes(true);
    buildShaderTargetDesc(mTargetDesc, 6, level, 16384, level, 16384,
                          "#define RENDER_DEVICE_VULKAN\n#define REQUIRE_EXACT_VERTEX_ATTRIBUTES\n#define FLIP_TEXCOORD_Y\n",
                          featureFlags);
}

VulkanShaderCompilerDxc::~VulkanShaderCompilerDxc() = default;

uint32_t VulkanShaderCompilerDxc::getVersionLevel(uint32_t vulkanApiVersion)
{
    if (vulkanApiVersion < DxcSpirvCompiler::VULKAN_1_1)
        return 3;
    return vulkanApiVersion < DxcSpirvCompiler::VULKAN_1_2 ? 4 : 5;
}

const char* VulkanShaderCompilerDxc::getReflectionResultName(int32_t code)
{
    using namespace vulkan_shader_compiler_detail;
    if (code < 0 || code >= static_cast<int32_t>(sizeof(RESULT_NAMES) / sizeof(RESULT_NAMES[0])))
        return "???";
    return RESULT_NAMES[code];
}

uint32_t VulkanShaderCompilerDxc::getCacheHitCount() const
{
    std::lock_guard<std::mutex> lock(mCacheLock);
    return mCacheHits;
}

bool VulkanShaderCompilerDxc::compile(const ShaderCompileRequest& request, CompiledShaderBlob& outBlob)
{
    if (!mSpirvCompiler.isAvailable() || request.text == nullptr)
        return false;
    std::string key(1, static_cast<char>('0' + std::min<uint32_t>(request.stage, 9)));
    key += request.text;
    std::vector<uint8_t> bytes;
    {
        std::lock_guard<std::mutex> lock(mCacheLock);
        auto found = mCache.find(key);
        if (found != mCache.end())
        {
            ++mCacheHits;
            bytes = found->second;
        }
    }
    if (bytes.empty())
    {
        if (!compileUncached(request, bytes))
            return false;
        std::lock_guard<std::mutex> lock(mCacheLock);
        mCache.emplace(std::move(key), bytes);
    }
    outBlob.data = new uint8_t[bytes.size()];
    std::memcpy(outBlob.data, bytes.data(), bytes.size());
    outBlob.size = static_cast<uint32_t>(bytes.size());
    return true;
}

bool VulkanShaderCompilerDxc::compileUncached(const ShaderCompileRequest& request, std::vector<uint8_t>& outBlob)
{
    using namespace vulkan_shader_compiler_detail;
    Log& log = Log::getInstance();
    std::vector<uint32_t> words;
    if (!mSpirvCompiler.compileToSpirv(request, words))
        return false;

    VulkanShaderSerializer serializer;
    {
        ReflectionModule module(words.data(), words.size());
        if (module.getResult() != REFLECT_SUCCESS)
        {
            log.printError("SPIR-V Reflection Failed: %s\n", module.getResultName());
            return false;
        }
        std::vector<ShaderBinding> bindings;
        if (!module.enumerateDescriptorBindings(bindings))
        {
            log.printError("SPIR-V Reflection Error: %s\n", module.getResultName());
            return false;
        }
        for (const ShaderBinding& binding : bindings)
            serializer.addBinding(binding);
        if (request.stage == SHADER_STAGE_VERTEX)
        {
            std::vector<uint32_t> locations;
            if (!module.enumerateInputLocations(locations))
            {
                log.printError("SPIR-V Reflection Error: %s\n", module.getResultName());
                return false;
            }
            for (uint32_t location : locations)
                serializer.addInputLocation(location);
        }
    }
    stripSpirv(words);
    uint8_t* data = nullptr;
    uint32_t size = 0;
    if (!serializer.write(words.data(), static_cast<uint32_t>(words.size() * 4), data, size))
        return false;
    outBlob.assign(data, data + size);
    delete[] data;
    return true;
}

void VulkanShaderCompilerDxc::stripSpirv(std::vector<uint32_t>& words)
{
    using vulkan_shader_compiler_detail::readString;
    if (words.size() < 5)
        return;
    size_t read = 5;
    size_t write = 5;
    while (read < words.size())
    {
        uint32_t count = words[read] >> 16;
        uint32_t opcode = words[read] & 0xFFFF;
        if (count == 0 || read + count > words.size())
            break;
        bool drop = false;
        if ((opcode >= 2 && opcode <= 8) || opcode == 317 || opcode == 330 || opcode == 5632 || opcode == 5633)
            drop = true;
        else if (opcode == 10)
        {
            std::string name = readString(words, read + 1, read + count);
            drop = name == "SPV_GOOGLE_decorate_string" || name == "SPV_GOOGLE_hlsl_functionality1" ||
                   name == "SPV_GOOGLE_user_type";
        }
        else if (opcode == 332 && count >= 3)
            drop = words[read + 2] == 5634 || words[read + 2] == 5635;
        if (!drop)
        {
            if (write != read)
                std::copy(words.begin() + read, words.begin() + read + count, words.begin() + write);
            write += count;
        }
        read += count;
    }
    // A malformed tail is kept as it is.
    if (read < words.size())
    {
        std::copy(words.begin() + read, words.end(), words.begin() + write);
        write += words.size() - read;
    }
    words.resize(write);
}
