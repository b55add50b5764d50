#pragma once
// Shader objects made from compiled shader blobs, and the linked programs the command buffers
// bind. Programs answer which slots their resources, samplers and read-write resources take, by
// name; constant buffers and bindless textures appear in none of these tables.
#include <cstdint>

#include "base/3d/vulkan/IShaderCompiler.h"

class IShaderObject
{
public:
    virtual ~IShaderObject() = default;
};

class IProgramObject
{
public:
    virtual ~IProgramObject() = default;
    // index must be below the matching count.
    virtual uint32_t getResourceSlot(uint32_t index) = 0;
    virtual const char* getResourceName(uint32_t index) = 0;
    virtual uint32_t getNumResources() = 0;
    virtual uint32_t getSamplerSlot(uint32_t index) = 0;
    virtual const char* getSamplerName(uint32_t index) = 0;
    virtual uint32_t getNumSamplers() = 0;
    virtual uint32_t getRWResourceSlot(uint32_t index) = 0;
    virtual const char* getRWResourceName(uint32_t index) = 0;
    virtual uint32_t getNumRWResources() = 0;
};

// A graphics program has a vertex and a pixel shader, a compute program a compute shader.
struct ProgramDesc
{
    IShaderObject* vertexShader = nullptr;
    IShaderObject* pixelShader = nullptr;
    IShaderObject* computeShader = nullptr;
};

class IShaderCreator
{
public:
    using FallbackDataReader = bool (*)(uint64_t key, const uint8_t** outData, uint32_t* outSize);

    virtual ~IShaderCreator() = default;
    virtual bool canCreateShadersUnlocked() = 0;
    virtual bool canCreateProgramsUnlocked() = 0;
    // Null after logging when the blob does not make a shader.
    virtual IShaderObject* createShaderObject(const CompiledShaderBlob* blob) = 0;
    virtual IProgramObject* createProgram(const ProgramDesc& desc) = 0;
    virtual void setFallbackDataReader(FallbackDataReader reader) = 0;
};
