#pragma once
// The definition of one QiSL struct, of a struct instantiated from a generic one, or of a constant
// buffer built from global uniforms. The struct type record (`QsTType` of kind struct) points here.
// Definitions are owned by the type store that created them and die at its reset.
//
// Definitions of a store that is shared between compiles (the standard library's) are read-only
// for every other store: a compile changes only its own copy (`QislCompiler::getOwnStruct`) and
// caches its instantiations of a borrowed generic struct in its own store.
#include <cstdint>
#include <map>
#include <vector>

#include "base/3d/shader/ArenaAllocator.h"
#include "base/3d/shader/InterpolatorPacking.h"
#include "base/3d/shader/QsTType.h"
#include "base/3d/shader/SmallBuffer.h"
#include "base/misc/SmallVector.h"

class ConstantBufferLayout;
class QislCompiler;
struct IRConstant;

// One member; plain data, copied by value.
struct QsTStructMember
{
    // Usage bits of the current compile.
    static constexpr uint32_t USAGE_VERTEX_READ = 1;
    static constexpr uint32_t USAGE_VERTEX_WRITE = 2;
    static constexpr uint32_t USAGE_FRAGMENT_READ = 4;
    static constexpr uint32_t USAGE_FRAGMENT_WRITE = 8;

    const char* name = nullptr;     // arena or parser text
    const char* semantic = nullptr; // text after ":" in the declaration, or null
    const QsTType* type = nullptr;
    uint32_t qualifiers = 0;
    uint32_t usage = 0;
    // The constant every store writes into the member, owned by the member's struct; kind 0 means
    // the stores do not write one single constant. Null until a store or an input is seen.
    IRConstant* constantValue = nullptr;
    // Arrays: bit n set when element n (0 to 31) is addressed with a constant index; all bits when
    // an index is dynamic or above 31.
    uint32_t elementMask = 0;
};

class QsTStruct
{
public:
    QsTStruct(const char* name, uint32_t qualifiers);
    // Names, members and flags; not the varying packing, the instantiations or the owner. The
    // members' constant records are copied, so each struct frees only its own.
    QsTStruct(const QsTStruct& other);
    ~QsTStruct();
    QsTStruct& operator=(const QsTStruct&) = delete;

    // Refused (false, nothing changed) when a member of that name exists.
    bool addMember(const QsTStructMember& member);
    // Later members move down; their order is kept. The member's constant record is freed.
    void removeMember(uint32_t position);
    uint32_t getMemberCount() const { return members.size(); }

    // The struct instantiated with concrete: the cached one or a new copy named name + "_T_" + the
    // type code, display name name + "<" + code + ">", every member type specialised. A struct the
    // store does not own is left unchanged: the store caches the instance instead.
    QsTStruct* instantiate(QislCompiler& store, const QsTType* concrete);

    // Sets isDereferenced here and on every nested struct, nested ones through the store's own
    // copies. Call it on a struct the store may change (`QislCompiler::getOwnStruct`).
    void markDereferenced(QislCompiler& store);

    // Members flattened so that structs holding textures or samplers can be passed as separate
    // variables: plain-data structs count as one leaf, others as their own leaves.
    uint32_t leafCount() const;
    // The n-th leaf (from 0): its type and its path, the member names joined with "_" from the
    // outermost struct inward. False when there are fewer leaves.
    bool findLeaf(uint32_t n, const QsTType*& outType, SmallBuffer& outPath) const;

    // The member's name in generated stage-interface code: "texcoord%u" with its component
    // letters and its name in a comment when the varying packing placed it, else its name.
    SmallBuffer packedMemberName(uint32_t memberIndex) const;
    void setVaryingPacking(std::vector<InterpolatorPlacement> packing);
    const std::vector<InterpolatorPlacement>& getVaryingPacking() const { return mVaryingPacking; }

    // Appends every member to layout (padding included) and finalises it. Struct members need
    // their layout in knownLayouts. Logs and returns false for members a buffer cannot hold.
    bool buildLayout(ConstantBufferLayout& layout, const std::vector<ConstantBufferLayout>& knownLayouts) const;

    // Stage-interface pruning: drops every member whose usage the keep table (indexed by usage,
    // tableSize entries) rejects, every array member no element of which is addressed, and every
    // member that only ever holds one constant; shrinks arrays to their highest addressed element.
    // Answers whether anything changed (the varying packing is then dropped).
    bool pruneMembers(const uint8_t* keepTable, uint32_t tableSize, QislCompiler& store);
    // Stage inputs never hold a known constant: every member's record (nested structs included)
    // says "not one constant".
    void resetInputConstants(QislCompiler& store);

    SmallBuffer name;        // instances: name + "_T_" + type code
    SmallBuffer displayName; // instances: name + "<" + type code + ">"
    SmallVector<QsTStructMember, 32, SmallVectorArenaAllocator> members;
    uint8_t isGeneric = 0;
    uint8_t isConstantBuffer = 0;
    uint8_t isDereferenced = 0;
    uint8_t isResourceElement = 0;
    uint8_t isPlainData = 1;
    // Instances of this generic struct made by its own store, by concrete type. Lookup only: the
    // store owns every definition it made.
    std::map<const QsTType*, QsTStruct*> instantiations;

    // Bookkeeping of the type store.
    QislCompiler* owner = nullptr;          // the store that made and owns this definition
    const QsTType* structType = nullptr;    // the struct type record of this definition
    const QsTType* genericType = nullptr;   // instances: the generic struct type they were made from
    const QsTType* concreteType = nullptr;  // instances: the type they were made for

private:
    bool findLeafFrom(uint32_t& n, const QsTType*& outType, SmallBuffer& outPath) const;

    std::vector<InterpolatorPlacement> mVaryingPacking;
};
