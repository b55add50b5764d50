#pragma once
// The settings of a rain shape: wind, spawn velocity and turbulence of the drops, the box around the
// camera they spawn in, how many there are and where they concentrate, and how they bounce and
// splash. randomOffset decorrelates shapes that would otherwise rain in step.
#include <cstdint>
#include <string>

#include "base/misc/Vector3.h"

struct PrecipitationDesc
{
    PrecipitationDesc() = default;
    // Every field back to its default and a new randomOffset from the global generator.
    void setDefaults();

    std::string name = "Unknown";
    float windForceX = 20.0f;
    float windForceY = 0.0f;
    Vector3 spawnVelocity = Vector3(0.0f, -8.5f, 0.0f);
    float turbulence = 10.0f;
    float turbulenceTimeScale = 0.5f;
    float turbulencePulseDuration = 2.0f;
    float turbulenceFrequency = 1.0f;
    float cameraVelocityMultiplier = 1.0f;
    float rainSpawnHeight = 50.0f;
    float rainSpawnBoxWidth = 100.0f;
    float rainSpawnBoxDepth = 100.0f;
    float maxRainDropsMultiplier = 1.0f;
    float activeRainDropsMultiplier = 1.0f;
    float behindCameraBufferForMirrors = 0.1f;
    float mostConcentratedRainDistance = 5.0f;
    float rainDistributionPower = 3.2f;
    float randomOffset = 0.0f;
    uint32_t maxBounces = 0;
    float bounceRandomFactor = 1.0f;
    float bounceRestitution = 0.25f;
    float fakeSplashesRatio = 0.1f;
    float splashMaxLifetime = 1.0f;
};
