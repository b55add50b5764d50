#pragma once
// How well an argument fits a parameter, for overload resolution and generic functions. Costs: 0
// is an exact match, larger is a worse implicit conversion, -1 is no match. Narrowing conversions
// (float to half, integers to float) count only when the caller permits them, which it does for
// literal arguments.
#include <cstdint>

struct QsTType;

// The cost of passing argument for parameter. A generic parameter binds binding to the concrete
// argument type when binding is still null; a bound parameter is compared with the bound type.
int32_t conversionCost(const QsTType* parameter, const QsTType* argument, bool permitNarrowing,
                       const QsTType*& binding);
// The cost of converting a basic type to the parameter's basic type, per the implicit conversion
// table; -1 when either is outside float .. bool or the conversion is not implicit.
int32_t basicConversionCost(const QsTType* parameter, int32_t argumentBasicType, bool permitNarrowing);
