#include "base/3d/i3d/I3DSave.h"

#include <cstring>
#include <ctime>
#include <unordered_set>

#include "base/3d/scene/ScenegraphNode.h"
#include "base/3d/renderer/Texture.h"
#include "base/3d/i3d/I3DExternalShapes.h"
#include "base/3d/i3d/I3DSaveAnimation.h"
#include "base/3d/i3d/I3DSaveMaterials.h"
#include "base/3d/i3d/I3DSaveSceneObjects.h"
#include "base/3d/i3d/I3DSaveShapeKinds.h"
#include "base/3d/i3d/I3DSaveTransaction.h"
#include "base/3d/i3d/I3DSaveTriangleSets.h"
#include "base/3d/i3d/I3DSaveUserAttributes.h"
#include "base/io/FileManager.h"
#include "base/io/File.h"
#include "base/io/FileError.h"
#include "base/misc/Log.h"
#include "base/misc/PathUtil.h"
#include "base/misc/Stopwatch.h"

namespace i3d_save_detail
{
std::string& schemaBaseAddress()
{
    static std::string address = "https://vantor.dev";
    return address;
}

void writeHeader(FileOutputStream& out, const char* sceneName, const char* programName, const char* programVersion)
{
    out.writeString("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n\n<i3D");
    I3DSave::writeNameAttribute(out, sceneName);
    I3DSave::writeTextAttribute(out, "version", "1.6");
    I3DSave::writeTextAttribute(out, "xmlns:xsi", "http://www.w3.org/2001/XMLSchema-instance");
    const std::string schema = schemaBaseAddress() + "/schema/i3d-1.6.xsd";
    I3DSave::writeTextAttribute(out, "xsi:noNamespaceSchemaLocation", schema.c_str());
    out.writeString(">\n  <Asset>\n    <Export");
    I3DSave::writeTextAttribute(out, "program", programName);
    I3DSave::writeTextAttribute(out, "version", programVersion);
    out.writeString("/>\n  </Asset>\n");
}

void writeFiles(const I3DSave::SaveTables& tables, const std::string& baseFolder,
                I3DSave::ISaveCallback* callback, std::vector<I3DSave::FileEntry>* outFiles, FileOutputStream& out)
{
    out.writeString("\n  <Files>\n");
    const bool useGameRoot = !FileManager::getInstance().getGameRootPath().empty();
    for (const auto& [name, entry] : tables.files)
    {
        // Generated textures have no file to name.
        if (entry.source && entry.source->mKind == SingleColorTexture::KIND_SINGLE_COLOR)
            continue;
        if (callback)
            callback->writeFile(entry.fileId, entry.fileName, baseFolder, entry.colorProfile,
                                entry.customShaderDefault, out);
        else if (entry.referenceCount > 0)
            I3DSave::writeFileEntry(out, entry.fileId, entry.fileName, baseFolder, useGameRoot, entry.colorProfile);
        if (outFiles)
            outFiles->push_back(entry);
    }
    out.writeString("  </Files>\n\n");
}

std::string formatLocalTime()
{
    char text[128];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    if (std::strftime(text, sizeof(text), "%c", &local) == 0)
        text[0] = '\0';
    return text;
}
} // namespace i3d_save_detail

namespace I3DSave
{
void setSchemaBaseAddress(const char* address)
{
    i3d_save_detail::schemaBaseAddress() = address ? address : "";
}

const std::string& getSchemaBaseAddress()
{
    return i3d_save_detail::schemaBaseAddress();
}

bool saveI3D(const std::vector<ScenegraphNode*>& roots, const char* sceneName, const char* programName,
             const char* programVersion, const char* targetPath, std::vector<FileEntry>* outFiles,
             const char* relativeBase, bool binarySideFiles, bool writeTerrainData, ISaveCallback* fileCallback)
{
    using namespace i3d_save_detail;
    Stopwatch stopwatch;
    stopwatch.start();
    if (!targetPath || !*targetPath)
        return false;

    FileError::clear();
    SaveTransaction transaction(targetPath);
    File* file = transaction.openSceneFile();
    if (!file)
    {
        Log::getInstance().printError("Error: Failed to save scene file '%s'.%s\n", transaction.getTargetPath().c_str(),
                                      FileError::suffix(" ").c_str());
        return false;
    }
    FileOutputStream out(file);
    writeHeader(out, sceneName ? sceneName : "", programName ? programName : "", programVersion ? programVersion : "");

    SaveTables tables;
    tables.targetFolder = transaction.getTargetFolder();
    tables.relativeBase = relativeBase && *relativeBase ? convertToSlashes(relativeBase) : tables.targetFolder;
    if (!tables.relativeBase.empty() && tables.relativeBase.back() != '/')
        tables.relativeBase.push_back('/');
    tables.targetFileName = transaction.getTargetFileName();
    tables.writeTerrainData = writeTerrainData;
    tables.transaction = &transaction;
    for (ScenegraphNode* root : roots)
        gatherNode(root, tables, ~uint64_t(0));
    // Emitter meshes take their shapeIds after every node's.
    for (ScenegraphNode* root : roots)
        gatherParticleEmitters(root, tables);
    I3DSaveUtil::gatherPrecipitationMaterials(tables);
    // element writers: the procedural placement files (kind 4) when the placement manager saves its
    // files.

    writeFiles(tables, tables.relativeBase, fileCallback, outFiles, out);

    out.writeString("\n  <Materials>\n");
    writeMaterials(out, tables.materialList, tables.files);
    out.writeString("  </Materials>\n\n");

    // The Shapes content is built first: the start tag names the external shapes file only when
    // there are records for it.
    std::unordered_set<uint32_t> writtenShapesForDynamics;
    std::string shapesText;
    std::vector<ExternalShapeRecord> shapeRecords;
    {
        FileOutputStream shapesOut(&shapesText);
        std::unordered_set<uint32_t> writtenShapes;
        for (const auto& [geometry, shapeId] : tables.shapeList)
        {
            if (!geometry || writtenShapes.count(shapeId) != 0)
                continue;
            bool shapeFailed = false;
            const bool saved = I3DSaveUtil::saveShapeOfKind(*geometry, shapeId, tables, binarySideFiles, shapeRecords,
                                                            shapesOut, shapeFailed);
            if (shapeFailed)
            {
                Log::getInstance().printError("Error: Failed to save scene file '%s'.%s\n",
                                              transaction.getTargetPath().c_str(), FileError::suffix(" ").c_str());
                return false;
            }
            if (saved)
            {
                writtenShapes.insert(shapeId);
                continue;
            }
            // Meshes and attachment sets the other kinds left (all of them in the inline form).
            if (I3DSaveUtil::writeInlineTriangleSetShape(geometry, shapeId, shapesOut))
                writtenShapes.insert(shapeId);
        }
        I3DSaveUtil::saveEmitterShapes(tables, binarySideFiles, writtenShapes, shapeRecords);
        if (!binarySideFiles)
            I3DSaveUtil::writeInlineEmitterShapes(tables.emitters, writtenShapes, shapesOut);
        saveNavigationMeshShapes(tables, binarySideFiles, writtenShapes, shapeRecords, shapesOut);
        writtenShapesForDynamics = std::move(writtenShapes);
    }
    out.writeString("\n  <Shapes");
    if (binarySideFiles && !shapeRecords.empty())
    {
        const std::string sideName = tables.targetFileName + ".shapes";
        File* shapesFile = transaction.openSideFile(sideName);
        if (!shapesFile)
        {
            Log::getInstance().printError("Error: Failed to save scene file '%s'.%s\n",
                                          transaction.getTargetPath().c_str(), FileError::suffix(" ").c_str());
            return false;
        }
        writeTextAttribute(out, "externalShapesFile", sideName.c_str());
        if (!I3DSaveUtil::writeExternalShapesFile(shapesFile, shapeRecords))
        {
            Log::getInstance().printError("Error: Failed to save scene file '%s'.%s\n",
                                          transaction.getTargetPath().c_str(), FileError::suffix(" ").c_str());
            return false;
        }
    }
    out.writeString(">\n");
    out.writeStdString(shapesText);
    out.writeString("  </Shapes>\n\n");

    I3DSaveUtil::writeDynamicsSection(tables, writtenShapesForDynamics, out);

    buildRestTransforms(tables);

    out.writeString("  <Scene>\n");
    for (ScenegraphNode* root : roots)
    {
        if (root)
            writeNode(root, 1, tables, out);
    }
    out.writeString("  </Scene>\n\n");

    // element writers: ProceduralPlacement ("  <ProceduralPlacement" ... "  </ProceduralPlacement>\n\n")
    // when the placement manager saves files and rules and its content is not empty.

    if (!tables.animationSetList.empty())
    {
        if (!binarySideFiles)
        {
            out.writeString("\n  <Animation>\n    <AnimationSets>\n");
            writeAnimationSets(tables.animationSetList, tables.nodes, out);
            out.writeString("    </AnimationSets>\n  </Animation>\n\n");
        }
        else
        {
            const std::string sideName = tables.targetFileName + ".anim";
            File* animFile = transaction.openSideFile(sideName);
            // The scene would name a file that was not written: the animations would be lost.
            if (!animFile)
            {
                Log::getInstance().printError("Error: Failed to save scene file '%s'.%s\n",
                                              transaction.getTargetPath().c_str(), FileError::suffix(" ").c_str());
                return false;
            }
            out.writeString("\n  <Animation");
            writeTextAttribute(out, "externalAnimFile", sideName.c_str());
            out.writeString(" />\n");
            const uint8_t version[4] = {10, 0, 0, 0};
            animFile->write(version, sizeof(version));
            const std::vector<uint8_t> body = buildAnimationFileData(tables.animationSetList, tables.nodes);
            // A short write is remembered by the transaction and fails the save.
            animFile->write(body.data(), static_cast<uint32_t>(body.size()));
        }
    }

    std::string userAttributes;
    writeUserAttributes(tables.nodeList, userAttributes);
    if (!userAttributes.empty())
    {
        out.writeString("  <UserAttributes>\n");
        out.writeStdString(userAttributes);
        out.writeString("  </UserAttributes>\n\n");
    }

    out.writeString("</i3D>\n");

    if (out.hasFailed() || !transaction.commit())
    {
        transaction.rollback();
        Log::getInstance().printError("Error: Failed to save scene file '%s'.%s\n", transaction.getTargetPath().c_str(),
                                      FileError::suffix(" ").c_str());
        return false;
    }
    Log::getInstance().print("Scenefile '%s' saved in %f ms at %s.\n", targetPath, stopwatch.getElapsedMilliseconds(),
                             formatLocalTime().c_str());
    return true;
}
} // namespace I3DSave
