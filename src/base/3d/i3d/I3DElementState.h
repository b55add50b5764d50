#pragma once
// The element-state table of scene files: one constant row per element state. The loader keeps a
// stack of states; an element is matched, by exact tag, against the child list of the state on top,
// and the matching row's handlers read it. Elements that match nothing take the ignored state 0,
// which accepts no children, so they are skipped with their whole subtree.
#include <cstdint>

class I3DLoad;

using I3DStartHandler = void (*)(I3DLoad* loader, const char* name, const char** attributes);
using I3DEndHandler = void (*)(I3DLoad* loader, const char* name);

struct I3DElementState
{
    static constexpr uint32_t MAX_CHILDREN = 12;
    // Ends a child list that is not full.
    static constexpr uint8_t END = 0x60;

    const char* tag;
    uint32_t stateId;
    I3DStartHandler start;
    I3DEndHandler end;
    uint8_t children[MAX_CHILDREN];
};

namespace I3DStates
{
constexpr uint32_t Ignored = 0;
constexpr uint32_t Document = 1;
constexpr uint32_t I3D = 2;
constexpr uint32_t Scene = 40;
constexpr uint32_t TransformGroup = 41;
constexpr uint32_t ReferenceNode = 42;
constexpr uint32_t PPHeightManipulator = 43;
constexpr uint32_t Shape = 44;
constexpr uint32_t Note = 50;
constexpr uint32_t TerrainTransformGroup = 51;
constexpr uint32_t Count = 96;
} // namespace I3DStates

// The table, I3DStates::Count rows, row i holding state i.
const I3DElementState* getI3DElementStates();
// The state that the element takes below the state parent: the first child state of parent whose
// tag equals name; I3DStates::Ignored when none does.
uint32_t matchI3DElement(uint32_t parent, const char* name);
