#pragma once
// The material the scene loader assembles from one Material element and its children. The record
// is reused for every Material of a file. Its description holds one reference on every texture and
// on the custom shader it names; they are released when the element ends (after the material cache
// has taken its own) or when the loader goes away in the middle of an element.
#include <cstdint>
#include <string>

#include "base/3d/scene/MaterialDesc.h"

struct I3DMaterialBuilder
{
    I3DMaterialBuilder() = default;
    I3DMaterialBuilder(const I3DMaterialBuilder&) = delete;
    I3DMaterialBuilder& operator=(const I3DMaterialBuilder&) = delete;
    ~I3DMaterialBuilder() { reset(); }

    // Releases every reference the description holds and resets the record.
    void reset();

    std::string name;
    int32_t materialId = 0;
    bool hasDiffuseColor = false;
    bool hasEmissiveColor = false;
    bool hasSpecularColor = false;
    float diffuseColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float emissiveColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // (first, 1, third, 1) of the file's three numbers.
    float specularColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    MaterialDesc desc;
};
