// The engine manager's run-time services: physics reports and window and platform events passed to
// scripts, the screen aspect ratio and the anonymised user id.
#include <cmath>
#include <crypto++/hmac.h>
#include <crypto++/pwdbased.h>
#include <crypto++/sha.h>

#include "base/3d/vulkan/IRenderWindow.h"
#include "base/3d/scene/PhysicsObject.h"
#include "base/3d/scene/RawTransformGroup.h"
#include "base/io/IInputFocusTarget.h"
#include "base/misc/Base64.h"
#include "base/misc/Log.h"
#include "base/platform/MouseCaptureHook.h"
#include "base/scripting/lua/LuauScriptSystem.h"
#include "base/scripting/lua/MethodInvocation.h"
#include "engine/app/EngineManager.h"

namespace engine_manager_runtime_detail
{
// The build's salt of the anonymised user id.
constexpr const char* ANONYMISED_ID_SALT = "V4nt0rQs7Lk2Xm9Pw3Rb8Ty5Hc1Nd6Gz";
constexpr uint32_t ANONYMISED_ID_ITERATIONS = 100;

const char* nodeName(const ScenegraphNode* node)
{
    return node != nullptr && node->getName() != nullptr ? node->getName() : "";
}

uint32_t nodeId(const ScenegraphNode* node)
{
    return node != nullptr ? node->getId() : 0;
}

float vectorLength(const Vector3& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}
} // namespace engine_manager_runtime_detail

void EngineManager::releaseScriptReference(ScriptReference* reference)
{
    LuauScriptSystem* scripts = getScriptSystem();
    if (reference != nullptr && scripts != nullptr)
        scripts->releaseReference(reference);
}

void EngineManager::callScriptFunction(const char* name)
{
    LuauScriptSystem* scripts = getScriptSystem();
    if (scripts == nullptr)
        return;
    MethodInvocation invocation;
    invocation.reset();
    scripts->callFunction(name, invocation, 0, 0, nullptr);
}

uint32_t EngineManager::addTrigger(RawTransformGroup* node, ScriptReference* functionRef, const char* functionName,
                                   ScriptReference* targetRef, bool reportStay)
{
    using namespace engine_manager_runtime_detail;
    Log& log = Log::getInstance();
    PhysicsObject* physics = node != nullptr ? node->getPhysicsObject() : nullptr;
    const uint32_t triggerBody = PhysicsObject::FLAG_RIGID_BODY | PhysicsObject::FLAG_TRIGGER;
    if (physics == nullptr || (physics->getFlags() & triggerBody) != triggerBody)
    {
        log.printWarning("Warning (physics): Add trigger callback failed, object %s is not a physics trigger.\n",
                         nodeName(node));
        releaseScriptReference(targetRef);
        releaseScriptReference(functionRef);
        return 0;
    }

    std::vector<TriggerCallback>& records = mTriggerCallbacks[node->getId()];
    if (functionRef == nullptr)
    {
        for (const TriggerCallback& record : records)
        {
            if (record.functionRef == nullptr)
            {
                log.printWarning("Warning (physics): Adding duplicate function name trigger callback for %s. Second "
                                 "addition is ignored.\n",
                                 nodeName(node));
                releaseScriptReference(targetRef);
                return 0;
            }
        }
    }

    uint32_t flags = physics->getFlags();
    if (reportStay && (flags & PhysicsObject::FLAG_TRIGGER_STAY) == 0)
    {
        physics->setFlags(flags | PhysicsObject::FLAG_TRIGGER_STAY);
        physics->markDirty(PhysicsObject::FLAG_TRIGGER_STAY);
    }
    else if (!reportStay && (flags & PhysicsObject::FLAG_TRIGGER_STAY) != 0)
    {
        bool anyStay = false;
        for (const TriggerCallback& record : records)
            anyStay = anyStay || record.reportStay;
        if (!anyStay)
        {
            physics->setFlags(flags & ~PhysicsObject::FLAG_TRIGGER_STAY);
            physics->markDirty(PhysicsObject::FLAG_TRIGGER_STAY);
        }
    }

    TriggerCallback record;
    record.id = mNextTriggerCallbackId++;
    record.reportStay = reportStay;
    record.functionName = functionName != nullptr ? functionName : "";
    record.functionRef = functionRef;
    record.targetRef = targetRef;
    records.push_back(std::move(record));
    return records.back().id;
}

bool EngineManager::removeTrigger(RawTransformGroup* node, uint32_t callbackId)
{
    if (node == nullptr)
        return false;
    auto found = mTriggerCallbacks.find(node->getId());
    if (found == mTriggerCallbacks.end())
        return false;
    std::vector<TriggerCallback>& records = found->second;
    for (size_t i = 0; i < records.size(); ++i)
    {
        if (records[i].id != callbackId)
            continue;
        releaseScriptReference(records[i].targetRef);
        releaseScriptReference(records[i].functionRef);
        bool hadStay = records[i].reportStay;
        records.erase(records.begin() + static_cast<std::ptrdiff_t>(i));
        bool anyStay = false;
        for (const TriggerCallback& record : records)
            anyStay = anyStay || record.reportStay;
        PhysicsObject* physics = node->getPhysicsObject();
        if (hadStay && !anyStay && physics != nullptr)
        {
            physics->setFlags(physics->getFlags() & ~PhysicsObject::FLAG_TRIGGER_STAY);
            physics->markDirty(PhysicsObject::FLAG_TRIGGER_STAY);
        }
        if (records.empty())
            mTriggerCallbacks.erase(found);
        return true;
    }
    return false;
}

bool EngineManager::removeAllTriggers(uint32_t nodeId)
{
    auto found = mTriggerCallbacks.find(nodeId);
    if (found == mTriggerCallbacks.end())
        return false;
    for (TriggerCallback& record : found->second)
    {
        releaseScriptReference(record.targetRef);
        releaseScriptReference(record.functionRef);
    }
    mTriggerCallbacks.erase(found);
    return true;
}

size_t EngineManager::getNumTriggers(uint32_t nodeId) const
{
    auto found = mTriggerCallbacks.find(nodeId);
    return found != mTriggerCallbacks.end() ? found->second.size() : 0;
}

bool EngineManager::onTrigger(ScenegraphNode* triggerNode, ScenegraphNode* otherNode, ScenegraphNode* otherShape,
                              uint32_t eventBits, int32_t subShapeIndex)
{
    using namespace engine_manager_runtime_detail;
    auto found = mTriggerCallbacks.find(nodeId(triggerNode));
    if (triggerNode == nullptr || found == mTriggerCallbacks.end())
        return false;
    LuauScriptSystem* scripts = getScriptSystem();
    // Calls may add or remove callbacks of this node; work on a copy of the records.
    std::vector<TriggerCallback> records = found->second;
    MethodInvocation invocation;
    for (const TriggerCallback& record : records)
    {
        if ((eventBits & EVENT_STAY) != 0 && !record.reportStay)
            continue;
        if (scripts == nullptr)
            continue;
        invocation.reset();
        invocation.arguments[0].setInt(static_cast<int32_t>(nodeId(triggerNode)));
        invocation.arguments[1].setInt(static_cast<int32_t>(nodeId(otherNode)));
        invocation.arguments[2].setBool((eventBits & EVENT_ENTER) != 0);
        invocation.arguments[3].setBool((eventBits & EVENT_LEAVE) != 0);
        invocation.arguments[4].setBool((eventBits & EVENT_STAY) != 0);
        invocation.arguments[5].setInt(static_cast<int32_t>(nodeId(otherShape)));
        invocation.arguments[6].setInt(subShapeIndex);
        if (record.functionRef != nullptr)
            scripts->callFunctionRef(record.functionRef, invocation, 7, 0, record.targetRef,
                                     record.functionName.c_str());
        else
            scripts->callFunction(record.functionName.c_str(), invocation, 7, 0, record.targetRef);
    }
    return true;
}

void EngineManager::addWakeUpReport(RawTransformGroup* node, const char* functionName, ScriptReference* targetRef)
{
    using namespace engine_manager_runtime_detail;
    Log& log = Log::getInstance();
    PhysicsObject* physics = node != nullptr ? node->getPhysicsObject() : nullptr;
    if (physics == nullptr || (physics->getFlags() & PhysicsObject::FLAG_RIGID_BODY) == 0)
    {
        log.printWarning("Warning (physics): Add wake up callback failed, object %s is not a physics object.\n",
                         nodeName(node));
        releaseScriptReference(targetRef);
        return;
    }
    physics->setFlags(physics->getFlags() | PhysicsObject::FLAG_WAKE_UP_REPORT);
    physics->markDirty(PhysicsObject::FLAG_WAKE_UP_REPORT);
    NamedCallback callback;
    callback.functionName = functionName != nullptr ? functionName : "";
    callback.targetRef = targetRef;
    if (!mWakeUpCallbacks.emplace(node->getId(), std::move(callback)).second)
    {
        log.printWarning("Warning (physics): Adding duplicate wake up callback for %s. Second addition is ignored.\n",
                         nodeName(node));
        releaseScriptReference(targetRef);
    }
}

bool EngineManager::removeWakeUpReport(RawTransformGroup* node)
{
    if (node == nullptr)
        return false;
    PhysicsObject* physics = node->getPhysicsObject();
    if (physics != nullptr && (physics->getFlags() & PhysicsObject::FLAG_WAKE_UP_REPORT) != 0)
    {
        physics->setFlags(physics->getFlags() & ~PhysicsObject::FLAG_WAKE_UP_REPORT);
        physics->markDirty(PhysicsObject::FLAG_WAKE_UP_REPORT);
    }
    auto found = mWakeUpCallbacks.find(node->getId());
    if (found == mWakeUpCallbacks.end())
        return false;
    releaseScriptReference(found->second.targetRef);
    mWakeUpCallbacks.erase(found);
    return true;
}

void EngineManager::onWakeUp(ScenegraphNode* node)
{
    using namespace engine_manager_runtime_detail;
    auto found = mWakeUpCallbacks.find(nodeId(node));
    LuauScriptSystem* scripts = getScriptSystem();
    if (node == nullptr || found == mWakeUpCallbacks.end() || scripts == nullptr)
        return;
    MethodInvocation invocation;
    invocation.reset();
    invocation.arguments[0].setInt(static_cast<int32_t>(node->getId()));
    scripts->callFunction(found->second.functionName.c_str(), invocation, 1, 0, found->second.targetRef);
}

void EngineManager::addContactReport(uint32_t nodeId, const char* functionName, ScriptReference* targetRef)
{
    NamedCallback& callback = mContactCallbacks[nodeId];
    releaseScriptReference(callback.targetRef);
    callback.functionName = functionName != nullptr ? functionName : "";
    callback.targetRef = targetRef;
}

void EngineManager::removeContactReport(uint32_t nodeId)
{
    auto found = mContactCallbacks.find(nodeId);
    if (found == mContactCallbacks.end())
        return;
    releaseScriptReference(found->second.targetRef);
    mContactCallbacks.erase(found);
}

void EngineManager::onContact(ScenegraphNode* node, ScenegraphNode* otherNode, uint32_t eventBits, uint32_t,
                              const Vector3& first, const Vector3& second)
{
    using namespace engine_manager_runtime_detail;
    LuauScriptSystem* scripts = getScriptSystem();
    if (scripts == nullptr)
        return;
    ScenegraphNode* pair[2] = {node, otherNode};
    for (int i = 0; i < 2; ++i)
    {
        auto found = mContactCallbacks.find(nodeId(pair[i]));
        if (pair[i] == nullptr || found == mContactCallbacks.end())
            continue;
        // The call may change the map; keep what it needs.
        NamedCallback callback = found->second;
        MethodInvocation invocation;
        invocation.reset();
        invocation.arguments[0].setInt(static_cast<int32_t>(nodeId(pair[i])));
        invocation.arguments[1].setInt(static_cast<int32_t>(nodeId(pair[1 - i])));
        invocation.arguments[2].setBool((eventBits & 0x1) != 0);
        invocation.arguments[3].setFloat(vectorLength(first));
        invocation.arguments[4].setFloat(vectorLength(second));
        scripts->callFunction(callback.functionName.c_str(), invocation, 5, 0, callback.targetRef);
    }
}

void EngineManager::addJointBreakReport(uint32_t jointIndex, const char* functionName, ScriptReference* targetRef)
{
    NamedCallback& callback = mJointBreakCallbacks[jointIndex];
    releaseScriptReference(callback.targetRef);
    callback.functionName = functionName != nullptr ? functionName : "";
    callback.targetRef = targetRef;
}

void EngineManager::removeJointBreakReport(uint32_t jointIndex)
{
    auto found = mJointBreakCallbacks.find(jointIndex);
    if (found == mJointBreakCallbacks.end())
        return;
    releaseScriptReference(found->second.targetRef);
    mJointBreakCallbacks.erase(found);
}

bool EngineManager::onJointBreak(uint32_t jointIndex, float breakValue)
{
    auto found = mJointBreakCallbacks.find(jointIndex);
    LuauScriptSystem* scripts = getScriptSystem();
    if (found == mJointBreakCallbacks.end() || scripts == nullptr)
        return false;
    NamedCallback callback = found->second;
    MethodInvocation invocation;
    invocation.reset();
    invocation.arguments[0].setInt(static_cast<int32_t>(jointIndex));
    invocation.arguments[1].setFloat(breakValue);
    if (!scripts->callFunction(callback.functionName.c_str(), invocation, 2, 1, callback.targetRef))
        return false;
    return invocation.results[0].toBool(false);
}

void EngineManager::onWindowFocusChanged(uint32_t state, uint32_t valueA, uint32_t valueB)
{
    bool gained = state == 2;
    if (mMouseCaptureHook != nullptr && gained != mMouseCaptureHook->lastFocusState)
    {
        mMouseCaptureHook->onFocusChanged(mMouseCaptureHook->forcedRelease || !gained, valueA, valueB);
        mMouseCaptureHook->lastFocusState = gained;
    }
    // Nothing may have registered an input object yet.
    if (mInputFocusTarget != nullptr)
        mInputFocusTarget->setFocusLost(!gained);
    callScriptFunction(gained ? "notifyWindowGainedFocus" : "notifyWindowLostFocus");
}

void EngineManager::onWindowSizeChanged()
{
    callScriptFunction("notifyWindowSizeChanged");
}

void EngineManager::onWindowCloseRequested()
{
    mQuitRequested = true;
    mQuitFlagA = false;
    mQuitFlagB = false;
    mQuitArgument.clear();
}

void EngineManager::onStopDebugging()
{
    onWindowCloseRequested();
}

void EngineManager::onAppSuspended()
{
    callScriptFunction("notifyAppSuspended");
}

void EngineManager::onAppResumed()
{
    callScriptFunction("notifyAppResumed");
}

void EngineManager::onUserChanged()
{
    mAnonymisedUserId.clear();
    deriveAnonymisedUserId();
}

float EngineManager::getScreenAspectRatio() const
{
    if (mRenderWindow == nullptr)
        return 1.0f;
    uint32_t width = mRenderWindow->getWidth();
    uint32_t height = mRenderWindow->getHeight();
    float ratio = width != 0 && height != 0 ? static_cast<float>(width) / static_cast<float>(height) : 1.0f;
    if (mRenderWindow->isExclusiveFullscreen() && mDisplayModeWidth != 0 && mDisplayModeHeight != 0)
        ratio = static_cast<float>(mDisplayModeWidth) / static_cast<float>(mDisplayModeHeight);
    return ratio;
}

void EngineManager::deriveAnonymisedUserId()
{
    using namespace engine_manager_runtime_detail;
    if (!mAnonymisedUserId.empty())
        return;
    uint8_t input[10] = {'q', 's'};
    for (int i = 0; i < 8; ++i)
        input[2 + i] = static_cast<uint8_t>(mProductInfo.platformUserId >> (8 * i));
    uint8_t derived[32];
    CryptoPP::PKCS5_PBKDF2_HMAC<CryptoPP::SHA256> pbkdf2;
    pbkdf2.DeriveKey(derived, sizeof(derived), 0, input, sizeof(input),
                     reinterpret_cast<const uint8_t*>(ANONYMISED_ID_SALT), std::char_traits<char>::length(ANONYMISED_ID_SALT),
                     ANONYMISED_ID_ITERATIONS);
    char* text = nullptr;
    base64Encode(derived, sizeof(derived), false, text);
    if (text != nullptr)
        mAnonymisedUserId = text;
    delete[] text;
}
