#pragma once
// The binding call record: one static MethodDeclaration per native function describes its
// signature; a MethodInvocation on the binding's stack frame carries the converted arguments in
// and the results out (and the parameters and results of calls from native code into scripts).
#include <cstdint>
#include <initializer_list>

#include "base/scripting/lua/Value.h"

class MethodDeclaration
{
public:
    static constexpr uint32_t MAX_ARGUMENTS = 17;
    static constexpr uint32_t MAX_RESULTS = 6;

    // Argument types, then result types (Value::Type codes). Entries past the given lists stay 0;
    // lists longer than the limits are cut.
    constexpr MethodDeclaration(std::initializer_list<int32_t> argumentTypes, std::initializer_list<int32_t> resultTypes)
    {
        for (int32_t argumentType : argumentTypes)
            if (numArguments < MAX_ARGUMENTS)
                types[numArguments++] = argumentType;
        for (int32_t resultType : resultTypes)
            if (numResults < MAX_RESULTS)
                types[MAX_ARGUMENTS + numResults++] = resultType;
    }
    virtual ~MethodDeclaration() = default;

    const int32_t* getArgumentTypes() const { return types; }
    const int32_t* getResultTypes() const { return types + MAX_ARGUMENTS; }

    // Entries 0 to 16 for the arguments, 17 to 22 for the results. An argument declared VoidType
    // accepts any script value; a trailing run of them is optional.
    int32_t types[MAX_ARGUMENTS + MAX_RESULTS] = {};
    // Counted without the entity id or object of entity and object methods.
    uint32_t numArguments = 0;
    uint32_t numResults = 0;
};

struct MethodInvocation
{
    // Argument i of the script call (from the first declared one) lands in arguments[i]; the
    // binding writes result i into results[i].
    Value arguments[MethodDeclaration::MAX_ARGUMENTS];
    Value results[MethodDeclaration::MAX_RESULTS];

    // Types to VoidType, `owned` and `count` to 0; `data` keeps its stale bits. Every binding calls
    // it first.
    MethodInvocation& reset()
    {
        for (Value& value : arguments)
        {
            value.type = Value::VoidType;
            value.owned = 0;
            value.count = 0;
        }
        for (Value& value : results)
        {
            value.type = Value::VoidType;
            value.owned = 0;
            value.count = 0;
        }
        return *this;
    }
};
