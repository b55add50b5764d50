#include "base/3d/terrain/TerrainLayerParameterTable.h"

namespace terrain_layer_parameter_table_detail
{
const TerrainLayerParameterTable::Row kRows[TerrainLayerParameterTable::NUM_ROWS] = {
    {"unitSize", true, 0.01f, 10.0f, 1.0f, "%0.1f", "Unit Size"},
    {"displacementMaxHeight", true, 0.0f, 2.0f, 0.25f, "%0.3f", "Displacement Max Height"},
    {"blendContrast", true, 0.0f, 0.999f, 0.5f, "%0.2f", "Blend Contrast"},
    {"noiseScale", false, 0.0f, 1.0f, 0.5f, "%0.2f", "Noise Scale"},
    {"noiseSharpness", false, 0.0f, 1.0f, 0.5f, "%0.2f", "Noise Sharpness"},
    {"porosityAtZeroRoughness", true, 0.0f, 1.0f, 0.0f, "%0.2f", "Porosity at Zero Roughness"},
    {"porosityAtFullRoughness", true, 0.0f, 1.0f, 1.0f, "%0.2f", "Porosity at Full Roughness"},
    {"firmness", true, 0.0f, 1.0f, 0.5f, "%0.2f", "Firmness"},
    {"viscosity", true, 0.0f, 1.0f, 0.5f, "%0.2f", "Viscosity"},
    // Its default is the firmness of the same layer; the 0.5 here is that row's default.
    {"firmnessWet", true, 0.0f, 1.0f, 0.5f, "%0.2f", "Firmness Wet"},
};
} // namespace terrain_layer_parameter_table_detail

const TerrainLayerParameterTable::Row& TerrainLayerParameterTable::getRow(uint32_t index)
{
    return terrain_layer_parameter_table_detail::kRows[index < NUM_ROWS ? index : 0];
}

void TerrainLayerParameterTable::fillDefaults(float* parameters)
{
    for (uint32_t i = 0; i < NUM_ROWS; ++i)
        parameters[i] = terrain_layer_parameter_table_detail::kRows[i].defaultValue;
    parameters[FIRMNESS_WET] = parameters[FIRMNESS];
}
