#include "base/animation/FacialExpressionResource.h"

namespace facial_expression_resource_detail
{
uint8_t primaryFlags[FacialExpressionResource::NUM_EXPRESSION_FLAGS];
uint8_t secondaryFlags[FacialExpressionResource::NUM_EXPRESSION_FLAGS];
const FacialExpressionResource::Weights defaultWeights;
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

bool FacialExpressionResource::beginLoad(bool)
{
    return mPrepared;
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
