#pragma once
// The type store of one QiSL compile: it interns every type so that two equal types are the same
// record, owns the records it created, and keeps the programs generated for named functions.
//
// The standard library's store (one per target) is built once and then shared read-only by every
// compile on every thread. A compile works on a borrowing copy: the copy sees every type of its
// parent under the same record and owns only what it creates afterwards, which its reset deletes.
// A parent marked shared is never changed through a borrowing copy: its struct definitions are
// copied into the compile before a compile changes them (`getOwnStruct`), and instances of its
// generic structs are cached in the compile's store, not in the shared definition. Parents that
// are not shared (a front end's store below its translation) are changed in place, on the one
// thread that runs the compile.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/3d/shader/QsTStruct.h"
#include "base/3d/shader/QsTType.h"
#include "base/3d/shader/SmallBuffer.h"

class QislCompiler
{
public:
    QislCompiler();
    // Borrows every type, struct copy and instance of the parent (not shared, not owned); the
    // program and block lists start empty.
    QislCompiler(const QislCompiler& parent);
    // Runs reset, so an owner that returns early loses nothing.
    ~QislCompiler();
    QislCompiler& operator=(const QislCompiler&) = delete;

    // The unique record of a type, created (owned) on first use. Invalid arguments (a base or size
    // outside the tables) give null.
    const QsTType* getScalarType(uint32_t base);
    const QsTType* getVectorType(uint32_t base, uint32_t count);
    // Row length (columns) first, then row count: getMatrixType(BASE_FLOAT, 3, 4) is "float4x3".
    const QsTType* getMatrixType(uint32_t base, uint32_t columns, uint32_t rows);
    const QsTType* getSamplerType(bool comparison);
    const QsTType* getArrayType(const QsTType* element, uint32_t count);
    const QsTType* getReferenceType(const QsTType* element);
    const QsTType* getPointerType(const QsTType* element);
    // Read-only textures with and without the read flag share one record. A struct element is
    // marked as a resource element (in this store's view of it) on every lookup.
    const QsTType* getTextureType(uint32_t dimension, const TextureAccess& access, const QsTType* element);

    // The struct type of definition: the existing one, or a new one that takes ownership of the
    // definition. Null (ownership stays with the caller) when another struct has that name.
    const QsTType* registerStructType(QsTStruct* definition);
    const QsTType* findStruct(const char* name) const;
    // Null when a struct of that name exists.
    const QsTType* createStruct(const char* name, uint32_t qualifiers);

    // Scalar bool for scalars and all non-numeric kinds; bool vectors, matrices and arrays of the
    // same shape otherwise.
    const QsTType* getBoolShapedType(const QsTType* type);
    // Every generic scalar inside type replaced by concrete; generic structs become their
    // instance for concrete. Records that do not change come back as they are.
    const QsTType* specialize(const QsTType* type, const QsTType* concrete);
    // Vectors and matrices: their scalar; arrays: their element; scalars and pointers: themselves.
    const QsTType* getComponentType(const QsTType* type);

    // The struct type of the instance of the generic struct type for concrete; built once per
    // store. Instances of a struct this store does not own are kept by this store.
    const QsTType* instantiateStruct(const QsTType* genericStructType, const QsTType* concrete);

    // This store's view of a struct: its own copy when it made one, else the definition.
    QsTStruct* getStruct(const QsTType* structType) const;
    // The definition this store may change: a struct of a shared store is copied on first request.
    QsTStruct* getOwnStruct(const QsTType* structType);

    // Programs generated for named functions, owned by the store and deleted at reset. The
    // program already stored under the name wins.
    template <typename Program>
    Program* addNamedFunction(const char* name, Program* program)
    {
        return static_cast<Program*>(
            addNamedProgram(name, program, [](void* p) { delete static_cast<Program*>(p); }));
    }
    template <typename Program>
    Program* findNamedFunction(const char* name) const
    {
        return static_cast<Program*>(findNamedProgram(name));
    }

    // Marks the store as shared by several compiles; from then on borrowing copies never change it.
    void setShared() { mShared = true; }
    bool isShared() const { return mShared; }

    // Deletes every owned record, definition and program and empties the store; borrowed records
    // are left alone. Every owner runs it right before the store ends.
    void reset();

    // ---- stage-interface linking -----------------------------------------------------------
    // The definition linking may mark and prune: a struct this store made or copied for itself,
    // and with copyShared a struct of a shared store (the standard library's), copied into this
    // store on first request. The shared definition itself is never changed, so a later program
    // that uses a member this one left unused still has it. Structs of a parent that is not shared
    // are left alone.
    QsTStruct* getLinkableStruct(const QsTType* structType, bool copyShared = false);
    // Usage bits and element masks of every member of every linkable struct become 0.
    void clearMemberUsage();
    // Every member of a linkable struct that is not a constant buffer and whose semantic is the
    // text counts as read by the fragment program.
    void markSemanticRead(const char* semantic);
    // Prunes every linkable struct that is not a resource element and not named in predefined, in
    // creation order; answers whether any changed.
    bool pruneStructs(const uint8_t* keepTable, uint32_t tableSize, const std::vector<std::string>& predefined);

    uint32_t getStructCount() const { return uint32_t(mStructs.size()); }
    const QsTType* getStructTypeAt(uint32_t index) const { return mStructs[index].type; }
    bool ownsStructType(const QsTType* structType) const;

private:
    struct TypeEntry
    {
        QsTType* type = nullptr;
        bool owned = false;
    };
    struct InstanceKey
    {
        const QsTType* generic;
        const QsTType* concrete;
        bool operator<(const InstanceKey& o) const
        {
            return generic != o.generic ? std::less<const QsTType*>()(generic, o.generic)
                                        : std::less<const QsTType*>()(concrete, o.concrete);
        }
    };
    struct NamedProgram
    {
        const char* name; // in the arena
        void* program;
        void (*destroy)(void*);
    };

    static constexpr uint32_t VECTOR_SLOTS = QsTType::BASE_COUNT * 4;
    static constexpr uint32_t MATRIX_SLOTS = QsTType::BASE_COUNT * 16;

    QsTType* addOwned(std::vector<TypeEntry>& list, const QsTType& record);
    QsTType* fillSlot(TypeEntry& slot, const QsTType& record);
    const QsTType* addStructType(QsTStruct* definition);
    void adoptDefinition(QsTStruct* definition);
    QsTStruct* buildInstance(const QsTType* genericStructType, const QsTType* concrete);
    void* addNamedProgram(const char* name, void* program, void (*destroy)(void*));
    void* findNamedProgram(const char* name) const;

    TypeEntry mScalars[QsTType::BASE_COUNT];
    TypeEntry mVectors[VECTOR_SLOTS];
    TypeEntry mMatrices[MATRIX_SLOTS];
    TypeEntry mSamplers[2];
    std::vector<TypeEntry> mArrays;
    std::vector<TypeEntry> mReferences;
    std::vector<TypeEntry> mPointers;
    std::vector<TypeEntry> mTextures;
    std::vector<TypeEntry> mStructs;

    // Every definition this store made or adopted; deleted at reset.
    std::vector<QsTStruct*> mOwnedDefinitions;
    // Copies of structs of shared stores, by struct type; inherited ones belong to the parent.
    std::map<const QsTType*, QsTStruct*> mOwnCopies;
    // Instances of generic structs this store does not own, by generic struct type and concrete
    // type; inherited ones belong to the parent.
    std::map<InstanceKey, const QsTType*> mInstances;
    SmallVector<NamedProgram, 32, SmallVectorArenaAllocator> mNamedPrograms;
    bool mShared = false;
};
