// Reference nodes: a node element with a "referenceId" (or a ReferenceNode element) places the first
// root node of another scene file. Each referenced file is parsed once per top-level load by a
// nested loader; further references to it clone that first instance.
#include <strings.h>

#include <filesystem>
#include <system_error>
#include <vector>

#include "base/misc/EntityManager.h"
#include "base/3d/scene/NoteNode.h"
#include "base/3d/scene/TransformGroup.h"
#include "base/3d/i3d/I3DLoad.h"
#include "base/io/XmlAttributes.h"
#include "base/misc/Log.h"
#include "base/misc/PathUtil.h"
#include "base/misc/SmallVector.h"
#include "base/misc/StringUtil.h"

bool I3DLoad::onlyLoadRuntimeReferences = false;

namespace i3d_references_detail
{
// One spelling per file, so that "a/../b.i3d" and "b.i3d" meet in the table.
std::string referenceKey(const std::string& path)
{
    std::error_code error;
    std::filesystem::path absolute =
        std::filesystem::absolute(std::filesystem::path(convertToSlashes(path.c_str())), error);
    if (error)
        absolute = std::filesystem::path(convertToSlashes(path.c_str()));
    return absolute.lexically_normal().generic_string();
}

// Marks the reference that could not be loaded, so that it is seen in the editor.
void addMissingReferenceNote(TransformGroup* node, int32_t streamingMode)
{
    NoteNode* note = new NoteNode("error", streamingMode);
    note->setColor(0x6464F0, streamingMode);
    note->setText("Missing Ref");
    note->setFixedSize(true);
    node->insertChild(note, Node::APPEND);
}
} // namespace i3d_references_detail

void I3DLoad::startReferenceNode(I3DLoad* loader, const char*, const char** attributes)
{
    // A ReferenceNode that names no file makes nothing.
    loader->loadReference(attributes);
}

I3DLoad::LoadedReferenceTable& I3DLoad::getLoadedReferences()
{
    if (!mLoadedReferences)
    {
        mLoadedReferences = std::make_shared<LoadedReferenceTable>();
        // This file is being loaded for as long as the table lives: a reference back to it is a cycle.
        mLoadedReferences->emplace(i3d_references_detail::referenceKey(mFileName), LoadedReference());
    }
    return *mLoadedReferences;
}

TransformGroup* I3DLoad::obtainReferencedNode(const std::string& path, bool& failed, bool& attached)
{
    using namespace i3d_references_detail;
    failed = false;
    attached = false;
    LoadedReferenceTable& table = getLoadedReferences();
    const std::string key = referenceKey(path);
    auto found = table.find(key);
    if (found != table.end())
    {
        LoadedReference& entry = found->second;
        if (!entry.done)
        {
            Log::getInstance().printError("Error: Cyclical reference found '%s' while loading '%s'\n", path.c_str(),
                                          mFileName.c_str());
            failed = true;
            return nullptr;
        }
        // The first load failed (it said so then), or its node has gone since.
        if (!entry.templateNode || EntityManager::getInstance().getEntity(entry.templateId) != entry.templateNode)
        {
            failed = true;
            return nullptr;
        }
        TransformGroup* clone = ScenegraphNode::clone(entry.templateNode, false, false, mLoadStreamingMode,
                                                      mSceneBuilder.currentParent, mSplitContext, nullptr);
        if (!clone)
        {
            failed = true;
            return nullptr;
        }
        attached = clone->getParent() != nullptr;
        // The clone's onCreate functions run like those of the first instance.
        SmallVector<ScenegraphNode*, 64> stack;
        stack.pushBack(clone);
        while (!stack.empty())
        {
            ScenegraphNode* node = stack[stack.size() - 1];
            stack.setSize(stack.size() - 1);
            const UserAttributeValue* value = node->getUserAttributes().find("onCreate");
            if (value && value->getString())
                addOnCreate(node->getId(), value->getString());
            for (uint32_t i = node->getNumChildren(); i > 0; --i)
            {
                Node* child = node->getChildAt(i - 1);
                if (child && child->isOfType(EntityType::ScenegraphNode))
                    stack.pushBack(static_cast<ScenegraphNode*>(child));
            }
        }
        return clone;
    }

    if (mReferenceDepth >= MAX_REFERENCE_DEPTH)
    {
        Log::getInstance().printError("Error: Reference i3d '%s' is nested deeper than %u references.\n", path.c_str(),
                                      MAX_REFERENCE_DEPTH);
        failed = true;
        return nullptr;
    }

    table.emplace(key, LoadedReference());
    std::unique_ptr<I3DLoad> nested(new I3DLoad(mCancelFlag));
    nested->mLoadedReferences = mLoadedReferences;
    nested->mReferenceDepth = mReferenceDepth + 1;
    const int32_t error =
        nested->load(path.c_str(), mLoadStreamingMode, false, false, false, mSplitContext, nullptr, nullptr, nullptr);
    // A failed background load deletes its partial tree in its own finishing step.
    TransformGroup* nestedRoot = error == ERROR_NONE ? nested->takeRootNode() : nullptr;
    TransformGroup* node = nullptr;
    if (!nestedRoot)
    {
        // A cancelled load says nothing about the file.
        if (!isCancelled())
            Log::getInstance().printError("Error: Could not load i3d reference '%s'.\n", path.c_str());
    }
    else if (nestedRoot->getNumChildren() == 0)
    {
        Log::getInstance().printWarning("Warning: Empty reference i3d '%s'.\n", path.c_str());
    }
    else
    {
        if (nestedRoot->getNumChildren() > 1)
            Log::getInstance().printWarning(
                "Warning: Reference i3d '%s' has more than one root node. All but the first node are ignored.\n",
                path.c_str());
        Node* first = nestedRoot->getChildAt(0);
        if (first && first->isOfType(EntityType::TransformGroup))
        {
            nestedRoot->removeChildAt(0, false);
            node = static_cast<TransformGroup*>(first);
        }
    }
    delete nestedRoot;

    // Looked up again: nested loads added entries.
    LoadedReference& entry = (*mLoadedReferences)[key];
    entry.done = true;
    entry.templateNode = node;
    entry.templateId = node ? node->getId() : 0;
    if (node)
        mOnCreate.insert(mOnCreate.end(), nested->mOnCreate.begin(), nested->mOnCreate.end());
    mNestedLoaders.push_back(std::move(nested));
    failed = node == nullptr;
    return node;
}

bool I3DLoad::loadReference(const char** attributes)
{
    using namespace i3d_references_detail;
    const char* idText = findXmlAttribute(attributes, "referenceId");
    if (!idText || *idText == '\0')
        return false;
    const uint32_t fileId = toUInt(idText);
    // The element's children belong to the referenced file's content, which comes from the file.
    mSkipDepth = mDepth;

    const FileEntry* file = findFile(static_cast<int32_t>(fileId));
    // Node elements only occur inside the Scene section, which always has a current parent.
    if (!file || !mSceneBuilder.currentParent)
        return true;
    const std::string path = file->path;

    bool runtimeLoaded = true;
    if (const char* text = findXmlAttribute(attributes, "referenceRuntimeLoaded"))
        runtimeLoaded = strcasecmp(text, "true") == 0;
    const char* nameAttribute = findXmlAttribute(attributes, "name");
    const char* name = nameAttribute ? nameAttribute : "";

    TransformGroup* node = nullptr;
    bool failed = false;
    bool attached = false;
    if (!onlyLoadRuntimeReferences || runtimeLoaded)
        node = obtainReferencedNode(path, failed, attached);
    if (node)
        node->setName(name);
    else
        node = new TransformGroup(name);

    applyNodePlacement(node, readNodePlacement(attributes));

    uint32_t nodeId = 0;
    if (getXmlUIntAttribute(attributes, "nodeId", nodeId))
        registerNode(nodeId, node);

    ScenegraphNode::setReferenceFile(node, path.c_str(), runtimeLoaded ? 1 : 0);
    if (!attached)
        mSceneBuilder.currentParent->insertChild(node, Node::APPEND);

    if (failed)
        addMissingReferenceNote(node, mLoadStreamingMode);
    return true;
}
