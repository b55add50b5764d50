#pragma once
// The optional outside texture module ZARA (stream compression and console tiling of QS2D chunks).
// On Linux it is the shared object "libZARA.so", looked up with dlopen when the application starts;
// it is absent by default, and every chunk that needs it then fails to load. The entry points sit in
// one table so that tests can install a double of the module.
#include <cstdint>

// A buffer owned by the module. The first operation is the module's own; the loader uses the data
// and size operations only, and hands the resource back through freeResource.
class ZaraResource
{
public:
    virtual void reserved() = 0;
    virtual void* getData() = 0;
    virtual uint32_t getSize() = 0;

protected:
    ~ZaraResource() = default;
};

// Results >= 0 mean success.
struct ZaraApi
{
    int32_t (*compressStream)(void* destination, uint32_t destinationSize, const void* source, uint32_t sourceSize,
                              uint32_t dxgiFormat, uint32_t* writtenSize);
    int32_t (*decompressStream)(void* destination, const void* source, uint32_t sourceSize, uint32_t sourceCapacity,
                                uint32_t destinationSize, uint32_t dxgiFormat);
    int32_t (*createLinearTexture)(ZaraResource** out, uint32_t width, uint32_t height, uint32_t dxgiFormat);
    int32_t (*tileTexture)(ZaraResource** out, ZaraResource* linear);
    int32_t (*detileTexture)(ZaraResource** out, ZaraResource* tiled);
    int32_t (*createBuffer)(ZaraResource** out, uint32_t size);
    void (*freeResource)(ZaraResource* resource);
};

namespace ZaraModule
{
// Loads the module and its seven entry points; the module counts as available only when all are
// found. Logs why it is not (the first line as an error). A module with missing entry points stays
// loaded until release. Returns the availability.
bool load();
// Makes the module unavailable and unloads it. Called at exit, after every thread that could use
// the entry points has stopped.
void release();
// The entry points, or null while the module is unavailable. Safe to call from any thread.
const ZaraApi* getApi();
// Installs a table (a test double) or, with null, marks the module unavailable.
void setApi(const ZaraApi* api);
}
