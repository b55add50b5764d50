#include "base/3d/i3d/I3DLoad.h"

#include <expat.h>

#include <algorithm>
#include <cstdarg>
#include <memory>

#include "base/misc/Entity.h"
#include "base/misc/EntityManager.h"
#include "base/3d/scene/Geometry.h"
#include "base/3d/vulkan/IRenderDevice.h"
#include "base/3d/scene/QsMaterial.h"
#include "base/3d/scene/TransformGroup.h"
#include "base/3d/i3d/I3DElementState.h"
#include "base/3d/proceduralplacement/ProceduralPlacementManager.h"
#include "base/3d/terrain/TerrainPatchOccluderManager.h"
#include "base/io/File.h"
#include "base/io/FileManager.h"
#include "base/misc/EngineServices.h"
#include "base/misc/Log.h"
#include "base/misc/PathUtil.h"
#include "base/misc/StreamingManager.h"
#include "base/misc/Thread.h"
#include "base/misc/TimeTicks.h"
#include "base/3d/physics/Bt2ScenegraphPhysicsContext.h"
#include "base/platform/PerformanceCounter.h"
#include "base/platform/PlatformThread.h"
#include "base/scripting/lua/LuauScriptSystem.h"
#include "base/scripting/lua/MethodInvocation.h"

bool I3DLoad::warnInvalidOnCreate = true;

TransformGroup* I3DLoad::loadFile(const char* fileName, bool addToPhysics, bool runOnCreate,
                                  splitShapeContext* splitContext, bool printTiming, bool* usesExternalFiles,
                                  int32_t* errorCode)
{
    IRenderDevice* device = EngineServices::getInstance().renderDevice;
    const bool bracketOpened = device != nullptr && device->beginResourceLoading();

    // Nobody cancels a direct load.
    std::atomic<uint8_t> cancel{0};
    std::unique_ptr<I3DLoad> loader(new I3DLoad(&cancel));
    const int32_t error = loader->load(fileName, MODE_SYNCHRONOUS, printTiming, addToPhysics, runOnCreate,
                                       splitContext, nullptr, nullptr, nullptr);
    // The file may bring placement rules, masks and object types that exist already.
    ProceduralPlacementManager::getInstance().removeDuplicates();

    if (usesExternalFiles)
        *usesExternalFiles = loader->mUsesExternalFiles;
    TransformGroup* root = loader->takeRootNode();
    if (bracketOpened)
        device->endResourceLoading();
    if (error != ERROR_NONE)
    {
        delete root;
        root = nullptr;
    }
    if (errorCode)
        *errorCode = error;
    return root;
}

I3DLoad::I3DLoad(const std::atomic<uint8_t>* cancelFlag) : mCancelFlag(cancelFlag)
{
    mStateStack.reserve(64);
    mStateStack.push_back(I3DStates::Document);
}

I3DLoad::~I3DLoad()
{
    if (Streamable::getStreamingMode() == MODE_QUEUED)
        StreamingManager::getInstance().removeStreamable(this, MODE_QUEUED);
    releaseTables();
    delete mRootNode;
}

TransformGroup* I3DLoad::takeRootNode()
{
    TransformGroup* root = mRootNode;
    mRootNode = nullptr;
    return root;
}

void I3DLoad::registerNode(uint32_t nodeId, ScenegraphNode* node)
{
    if (!mNodes.empty() && mNodes.back().first >= nodeId)
        mNodesSorted = false;
    mNodes.emplace_back(nodeId, node);
}

ScenegraphNode* I3DLoad::findNode(uint32_t nodeId) const
{
    using Entry = std::pair<uint32_t, ScenegraphNode*>;
    if (!mNodesSorted)
    {
        std::stable_sort(mNodes.begin(), mNodes.end(),
                         [](const Entry& a, const Entry& b) { return a.first < b.first; });
        mNodes.erase(std::unique(mNodes.begin(), mNodes.end(),
                                 [](const Entry& a, const Entry& b) { return a.first == b.first; }),
                     mNodes.end());
        mNodesSorted = true;
    }
    auto it = std::lower_bound(mNodes.begin(), mNodes.end(), nodeId,
                               [](const Entry& entry, uint32_t id) { return entry.first < id; });
    return it != mNodes.end() && it->first == nodeId ? it->second : nullptr;
}

const I3DLoad::FileEntry* I3DLoad::findFile(int32_t fileId) const
{
    auto it = mFiles.find(fileId);
    return it != mFiles.end() ? &it->second : nullptr;
}

void I3DLoad::addOnCreate(uint32_t entityId, const char* functionName)
{
    mOnCreate.push_back({entityId, functionName ? functionName : ""});
}

void I3DLoad::abort()
{
    mAborted = true;
    if (mParser)
        XML_StopParser(mParser, XML_FALSE);
}

void I3DLoad::fail(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Log::getInstance().vprintError(format, args);
    va_end(args);
    mParseError = true;
    if (mParser)
        XML_StopParser(mParser, XML_FALSE);
}

int32_t I3DLoad::load(const char* fileName, int32_t streamingMode, bool printTiming, bool addToPhysics,
                      bool runOnCreate, splitShapeContext* splitContext, IStreamingCallback* callback,
                      void* userData, std::atomic<int32_t>* progress)
{
    mCallback = callback;
    mUserData = userData;
    mLoadStreamingMode = streamingMode;
    mPrintTiming = printTiming;
    mAddToPhysics = addToPhysics;
    mRunOnCreate = runOnCreate;
    mSplitContext = splitContext;
    mProgress = progress;
    mFileName = convertToSlashes(fileName);
    getPathDirectoryOrEmpty(mFileName, mDirectory);
    const uint64_t startTicks = queryPerformanceCounter();
    const bool hadOccluderManager = TerrainPatchOccluderManager::exists();
    setProgress(PROGRESS_READING);

    File* file = FileManager::getInstance().openFile(mFileName.c_str(), 0, false);
    if (!file)
    {
        Log::getInstance().printError("Error: i3d  '%s' could not be found.\n", fileName);
        mErrorCode = ERROR_NOT_FOUND;
    }
    else
    {
        if (!parse(file))
            mErrorCode = ERROR_FAILED;
        delete file;
    }
    if (mErrorCode == ERROR_NONE)
        resolveEmitterLinks();
    releasePendingEmitterLinks();

    const uint64_t endTicks = queryPerformanceCounter();
    if (mErrorCode == ERROR_NONE && mPrintTiming)
        Log::getInstance().print("%s (%.2f ms)\n", fileName, ticksToMilliseconds(endTicks - startTicks));

    // A file that created the first terrain waits for its occluders.
    if (mErrorCode == ERROR_NONE && !hadOccluderManager && TerrainPatchOccluderManager::exists())
    {
        setProgress(PROGRESS_WAITING_FOR_OCCLUDERS);
        TerrainPatchOccluderManager& occluders = TerrainPatchOccluderManager::getInstance();
        if (!occluders.isNoWait())
        {
            if (platformCurrentThreadId() == mainThreadId.load())
            {
                occluders.waitUntilIdle();
            }
            else
            {
                // Only while work is pending: with nothing queued no signal would ever come.
                while (occluders.getPendingTaskCount() != 0)
                    occluders.getCompletionEvent().wait(Event::INFINITE_WAIT);
            }
        }
    }

    mStep = 0;
    setProgress(PROGRESS_FINISHING);
    // Also after an error: the first finishing step cleans up and issues the callback.
    StreamingManager::getInstance().addStreamable(this, streamingMode);
    return mErrorCode;
}

bool I3DLoad::parse(File* file)
{
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (!parser)
    {
        Log::getInstance().printError("Error: Could not allocate memory for i3d xml parser.\n");
        return false;
    }
    mParser = parser;
    const int64_t fileSize = file->getSize();
    mSourceFileSize = fileSize > 0 ? static_cast<uint64_t>(fileSize) : 0;
    XML_SetUserData(parser, this);
    XML_SetElementHandler(parser, &I3DLoad::onStartElement, &I3DLoad::onEndElement);

    while (true)
    {
        void* buffer = XML_GetBuffer(parser, static_cast<int>(READ_CHUNK_SIZE));
        if (!buffer)
        {
            fail("Error: Parse error in '%s' at line %d. %s.\n", mFileName.c_str(),
                 static_cast<int>(XML_GetCurrentLineNumber(parser)), XML_ErrorString(XML_GetErrorCode(parser)));
            break;
        }
        const uint32_t count = file->read(buffer, READ_CHUNK_SIZE);
        if (count == File::IO_ERROR)
        {
            Log::getInstance().printError("Error: Failed to read '%s'.\n", mFileName.c_str());
            mParseError = true;
            break;
        }
        // A stream that reports no end but has nothing left is at its end too.
        const bool isFinal = file->isEof() || count == 0;
        if (XML_ParseBuffer(parser, static_cast<int>(count), isFinal ? XML_TRUE : XML_FALSE) == XML_STATUS_ERROR)
        {
            // A stop asked for by a handler has been reported already (or is a cancel).
            if (!mAborted && !mParseError)
            {
                Log::getInstance().printError("Error: Parse error in '%s' at line %d. %s.\n", mFileName.c_str(),
                                              static_cast<int>(XML_GetCurrentLineNumber(parser)),
                                              XML_ErrorString(XML_GetErrorCode(parser)));
            }
            if (!mAborted)
                mParseError = true;
        }
        if (isFinal || mParseError || mAborted)
            break;
    }

    XML_ParserFree(parser);
    mParser = nullptr;
    return !mParseError && !mAborted;
}

void I3DLoad::onStartElement(void* userData, const char* name, const char** attributes)
{
    I3DLoad* loader = static_cast<I3DLoad*>(userData);
    if (!loader->mAborted && loader->isCancelled())
        loader->abort();
    if (loader->mAborted || loader->mParseError)
    {
        ++loader->mDepth;
        return;
    }
    if (loader->mDepth >= MAX_ELEMENT_DEPTH)
    {
        loader->fail("Error: Elements in '%s' are nested deeper than %u levels.\n", loader->mFileName.c_str(),
                     MAX_ELEMENT_DEPTH);
        ++loader->mDepth;
        return;
    }
    if (loader->mSkipDepth != 0)
    {
        loader->mStateStack.push_back(I3DStates::Ignored);
        ++loader->mDepth;
        return;
    }

    const uint32_t top = loader->mStateStack.back();
    const uint32_t state = top == I3DStates::Ignored ? I3DStates::Ignored : matchI3DElement(top, name);
    if (state == I3DStates::Ignored && top == I3DStates::Document)
    {
        // Anything but a scene file would otherwise load as an empty success.
        loader->fail("Error: '%s' is not an i3d file (root element '%s').\n", loader->mFileName.c_str(), name);
        ++loader->mDepth;
        return;
    }

    const I3DElementState& row = getI3DElementStates()[state];
    if (state == I3DStates::TransformGroup || (state >= I3DStates::Shape && state <= I3DStates::Note))
    {
        if (loader->loadReference(attributes))
        {
            loader->mStateStack.push_back(I3DStates::Ignored);
            ++loader->mDepth;
            return;
        }
    }
    // Every node element gets its entry, so that an element that makes no node leaves the current
    // parent where it is.
    if (row.end == &I3DLoad::endNode)
        loader->mSceneBuilder.openNodes.push_back(nullptr);
    loader->mStateStack.push_back(state);
    if (row.start)
        row.start(loader, name, attributes);
    ++loader->mDepth;
}

void I3DLoad::onEndElement(void* userData, const char* name)
{
    I3DLoad* loader = static_cast<I3DLoad*>(userData);
    if (!loader->mAborted && loader->isCancelled())
        loader->abort();
    if (loader->mAborted || loader->mParseError)
    {
        if (loader->mDepth > 0)
            --loader->mDepth;
        return;
    }
    if (loader->mSkipDepth > 0)
    {
        if (loader->mSkipDepth < loader->mDepth - 1)
        {
            loader->mStateStack.pop_back();
            --loader->mDepth;
            return;
        }
        loader->mSkipDepth = 0;
    }
    const uint32_t state = loader->mStateStack.back();
    const I3DElementState& row = getI3DElementStates()[state];
    if (row.end)
        row.end(loader, name);
    loader->mStateStack.pop_back();
    --loader->mDepth;
}

void I3DLoad::releaseTables()
{
    releaseShapeGroupTables();
    releasePendingEmitterLinks();
    releaseShapeLoadState();
    for (auto& entry : mMaterials)
    {
        if (entry.second)
            entry.second->release();
    }
    mMaterials.clear();
    for (auto& entry : mShapes)
    {
        if (entry.second)
            entry.second->release();
    }
    mShapes.clear();
}

void I3DLoad::queueCompletion()
{
    if (mCallback)
        StreamingManager::getInstance().addCallback(mCallback, mUserData, mLoadStreamingMode);
}

bool I3DLoad::stream(IRenderDevice*, IAudioDevice*, LuauScriptSystem* scriptSystem)
{
    const int32_t state = getStreamingState();
    if (state == STATE_IDLE)
    {
        setStreamingState(STATE_IN_PROGRESS);
        mStep = 0;
    }
    else if (state != STATE_IN_PROGRESS)
    {
        return state == STATE_LOADED;
    }

    if (mStep == 0)
    {
        if (mErrorCode != ERROR_NONE)
        {
            delete mRootNode;
            mRootNode = nullptr;
        }
        if (mMaterialIdTable)
        {
            for (auto& entry : mMaterials)
                mMaterialIdTable->emplace(entry.second, entry.first);
        }
        releaseTables();
        if (mErrorCode != ERROR_NONE)
        {
            queueCompletion();
            setStreamingState(STATE_FAILED);
            return false;
        }
        mStep = 1;
        return true;
    }

    if (mStep == 1)
    {
        mStep = 2;
        if (mAddToPhysics && mRootNode)
        {
            Bt2ScenegraphPhysicsContext* context = Bt2PhysicsContextManager::getContext();
            if (!context->isSimulating())
            {
                context->createPhysicsForNode(mRootNode);
                for (uint32_t i = 0; i < mRootNode->getNumChildren(); ++i)
                {
                    Node* child = mRootNode->getChildAt(i);
                    if (child && (child->getTypeMask() & EntityType::TransformGroup) != 0)
                        mPhysicsQueue.push_back(static_cast<ScenegraphNode*>(child));
                }
            }
            else
            {
                context->addToPhysics(mRootNode);
            }
        }
        return true;
    }

    const uint64_t startTicks = queryPerformanceCounter();
    if (!runPhysicsSteps(startTicks))
        return true;
    if (mRunOnCreate)
    {
        if (!scriptSystem)
            scriptSystem = EngineServices::getInstance().scriptSystem;
        const uint64_t walkTicks = queryPerformanceCounter();
        while (mStep - 2 < mOnCreate.size())
        {
            const OnCreateEntry& entry = mOnCreate[mStep - 2];
            ++mStep;
            Entity* entity = EntityManager::getInstance().getEntity(entry.entityId);
            if (entity && !entry.functionName.empty() && scriptSystem)
            {
                MethodInvocation invocation;
                invocation.reset();
                invocation.arguments[0].setInt(static_cast<int32_t>(entry.entityId));
                if (!scriptSystem->callFunction(entry.functionName.c_str(), invocation, 1, 0, nullptr) &&
                    warnInvalidOnCreate)
                {
                    Log::getInstance().printWarning("Warning: Invalid onCreate function '%s' for entity '%s'\n",
                                                    entry.functionName.c_str(), entity->getName());
                }
            }
            if (ticksToMilliseconds(queryPerformanceCounter() - walkTicks) > STEP_BUDGET_MS)
                return true;
        }
    }
    queueCompletion();
    setStreamingState(STATE_LOADED);
    return true;
}

bool I3DLoad::runPhysicsSteps(uint64_t startTicks)
{
    if (mPhysicsQueue.empty())
        return true;
    Bt2ScenegraphPhysicsContext* context = Bt2PhysicsContextManager::getContext();
    while (!mPhysicsQueue.empty())
    {
        ScenegraphNode* node = mPhysicsQueue.front();
        mPhysicsQueue.pop_front();
        context->addToPhysics(node);
        if (!context->isSimulating())
        {
            // Children go in front in their order: the walk stays depth-first.
            for (uint32_t i = node->getNumChildren(); i > 0; --i)
            {
                Node* child = node->getChildAt(i - 1);
                if (child && (child->getTypeMask() & EntityType::TransformGroup) != 0)
                    mPhysicsQueue.push_front(static_cast<ScenegraphNode*>(child));
            }
        }
        if (ticksToMilliseconds(queryPerformanceCounter() - startTicks) > STEP_BUDGET_MS)
            return mPhysicsQueue.empty();
    }
    return true;
}
