#include "base/3d/dpu/DPUInstance.h"

#include "base/3d/dpu/DPUContext.h"
#include "base/3d/dpu/DPUDebugger.h"

DPUInstance* DPUInstance::get()
{
    static DPUInstance* instance = create();
    return instance;
}

DPUInstance* DPUInstance::create()
{
    auto* instance = new DPUInstance();
    instance->context = DPUContext::allocate();
    instance->debugger = new DPU_Debugger();
    instance->debugger->attach(*instance->context);
    instance->statistics = new DPUStatistics();
    instance->context->statistics = instance->statistics;
    return instance;
}

void DPUInstance::destroy(DPUInstance* instance)
{
    if (!instance)
        return;
    DPUContext::destroy(instance->context);
    delete instance->debugger;
    delete instance->statistics;
    delete instance;
}
