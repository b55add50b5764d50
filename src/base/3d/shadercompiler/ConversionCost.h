#pragma once
// How well an argument fits a parameter, for overload resolution and generic functions, and two
// checks on constants. Costs: 0 is an exact match, larger is a worse implicit conversion, -1 is
// no match. Narrowing conversions (float to half, integers to float) count only when the caller
// permits them, which it does for literal arguments.
#include <cstdint>
#include <span>

#include "base/3d/shader/SmallBuffer.h"
#include "base/3d/shadercompiler/ConstantValue.h"

struct QsTType;

// The cost of passing argument for parameter. A generic parameter binds binding to the concrete
// argument type when binding is still null; a bound parameter is compared with the bound type.
int32_t conversionCost(const QsTType* parameter, const QsTType* argument, bool permitNarrowing,
                       const QsTType*& binding);
// The cost of converting a basic type to the parameter's basic type, per the implicit conversion
// table; -1 when either is outside float .. bool or the conversion is not implicit.
int32_t basicConversionCost(const QsTType* parameter, int32_t argumentBasicType, bool permitNarrowing);
// Whether every component of a constant keeps its value as basicType; true for no components.
bool fitsBasicType(std::span<const ConstantValue> values, int32_t basicType);
// The components as source text, joined by ",": "1.000000f", "2u", "-3", "true".
void constantText(std::span<const ConstantValue> values, SmallBuffer& out);
