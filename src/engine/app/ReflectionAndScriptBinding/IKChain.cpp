#include "engine/app/ReflectionAndScriptBinding/IKChain.h"

IKChain::IKChain(uint32_t numJoints) : mJoints(numJoints), mTransformGroups(numJoints, nullptr), mResumeIndex(numJoints)
{
}
