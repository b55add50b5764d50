#pragma once
// Linking the stage programs of one QiSL program: members of the shared interface structs and
// constant buffers that no stage reads are removed, members that only ever hold one constant are
// folded into the reading code, and arrays shrink to their highest addressed element.
#include <string>
#include <vector>

class IrProgram;
class QislCompiler;

// Repeats marking, folding and pruning until no struct changes. Structs named in predefined (the
// constant buffers the engine predefines) keep every member.
void pruneStageInterfaces(IrProgram& vertex, IrProgram& fragment, QislCompiler& store,
                          const std::vector<std::string>& predefined);
// One pass over a compute program: members it neither reads nor writes go.
void pruneComputeInterfaces(IrProgram& compute, QislCompiler& store, const std::vector<std::string>& predefined);
