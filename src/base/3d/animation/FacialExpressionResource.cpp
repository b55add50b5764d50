#include "base/3d/animation/FacialExpressionResource.h"

#include <cstring>
#include <memory>

#include "base/3d/animation/CharacterSet.h"
#include "base/3d/scene/TransformGroup.h"
#include "base/3d/animation/AnimationClip.h"
#include "base/3d/animation/AnimationKeyframe.h"
#include "base/3d/animation/AnimationTrack.h"
#include "base/misc/EngineServices.h"
#include "base/misc/Log.h"

namespace facial_expression_resource_detail
{
uint8_t primaryFlags[FacialExpressionResource::NUM_EXPRESSION_FLAGS];
uint8_t secondaryFlags[FacialExpressionResource::NUM_EXPRESSION_FLAGS];
const FacialExpressionResource::Weights defaultWeights;

const char* const actionNames[FacialExpressionResource::NUM_ACTIONS + 1] = {
    "BIND_POSE", "OPEN", "EXPLOSIVE", "DENTAL_LIP", "TIGHT_O", "NARROW", "WIDE", "AFFRICATE", "LIP_OPEN",
    "BROW_RAISE_INNER_L", "BROW_RAISE_INNER_R", "BROW_RAISE_OUTER_L", "BROW_RAISE_OUTER_R", "BROW_DROP_L",
    "BROW_DROP_R", "BROW_RAISE_L", "BROW_RAISE_R", "EYE_LOOK_L", "EYE_LOOK_R", "EYE_LOOK_UP", "EYE_LOOK_DOWN",
    "EYE_BLINK", "EYE_BLINK_L", "EYE_BLINK_R", "EYE_WIDE_L", "EYE_WIDE_R", "EYE_SQUINT_L", "EYE_SQUINT_R",
    "NOSE_SCRUNCH", "NOSE_FLANKS_RAISE", "NOSE_FLANK_RAISE_L", "NOSE_FLANK_RAISE_R", "NOSE_NOSTRILS_FLARE",
    "CHEEK_RAISE_L", "CHEEK_RAISE_R", "CHEEK_SUCK", "CHEEK_BLOW_L", "CHEEK_BLOW_R", "MOUTH_SMILE", "MOUTH_SMILE_L",
    "MOUTH_SMILE_R", "MOUTH_FROWN", "MOUTH_FROWN_L", "MOUTH_FROWN_R", "MOUTH_BLOW", "MOUTH_PUCKER",
    "MOUTH_PUCKER_OPEN", "MOUTH_WIDEN", "MOUTH_WIDEN_SIDES", "MOUTH_DIMPLE_L", "MOUTH_DIMPLE_R", "MOUTH_PLOSIVE",
    "MOUTH_LIPS_TIGHT", "MOUTH_LIPS_TUCK", "MOUTH_LIPS_OPEN", "MOUTH_LIPS_PART", "MOUTH_BOTTOM_LIP_DOWN",
    "MOUTH_TOP_LIP_UP", "MOUTH_TOP_LIP_UNDER", "MOUTH_BOTTOM_LIP_UNDER", "MOUTH_SNARL_UPPER_L",
    "MOUTH_SNARL_UPPER_R", "MOUTH_SNARL_LOWER_L", "MOUTH_SNARL_LOWER_R", "MOUTH_BOTTOM_LIP_BITE", "MOUTH_DOWN",
    "MOUTH_UP", "MOUTH_L", "MOUTH_R", "MOUTH_LIPS_JAW_ADJUST", "MOUTH_BOTTOM_LIP_TRANS", "MOUTH_SKEWER",
    "MOUTH_OPEN", "TONGUE_UP", "TONGUE_RAISE", "TONGUE_LOWER", "TONGUE_OUT", "TONGUE_NARROW", "TONGUE_WIDE",
    "TONGUE_CURL_U", "TONGUE_CURL_D", "NUM_ACTIONS"};

// The first node on the path of first children from node down that carries a character set.
CharacterSet* findFirstChildCharacterSet(ScenegraphNode* node)
{
    while (node != nullptr)
    {
        if (node->isOfType(EntityType::RawTransformGroup))
        {
            CharacterSet* set = static_cast<RawTransformGroup*>(node)->getCharacterSet();
            if (set != nullptr)
                return set;
        }
        if (node->getNumChildren() == 0)
        {
            Log::getInstance().printError("Error: i3d no character set.\n");
            return nullptr;
        }
        node = static_cast<ScenegraphNode*>(node->getChildAt(0));
    }
    return nullptr;
}
} // namespace facial_expression_resource_detail

FacialExpressionResource::FacialExpressionResource(const char* name, int32_t typeId) : Resource(name, typeId)
{
    using namespace facial_expression_resource_detail;
    for (uint32_t i = 0; i < NUM_EXPRESSION_FLAGS; ++i)
    {
        primaryFlags[i] = (i == 3 || i == 7) ? 1 : 0;
        secondaryFlags[i] = (i == 3 || i == 9 || i == 13) ? 1 : 0;
    }
}

const char* FacialExpressionResource::getActionName(uint32_t action)
{
    return action <= NUM_ACTIONS ? facial_expression_resource_detail::actionNames[action] : nullptr;
}

bool FacialExpressionResource::beginLoad(bool)
{
    using namespace facial_expression_resource_detail;
    if (mPrepared || getStreamingState() != STATE_IDLE)
        return mPrepared;
    mNumActions = 0;
    mNumExpressions = 0;
    mWeights.clear();

    EngineServices& services = EngineServices::getInstance();
    if (services.loadSceneFile == nullptr)
        return false;
    int32_t error = 0;
    std::unique_ptr<TransformGroup> scene(services.loadSceneFile(mName.c_str(), &error));
    if (!scene)
        return false;
    CharacterSet* set = findFirstChildCharacterSet(scene.get());
    if (set == nullptr || set->getNumClips() == 0)
        return false;
    const AnimationClip* clip = set->getClip(0);
    const uint32_t actions = clip->getNumTracks();
    const uint32_t expressions = actions > 0 ? clip->getTrack(0)->getNumKeyframes() : 0;
    std::vector<Weights> weights(static_cast<size_t>(actions) * expressions);

    // Node names are looked up among the first A action names (and never past the table).
    const uint32_t namedActions = actions < NUM_ACTIONS + 1 ? actions : NUM_ACTIONS + 1;
    const std::vector<TransformGroup*>& nodes = set->getBoundNodes();
    for (uint32_t t = 0; t < actions; ++t)
    {
        const char* nodeName = t < nodes.size() && nodes[t]->getName() ? nodes[t]->getName() : "";
        uint32_t action = namedActions;
        for (uint32_t a = 0; a < namedActions; ++a)
        {
            if (std::strcmp(actionNames[a], nodeName) == 0)
            {
                action = a;
                break;
            }
        }
        if (action == namedActions)
        {
            Log::getInstance().printError("Error: i3d/engine mismatch. Did not find action: %s\n", nodeName);
            return false;
        }
        // Expressions are counted on the first track; a shorter track leaves its missing
        // expressions at the defaults instead of being read past its end.
        const AnimationTrack* track = clip->getTrack(t);
        const uint32_t keyframes = track->getNumKeyframes() < expressions ? track->getNumKeyframes() : expressions;
        for (uint32_t e = 0; e < keyframes; ++e)
        {
            const AnimationKeyframe* keyframe = track->getKeyframe(e);
            const float w = keyframe->hasTranslation() ? keyframe->getTranslation().x : 0.0f;
            Weights& entry = weights[action + static_cast<size_t>(e) * actions];
            entry.weight = w;
            entry.secondaryWeight = w;
        }
    }
    scene.reset();

    mNumActions = actions;
    mNumExpressions = expressions;
    mWeights = std::move(weights);
    mPrepared = !mWeights.empty();
    if (!mPrepared)
        return false;

    auto at = [this](uint32_t action, uint32_t expression) -> Weights* {
        if (action >= mNumActions || expression >= mNumExpressions)
            return nullptr;
        return &mWeights[action + static_cast<size_t>(expression) * mNumActions];
    };
    for (uint32_t e = 16; e <= 22; ++e)
    {
        for (uint32_t a = 0; a <= 8; ++a)
        {
            if (Weights* entry = at(a, e))
                entry->secondaryWeight = 0.0f;
        }
        for (uint32_t a = 38; a <= 72; ++a)
        {
            if (Weights* entry = at(a, e))
                entry->secondaryWeight = 0.75f * entry->weight;
        }
    }
    if (Weights* entry = at(65, 20))
        entry->secondaryWeight = 0.5f * entry->weight;
    if (Weights* entry = at(1, 2))
        entry->secondaryWeight = 1.5f * entry->weight;
    return true;
}

bool FacialExpressionResource::stream(IRenderDevice*, IAudioDevice*, LuauScriptSystem*)
{
    return streamPrepared();
}

const FacialExpressionResource::Weights& FacialExpressionResource::getWeights(uint32_t action,
                                                                              uint32_t expression) const
{
    uint64_t index = static_cast<uint64_t>(action) + static_cast<uint64_t>(expression) * mNumActions;
    if (index >= mWeights.size())
        return facial_expression_resource_detail::defaultWeights;
    return mWeights[index];
}

const uint8_t* FacialExpressionResource::getPrimaryExpressionFlags()
{
    return facial_expression_resource_detail::primaryFlags;
}

const uint8_t* FacialExpressionResource::getSecondaryExpressionFlags()
{
    return facial_expression_resource_detail::secondaryFlags;
}
