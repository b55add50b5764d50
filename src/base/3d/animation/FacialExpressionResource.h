#pragma once
// Facial expressions as a resource (type id 6): each expression a set of weights of the facial
// actions, read from the character set of an i3d scene, for the facial animation player. The scene
// holds one animated node per action, named after it; keyframe e of a node's track gives, in its
// translation X, the action's weight in expression e.
#include <cstdint>
#include <vector>

#include "base/misc/Resource.h"

class FacialExpressionResource : public Resource
{
public:
    // Per-expression flag tables that the facial animation player reads.
    static constexpr uint32_t NUM_EXPRESSION_FLAGS = 23;
    // Facial actions, named by getActionName.
    static constexpr uint32_t NUM_ACTIONS = 81;

    struct Weights
    {
        float weight = 0.0f;
        float secondaryWeight = 0.0f;
        float unused = 0.0f;
        float one = 1.0f;
    };

    // Also resets the two process-wide expression flag tables.
    FacialExpressionResource(const char* name, int32_t typeId);

    bool beginLoad(bool synchronous) override;
    bool stream(IRenderDevice* renderDevice, IAudioDevice* audioDevice, LuauScriptSystem* scriptSystem) override;

    // The entry at action + expression * action count, or {0, 0, 0, 1} at or past the table's end.
    const Weights& getWeights(uint32_t action, uint32_t expression) const;
    uint32_t getNumActions() const { return mNumActions; }
    uint32_t getNumExpressions() const { return mNumExpressions; }

    static const uint8_t* getPrimaryExpressionFlags();
    static const uint8_t* getSecondaryExpressionFlags();
    // "BIND_POSE", "OPEN", ... for 0 to NUM_ACTIONS - 1, "NUM_ACTIONS" for NUM_ACTIONS, null beyond.
    static const char* getActionName(uint32_t action);

protected:
    uint32_t mNumActions = 0;
    uint32_t mNumExpressions = 0;
    std::vector<Weights> mWeights;
};
