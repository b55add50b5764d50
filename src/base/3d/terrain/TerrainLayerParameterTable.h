#pragma once
// The ten physical and blending parameters every terrain layer carries, in the order in which they
// fill a layer's parameter block, with the attribute name scene files use for each, whether base
// layers read it from a scene (overlay layers read all of them), the range the editor offers, the
// default, and how the editor shows it.
#include <cstdint>

struct TerrainLayerParameterTable
{
    struct Row
    {
        // The scene-file attribute and, by the same name, the layer parameter.
        const char* attribute;
        // Base layers read and write only these rows; the others stay at their default.
        bool readForLayer;
        float minimum;
        float maximum;
        float defaultValue;
        const char* displayFormat;
        const char* displayName;
    };

    static constexpr uint32_t NUM_ROWS = 10;

    // Row positions that other rows or callers depend on.
    static constexpr uint32_t UNIT_SIZE = 0;
    static constexpr uint32_t DISPLACEMENT_MAX_HEIGHT = 1;
    static constexpr uint32_t NOISE_SCALE = 3;
    static constexpr uint32_t FIRMNESS = 7;
    // Defaults to the firmness of the same layer, not to its row's default.
    static constexpr uint32_t FIRMNESS_WET = 9;

    static const Row& getRow(uint32_t index);
    // The defaults of all rows, firmnessWet taking the firmness default.
    static void fillDefaults(float* parameters);
};
