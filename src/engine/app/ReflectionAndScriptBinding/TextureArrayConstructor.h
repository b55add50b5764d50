#pragma once
// The native object of the script class TextureArrayConstructor: the image files, in the order
// added, from which one texture array is built.
#include <string>
#include <vector>

struct TextureArrayConstructor
{
    std::vector<std::string> layerFilenames;
};
