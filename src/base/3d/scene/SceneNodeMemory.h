#pragma once
// Storage of scene nodes and their physics records. Scenes place and delete thousands of nodes at a
// time; taken one by one from the general heap, each batch ends with the heap handing its pages
// back and the next batch faulting them in again. Here freed blocks stay on a free list of their
// size and the next node of that size takes one at once. Memory of this store is kept for later
// nodes rather than returned. Under AddressSanitizer every block comes from the general heap, so
// a use after free is still caught.
#include <cstddef>
#include <new>

namespace SceneNodeMemory
{
// A block of size bytes aligned for any ordinary type (16 bytes); never null.
void* allocate(size_t size);
// Returns a block of allocate(size) with the same size.
void release(void* block, size_t size);
} // namespace SceneNodeMemory

// The class allocation functions of a type whose objects live in this store: derived classes
// inherit them, and sized deletion through the virtual destructor passes the size of the whole
// object. Over-aligned types go to the general heap.
#define SCENE_NODE_MEMORY_OPERATORS                                                                                  \
    static void* operator new(size_t size) { return SceneNodeMemory::allocate(size); }                              \
    static void operator delete(void* block, size_t size) { SceneNodeMemory::release(block, size); }                \
    static void* operator new(size_t size, std::align_val_t alignment) { return ::operator new(size, alignment); }   \
    static void operator delete(void* block, size_t size, std::align_val_t alignment)                               \
    {                                                                                                                \
        ::operator delete(block, size, alignment);                                                                   \
    }
