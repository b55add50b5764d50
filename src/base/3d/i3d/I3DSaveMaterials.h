#pragma once
// The scene writer's Files lines and Material elements: file names written relative to the scene's
// folder (or below the game root with a leading "$"), and every material with the attributes and
// children that differ from what a bare Material element gives, so that loading the file builds the
// same material again.
#include <cstdint>
#include <string>
#include <vector>

#include "base/3d/i3d/I3DSaveStream.h"

class MaterialDesc;
class QsMaterial;

namespace I3DSave
{
// One File line (four blanks of indentation, closed by "/>\n"). The name is "$" and the rest of the
// path when useGameRoot is set and the path lies below the file manager's game root; otherwise the
// path relative to baseFolder, or the path itself when the two share no root. colorProfile 0 writes
// no "colorProfile".
void writeFileEntry(FileOutputStream& out, uint32_t fileId, const std::string& path, const std::string& baseFolder,
                    bool useGameRoot, uint8_t colorProfile);

// One Material element (materialId = the material's entity id) for the material's description;
// textures and the custom shader are named through the file table, files not in it are left out.
void writeMaterialElement(FileOutputStream& out, const QsMaterial& material, const MaterialDesc& desc,
                          const FileTable& files);

// The Material elements of the materials, ordered by MaterialDesc::compareByName (stable, so equal
// descriptions keep the given order). The section's framing is the caller's.
void writeMaterials(FileOutputStream& out, const std::vector<QsMaterial*>& materials, const FileTable& files);
} // namespace I3DSave
