#pragma once
// The per-stage code writer of the shading-language compiler: it turns a finalised intermediate
// program into the target-language text of one stage (HLSL for D3D and for Vulkan, PSSL, Metal),
// and collects, numbers and declares the resources the stage uses.
//
// Texts are built as std::string and printed as whole lines through `CodeWriter`, whose
// indentation stands before every print.
#include <cstdint>
#include <string>
#include <vector>

#include "base/3d/shader/CodeWriter.h"
#include "base/3d/shader/ConstantBufferLayout.h"
#include "base/3d/shader/QsTType.h"
#include "base/3d/shader/UniqueNameSet.h"
#include "base/3d/shadercompiler/IrProgram.h"
#include "base/3d/vulkan/IShaderCompiler.h" // ShaderStage

class QislCompiler;
class QsTStruct;

enum ShaderTarget : uint32_t
{
    SHADER_TARGET_NULL = 0,
    SHADER_TARGET_HLSL_DX11 = 1,
    SHADER_TARGET_HLSL_DX12 = 2,
    SHADER_TARGET_PSSL_PS4 = 3,
    SHADER_TARGET_PSSL_PS5 = 4,
    SHADER_TARGET_METAL = 5,
    SHADER_TARGET_VULKAN_HLSL = 6,
};

inline bool isHlslTarget(uint32_t target) { return target == 1 || target == 2 || target == 6; }
inline bool isPsslTarget(uint32_t target) { return target == 3 || target == 4; }
inline bool isMetalTarget(uint32_t target) { return target == 5; }
// "in", "out" or "inout" by the direction bits (no direction reads as "in").
const char* parameterDirectionText(uint32_t qualifiers);
// The type-name dialect of a target (`TargetDialect`).
uint32_t targetDialect(uint32_t target);

// One row of the system semantic table for one target family.
struct SystemSemanticRow
{
    const char* name;     // "QS_SYSTEM_VERTEXID"
    const char* semantic; // the target's spelling
    const char* type;     // value type, "" for the position
    uint8_t metalAttribute;
};

// The row for a name that begins with "QS_" and is one of the twelve system semantics, on HLSL,
// PSSL and Metal targets; null otherwise.
const SystemSemanticRow* findSystemSemantic(uint32_t target, const char* name);

// What a compile translates for: the target and the type store.
struct QislTargetContext
{
    uint32_t target = SHADER_TARGET_VULKAN_HLSL;
    QislCompiler* compiler = nullptr;
};

// The text that currently stands for one register, and its type.
struct RegisterText
{
    std::string text;
    const QsTType* type = nullptr;
};

enum ShaderResourceKind : uint32_t
{
    SHADER_RESOURCE_GROUP_SHARED = 0,
    SHADER_RESOURCE_TEXTURE = 1,
    SHADER_RESOURCE_WRITABLE_TEXTURE = 2,
    SHADER_RESOURCE_SAMPLER = 3,
    SHADER_RESOURCE_SYSTEM_VALUE = 4, // Metal only
};

// One global (or Metal system value) a stage uses.
struct ShaderResource
{
    uint32_t kind = SHADER_RESOURCE_TEXTURE;
    std::string name;
    const QsTType* type = nullptr; // the element type of an array
    uint32_t qualifiers = 0;
    std::string typeText;
    int32_t slot = 0;
    int32_t arraySize = 0; // 0 no array, -1 an array without size
    const SystemSemanticRow* semantic = nullptr;
};

using ShaderResourceList = std::vector<ShaderResource>;

// The global bindless texture arrays, in the order that gives their spaces and bindings.
const std::vector<std::string>& getBindlessArrayNames();
// A texture array without size: bound through the global bindless arrays.
bool isBindlessResource(const ShaderResource& resource);
// The number of layouts of constant-buffer kind: the buffers that take bindings.
uint32_t countBoundConstantBuffers(const std::vector<ConstantBufferLayout>& layouts);

// Finds the textures, writable textures, samplers and group-shared variables an entry uses.
class ResourceCollector
{
public:
    ResourceCollector(const QislTargetContext& context, const IrProgram& entry) : mContext(context), mEntry(entry) {}
    // False after logging the first error; the list keeps what was found before it.
    bool collectResources(ShaderResourceList& list);
    bool collectBlock(const IrFunction& block, ShaderResourceList& list, std::vector<std::string>& seen);
    bool collectGlobal(const IrValue& constant, const QsTType* declaredType, ShaderResourceList& list,
                       std::vector<std::string>& seen, bool isGroupShared);

private:
    const QislTargetContext& mContext;
    const IrProgram& mEntry;
};

// Gives every resource of the lists its binding slot; one name keeps one slot over all lists.
// False when the target's limits are exceeded.
bool allocateBindingSlots(uint32_t target, ShaderResourceList* const* lists, uint32_t listCount,
                          uint32_t boundConstantBuffers, const std::vector<std::string>& bindlessNames);
// Appends every resource of the lists whose name and kind are not in the result yet.
void mergeResourceLists(ShaderResourceList& result, const ShaderResourceList* const* lists, uint32_t listCount);
void writeRegisterDeclaration(CodeWriter& out, const ShaderResource& resource, bool pssl, bool resourceTable);
void writeVulkanDeclaration(CodeWriter& out, const ShaderResource& resource, const std::vector<std::string>& bindlessNames);
void writeRootSignature(const std::vector<ConstantBufferLayout>& constantBuffers, CodeWriter& out,
                        const ShaderResourceList* const* lists, uint32_t listCount,
                        const std::vector<std::string>& bindlessNames);
void writeResourceTable(const std::vector<ConstantBufferLayout>& constantBuffers, CodeWriter& out,
                        const ShaderResourceList& list);

// Splits "uint", "int", "bool" or "float" with an optional single digit into base and count (0 for
// a scalar); false for anything else.
bool parseMetalScalarType(const char* text, std::string& base, uint32_t& count);
// The expression converted from one Metal type to another; false when it cannot be converted.
bool writeMetalCast(std::string& out, const char* from, const char* to, const char* expression);

class ShaderCodeWriter
{
public:
    ShaderCodeWriter(const QislTargetContext& context, IrProgram* entry, uint32_t stage,
                     const std::vector<ConstantBufferLayout>* constantBuffers);

    // Appends the stage's program text: the native function instances the entry uses, then the
    // entry with its header, hoisted declarations, statements and closing.
    void writeProgram(CodeWriter& out, const ShaderResourceList& resources, const std::vector<std::string>& globalNames);
    // Appends one instance of the current function, a native function with a body text.
    void writeNativeFunction(CodeWriter& out);
    // Marks the colour, depth and sample-mask outputs the block (and its sections) writes.
    void scanOutputs(const IrFunction& block);

    // Writes a block's statements into body; nested sections recursively.
    void writeBlock(const IrFunction& block, std::vector<RegisterText>& registers, const char* printedName,
                    const char* outputName, CodeWriter& body, CodeWriter& declarations, const char* returnSemantic,
                    const ShaderResourceList& resources);
    // The text of a value operand printed for the expected type.
    std::string writeOperand(uint32_t operand, const QsTType* expected) const;
    // Gives a register a value: declares a variable for it, assigns to its variable, or makes the
    // value the register's text (inline, references and resources).
    void assignRegister(std::vector<RegisterText>& registers, uint32_t reg, const char* value, bool inlineValue,
                        CodeWriter& body, CodeWriter& declarations, bool zeroInit);

    // Metal: the "_main" function that carries the binding attributes and calls the entry.
    void writeMetalEntryWrapper(CodeWriter& out, const ShaderResourceList& resources);
    void writeMetalResourceParameters(CodeWriter& out, const ShaderResourceList& resources, bool bindings,
                                      bool leadingComma);

    uint32_t getTarget() const { return mTarget; }
    uint32_t getStage() const { return mStage; }
    IrProgram* getFunction() const { return mFunction; }
    QislCompiler* getCompiler() const { return mContext.compiler; }
    const std::vector<ConstantBufferLayout>& getConstantBuffers() const;
    UniqueNameSet& getNames() { return mNames; }
    // The layout of that name; null when there is none.
    const ConstantBufferLayout* findLayout(const char* name) const;
    // "SysVar_" + name when the current function has a parameter of that name with a system
    // semantic that Metal passes as an attribute; the name otherwise.
    std::string metalParameterName(const char* name) const;

    // Filled by `scanOutputs`.
    bool colourOutputUsed[4] = {false, false, false, false};
    uint32_t colourOutputOpcode[4] = {IR_SETCOLOROUTPUT, IR_SETCOLOROUTPUT, IR_SETCOLOROUTPUT, IR_SETCOLOROUTPUT};
    bool depthUsed = false;
    bool depthGreaterEqualUsed = false;
    bool depthLessEqualUsed = false;
    bool sampleMaskUsed = false;
    // Compute stage.
    uint32_t threadGroupSize[3] = {1, 1, 1};

    // The state of one block-writer call and its nested sections.
    struct BlockContext
    {
        std::vector<RegisterText>* registers = nullptr;
        const char* printedName = "";
        const char* outputName = "";
        bool isEntry = false;
        CodeWriter* body = nullptr;
        CodeWriter* declarations = nullptr;
        const char* returnSemantic = "";
        const ShaderResourceList* resources = nullptr;
        bool arrayConstructor = false;
    };

private:
    void writeBlockInner(const IrFunction& block, BlockContext& bc, bool nested);
    void writeHeader(const uint32_t* instruction, BlockContext& bc);
    void writeClosing(const uint32_t* instruction, BlockContext& bc);
    void writeOperation(const uint32_t* instruction, BlockContext& bc);
    void writeCall(const uint32_t* instruction, BlockContext& bc);
    void writeConstruct(const uint32_t* instruction, BlockContext& bc);
    std::string sourceText(uint32_t operand, const QsTType* expected, const BlockContext& bc) const;
    const QsTType* registerType(uint32_t reg) const;
    std::string typeName(const QsTType* type) const;
    bool isEntryName(const char* name) const;

    const QislTargetContext& mContext;
    IrProgram* mEntry;
    IrProgram* mFunction;
    uint32_t mTarget;
    uint32_t mStage;
    const std::vector<ConstantBufferLayout>* mConstantBuffers;
    UniqueNameSet mNames;
    std::vector<RegisterText> mRegisters;
    // The printed names of the current function's parameters, by interface position.
    std::vector<std::string> mParameterNames;
};

// The path of a LOAD, EXTRACT (base first source) or STORE, INSERT (base second source) as target
// text, and the type it reaches.
std::string writeAccessPath(ShaderCodeWriter& writer, const std::vector<RegisterText>& registers,
                            const uint32_t* instruction, uint32_t basePosition, const QsTType*& reachedType);
