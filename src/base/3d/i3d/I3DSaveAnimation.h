#pragma once
// The scene writer's animation group: the animation sets of the saved nodes as AnimationSet
// elements, or as the body of an external animation file. Only tracks of saved nodes are written;
// a set or clip whose tracks are all left out is still written, empty.
#include <cstdint>
#include <unordered_set>
#include <vector>

class CharacterSet;
class FileOutputStream;
class ScenegraphNode;

namespace I3DSave
{
struct SaveTables;

// The version word the writer puts in front of an external animation file's body.
constexpr uint32_t ANIMATION_FILE_VERSION = 10;

// The AnimationSet elements of sets in list order, six blanks deep.
void writeAnimationSets(const std::vector<CharacterSet*>& sets, const std::unordered_set<const ScenegraphNode*>& nodes,
                        FileOutputStream& out);
// The external animation file's body (from the set count on), in the order of writeAnimationSets.
std::vector<uint8_t> buildAnimationFileData(const std::vector<CharacterSet*>& sets,
                                            const std::unordered_set<const ScenegraphNode*>& nodes);
// Fills tables.restTransforms: for each saved node bound to a set of tables.animationSetList, the
// pose its set recorded when it was bound, for the channels its tracks animate, so that a save
// during playback stores the pose the animation starts from.
void buildRestTransforms(SaveTables& tables);
} // namespace I3DSave
