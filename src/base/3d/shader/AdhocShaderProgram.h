#pragma once
// A built-in shader of one of the engine's own render passes: compiled once by ".qsl" file name,
// preamble and variant with the constant-buffer layouts the pass declares in code, then bound by
// resource name on every use. Names come from the program's reflection and its layouts; a pass
// never hard-codes binding numbers. The program itself stays with the shader program manager.
#include <cstdint>
#include <vector>

class ConstantBufferLayout;
class ICommandBuffer;
class IComputeCommandBuffer;
class IProgramObject;
class IRenderDevice;
class ISamplerObject;
class IStructBuffer;
class ITextureObject;

struct AdhocBinding
{
    uint32_t slot;
    const char* name;  // owned by the program object or its layout list
};

struct AdhocTexture
{
    const char* name;
    ITextureObject* texture;
    int32_t mip;
    uint32_t slice;
};

// A structured buffer, constant buffer or sampler by name.
struct AdhocResource
{
    const char* name;
    void* object;
};

// What the bind operations bound, for the resource transitions that follow.
struct AdhocBoundResources
{
    static constexpr uint32_t MAX_TEXTURES = 32;
    static constexpr uint32_t MAX_BUFFERS = 32;
    static constexpr uint32_t MAX_RW = 16;

    ITextureObject* textures[MAX_TEXTURES];
    uint32_t textureCount = 0;
    IStructBuffer* buffers[MAX_BUFFERS];
    uint32_t bufferCount = 0;
    ITextureObject* rwTextures[MAX_RW];
    uint32_t rwTextureCount = 0;
    IStructBuffer* rwBuffers[MAX_RW];
    uint32_t rwBufferCount = 0;
};

class AdhocShaderProgram
{
public:
    static constexpr uint32_t NUM_DEFAULT_SAMPLERS = 4;

    AdhocShaderProgram() = default;
    ~AdhocShaderProgram() { release(); }
    AdhocShaderProgram(const AdhocShaderProgram&) = delete;
    AdhocShaderProgram& operator=(const AdhocShaderProgram&) = delete;

    // False when the manager could not provide the program (it has logged why); the tables and
    // the compiled flag are then untouched. A second compile without release adds to the tables.
    bool compile(IRenderDevice* device, const char* path, const char* preamble, uint32_t variantFlags,
                 const ConstantBufferLayout* layouts, uint32_t layoutCount);
    void release();

    static uint32_t findSlot(const std::vector<AdhocBinding>& table, const char* name);

    void bindResources(IComputeCommandBuffer* commandBuffer, const AdhocTexture* textures, uint32_t textureCount,
                       const AdhocResource* structBuffers, uint32_t structBufferCount,
                       const AdhocResource* constantBuffers, uint32_t constantBufferCount,
                       const AdhocResource* samplers, uint32_t samplerCount, AdhocBoundResources& bound);
    void bindGraphicsResources(ICommandBuffer* commandBuffer, const AdhocTexture* textures, uint32_t textureCount,
                               const AdhocResource* structBuffers, uint32_t structBufferCount,
                               const AdhocResource* constantBuffers, uint32_t constantBufferCount,
                               const AdhocResource* samplers, uint32_t samplerCount, AdhocBoundResources& bound);
    void bindComputeDirect(IComputeCommandBuffer* commandBuffer, const AdhocTexture* textures, uint32_t textureCount,
                           const AdhocResource* structBuffers, uint32_t structBufferCount,
                           const AdhocTexture* rwTextures, uint32_t rwTextureCount, const AdhocResource* rwBuffers,
                           uint32_t rwBufferCount, const AdhocResource* constantBuffers, uint32_t constantBufferCount,
                           const AdhocResource* samplers, uint32_t samplerCount);
    void bindCompute(ICommandBuffer* commandBuffer, const AdhocTexture* textures, uint32_t textureCount,
                     const AdhocResource* structBuffers, uint32_t structBufferCount, uint32_t readFlags,
                     const AdhocTexture* rwTextures, uint32_t rwTextureCount, const AdhocResource* rwBuffers,
                     uint32_t rwBufferCount, uint32_t rwFlags, const AdhocResource* constantBuffers,
                     uint32_t constantBufferCount, const AdhocResource* samplers, uint32_t samplerCount);

    // The process-wide default samplers ("samplerBilinearClamp", "samplerBilinearWrap",
    // "samplerPointClamp", "samplerTrilinearClamp"), made on the first compile of any program.
    static const AdhocResource* getDefaultSamplers();
    // Releases the sampler objects and empties the table when their device goes away; the next
    // compile makes them again with its device.
    static void forgetDefaultSamplers();

    bool isCompiled() const { return mCompiled; }
    IProgramObject* getProgram() const { return mProgram; }
    const std::vector<AdhocBinding>& getTextureBindings() const { return mTextureBindings; }
    const std::vector<AdhocBinding>& getRWBindings() const { return mRWBindings; }
    const std::vector<AdhocBinding>& getConstantBufferBindings() const { return mConstantBufferBindings; }
    const std::vector<AdhocBinding>& getSamplerBindings() const { return mSamplerBindings; }

private:
    void bindReadWrite(IComputeCommandBuffer* commandBuffer, const AdhocTexture* rwTextures, uint32_t rwTextureCount,
                       const AdhocResource* rwBuffers, uint32_t rwBufferCount, AdhocBoundResources* bound);

    bool mCompiled = false;
    IProgramObject* mProgram = nullptr;
    std::vector<AdhocBinding> mTextureBindings;
    std::vector<AdhocBinding> mRWBindings;
    std::vector<AdhocBinding> mConstantBufferBindings;
    std::vector<AdhocBinding> mSamplerBindings;
};
