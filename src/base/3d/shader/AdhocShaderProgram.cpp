#include "base/3d/shader/AdhocShaderProgram.h"

#include <cstring>

#include "base/3d/vulkan/ICommandBuffer.h"
#include "base/3d/vulkan/IRenderDevice.h"
#include "base/3d/vulkan/IShaderCreator.h"
#include "base/3d/shader/ShaderManager.h"
#include "base/misc/Log.h"

namespace adhoc_shader_program_detail
{
AdhocResource gDefaultSamplers[AdhocShaderProgram::NUM_DEFAULT_SAMPLERS] = {
    {"samplerBilinearClamp", nullptr},
    {"samplerBilinearWrap", nullptr},
    {"samplerPointClamp", nullptr},
    {"samplerTrilinearClamp", nullptr},
};

// For each binding, the first list item of exactly its name.
template <typename Item, typename Bind>
void matchByName(const std::vector<AdhocBinding>& table, const Item* items, uint32_t count, Bind bind)
{
    for (const AdhocBinding& binding : table)
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            if (items[i].name != nullptr && std::strcmp(items[i].name, binding.name) == 0)
            {
                bind(binding.slot, items[i]);
                break;
            }
        }
    }
}

// Records a bound resource; a pass binding more than the record holds is a programming error that
// would otherwise overrun the caller's record.
template <typename T, uint32_t N>
void recordBound(T* (&list)[N], uint32_t& count, T* item)
{
    if (count < N)
        list[count++] = item;
    else
        Log::getInstance().printError("Error: ad-hoc shader program binds more than %u resources of one kind\n", N);
}

// Structured buffers are found in the texture table; one routine serves compute and graphics.
template <typename SetBuffer>
void bindStructBuffers(const std::vector<AdhocBinding>& table, const AdhocResource* buffers, uint32_t count,
                       AdhocBoundResources& bound, SetBuffer setBuffer)
{
    matchByName(table, buffers, count, [&](uint32_t slot, const AdhocResource& item) {
        IStructBuffer* buffer = static_cast<IStructBuffer*>(item.object);
        setBuffer(slot, buffer);
        recordBound(bound.buffers, bound.bufferCount, buffer);
    });
}
}

const AdhocResource* AdhocShaderProgram::getDefaultSamplers() { return adhoc_shader_program_detail::gDefaultSamplers; }

void AdhocShaderProgram::forgetDefaultSamplers()
{
    // The sampler objects are ours (made on the first compile); the device keeps the samplers
    // themselves in its cache, so deleting the objects needs no device.
    for (AdhocResource& sampler : adhoc_shader_program_detail::gDefaultSamplers)
    {
        delete static_cast<ISamplerObject*>(sampler.object);
        sampler.object = nullptr;
    }
}

bool AdhocShaderProgram::compile(IRenderDevice* device, const char* path, const char* preamble, uint32_t variantFlags,
                                 const ConstantBufferLayout* layouts, uint32_t layoutCount)
{
    using adhoc_shader_program_detail::gDefaultSamplers;
    if (gDefaultSamplers[0].object == nullptr)
    {
        const int32_t filters[NUM_DEFAULT_SAMPLERS] = {1, 1, 0, 2};
        const int32_t addresses[NUM_DEFAULT_SAMPLERS] = {2, 0, 2, 2};
        for (uint32_t i = 0; i < NUM_DEFAULT_SAMPLERS; ++i)
        {
            SamplerDesc desc;
            desc.filter = filters[i];
            desc.addressU = addresses[i];
            desc.addressV = addresses[i];
            desc.addressW = addresses[i];
            desc.maxAnisotropy = 2;
            desc.mipLodBias = 0.0f;
            desc.compare = 0;
            gDefaultSamplers[i].object = device->createSamplerObject(desc);
        }
    }

    ShaderLayoutMap layoutMap;
    for (uint32_t i = 0; i < layoutCount; ++i)
        layoutMap[layouts[i].name] = layouts[i];

    IProgramObject* program = nullptr;
    uint32_t programLayoutCount = 0;
    const ConstantBufferLayout* programLayouts = nullptr;
    uint32_t vertexInputMask = 0;
    if (!ShaderManager::getInstance().createProgram(path, preamble, variantFlags, layoutMap, &program,
                                                    &programLayoutCount, &programLayouts, &vertexInputMask))
        return false;
    mProgram = program;

    for (uint32_t i = 0; i < program->getNumResources(); ++i)
    {
        uint32_t slot = program->getResourceSlot(i);
        if (slot != 0xFFFFFFFFu)
            mTextureBindings.push_back({slot, program->getResourceName(i)});
    }
    for (uint32_t i = 0; i < program->getNumRWResources(); ++i)
        mRWBindings.push_back({program->getRWResourceSlot(i), program->getRWResourceName(i)});
    uint32_t constantBufferSlot = 0;
    for (uint32_t i = 0; i < programLayoutCount; ++i)
    {
        if (programLayouts[i].kind == ConstantBufferLayout::KIND_CONSTANT_BUFFER)
            mConstantBufferBindings.push_back({constantBufferSlot++, programLayouts[i].name.c_str()});
    }
    for (uint32_t i = 0; i < program->getNumSamplers(); ++i)
    {
        uint32_t slot = program->getSamplerSlot(i);
        if (slot != 0xFFFFFFFFu)
            mSamplerBindings.push_back({slot, program->getSamplerName(i)});
    }
    mCompiled = true;
    return true;
}

void AdhocShaderProgram::release()
{
    if (!mCompiled)
        return;
    mProgram = nullptr;
    mTextureBindings.clear();
    mRWBindings.clear();
    mConstantBufferBindings.clear();
    mSamplerBindings.clear();
    mCompiled = false;
}

uint32_t AdhocShaderProgram::findSlot(const std::vector<AdhocBinding>& table, const char* name)
{
    for (const AdhocBinding& binding : table)
        if (std::strcmp(binding.name, name) == 0)
            return binding.slot;
    return 0xFFFFFFFFu;
}

void AdhocShaderProgram::bindResources(IComputeCommandBuffer* commandBuffer, const AdhocTexture* textures,
                                       uint32_t textureCount, const AdhocResource* structBuffers,
                                       uint32_t structBufferCount, const AdhocResource* constantBuffers,
                                       uint32_t constantBufferCount, const AdhocResource* samplers,
                                       uint32_t samplerCount, AdhocBoundResources& bound)
{
    using namespace adhoc_shader_program_detail;
    matchByName(mTextureBindings, textures, textureCount, [&](uint32_t slot, const AdhocTexture& item) {
        commandBuffer->setTexture(slot, item.texture, static_cast<int32_t>(item.slice), item.mip);
        recordBound(bound.textures, bound.textureCount, item.texture);
    });
    bindStructBuffers(mTextureBindings, structBuffers, structBufferCount, bound,
                      [&](uint32_t slot, IStructBuffer* buffer) { commandBuffer->setStructBuffer(slot, buffer); });
    matchByName(mConstantBufferBindings, constantBuffers, constantBufferCount,
                [&](uint32_t slot, const AdhocResource& item) {
                    commandBuffer->setConstantBuffer(slot, static_cast<IConstantBuffer*>(item.object));
                });
    matchByName(mSamplerBindings, samplers, samplerCount, [&](uint32_t slot, const AdhocResource& item) {
        commandBuffer->setSampler(slot, static_cast<ISamplerObject*>(item.object));
    });
}

void AdhocShaderProgram::bindGraphicsResources(ICommandBuffer* commandBuffer, const AdhocTexture* textures,
                                               uint32_t textureCount, const AdhocResource* structBuffers,
                                               uint32_t structBufferCount, const AdhocResource* constantBuffers,
                                               uint32_t constantBufferCount, const AdhocResource* samplers,
                                               uint32_t samplerCount, AdhocBoundResources& bound)
{
    using namespace adhoc_shader_program_detail;
    matchByName(mTextureBindings, textures, textureCount, [&](uint32_t slot, const AdhocTexture& item) {
        commandBuffer->setTexture(slot, item.texture);
        recordBound(bound.textures, bound.textureCount, item.texture);
    });
    bindStructBuffers(mTextureBindings, structBuffers, structBufferCount, bound,
                      [&](uint32_t slot, IStructBuffer* buffer) { commandBuffer->setStructBuffer(slot, buffer); });
    matchByName(mConstantBufferBindings, constantBuffers, constantBufferCount,
                [&](uint32_t slot, const AdhocResource& item) {
                    commandBuffer->setConstantBuffer(slot, static_cast<IConstantBuffer*>(item.object));
                });
    matchByName(mSamplerBindings, samplers, samplerCount, [&](uint32_t slot, const AdhocResource& item) {
        commandBuffer->setSampler(slot, static_cast<ISamplerObject*>(item.object));
    });
}

void AdhocShaderProgram::bindReadWrite(IComputeCommandBuffer* commandBuffer, const AdhocTexture* rwTextures,
                                       uint32_t rwTextureCount, const AdhocResource* rwBuffers, uint32_t rwBufferCount,
                                       AdhocBoundResources* bound)
{
    using namespace adhoc_shader_program_detail;
    matchByName(mRWBindings, rwTextures, rwTextureCount, [&](uint32_t slot, const AdhocTexture& item) {
        commandBuffer->setRWTexture(slot, item.texture, static_cast<int32_t>(item.slice), item.mip);
        if (bound != nullptr)
            recordBound(bound->rwTextures, bound->rwTextureCount, item.texture);
    });
    matchByName(mRWBindings, rwBuffers, rwBufferCount, [&](uint32_t slot, const AdhocResource& item) {
        IStructBuffer* buffer = static_cast<IStructBuffer*>(item.object);
        commandBuffer->setRWStructBuffer(slot, buffer);
        if (bound != nullptr)
            recordBound(bound->rwBuffers, bound->rwBufferCount, buffer);
    });
}

void AdhocShaderProgram::bindComputeDirect(IComputeCommandBuffer* commandBuffer, const AdhocTexture* textures,
                                           uint32_t textureCount, const AdhocResource* structBuffers,
                                           uint32_t structBufferCount, const AdhocTexture* rwTextures,
                                           uint32_t rwTextureCount, const AdhocResource* rwBuffers,
                                           uint32_t rwBufferCount, const AdhocResource* constantBuffers,
                                           uint32_t constantBufferCount, const AdhocResource* samplers,
                                           uint32_t samplerCount)
{
    commandBuffer->setProgram(mProgram);
    AdhocBoundResources bound;
    bindResources(commandBuffer, textures, textureCount, structBuffers, structBufferCount, constantBuffers,
                  constantBufferCount, samplers, samplerCount, bound);
    bindReadWrite(commandBuffer, rwTextures, rwTextureCount, rwBuffers, rwBufferCount, nullptr);
}

void AdhocShaderProgram::bindCompute(ICommandBuffer* commandBuffer, const AdhocTexture* textures, uint32_t textureCount,
                                     const AdhocResource* structBuffers, uint32_t structBufferCount,
                                     uint32_t readFlags, const AdhocTexture* rwTextures, uint32_t rwTextureCount,
                                     const AdhocResource* rwBuffers, uint32_t rwBufferCount, uint32_t rwFlags,
                                     const AdhocResource* constantBuffers, uint32_t constantBufferCount,
                                     const AdhocResource* samplers, uint32_t samplerCount)
{
    IComputeCommandBuffer* compute = commandBuffer->getComputeCommandBuffer();
    compute->setProgram(mProgram);
    AdhocBoundResources bound;
    bindResources(compute, textures, textureCount, structBuffers, structBufferCount, constantBuffers,
                  constantBufferCount, samplers, samplerCount, bound);
    bindReadWrite(compute, rwTextures, rwTextureCount, rwBuffers, rwBufferCount, &bound);
    commandBuffer->transitionResources(bound.textureCount, bound.textures, bound.bufferCount, bound.buffers, 0,
                                       readFlags);
    commandBuffer->transitionResources(bound.rwTextureCount, bound.rwTextures, bound.rwBufferCount, bound.rwBuffers,
                                       1, rwFlags);
}
