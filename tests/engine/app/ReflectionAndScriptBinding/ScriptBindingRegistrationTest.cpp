#include <gtest/gtest.h>

#include <cstring>
#include <lua.hpp>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/scripting/lua/DebuggerManager.h"
#include "base/scripting/lua/LuauScriptSystem.h"
#include "base/scripting/lua/MethodInvocation.h"
#include "engine/app/EngineManager.h"
#include "engine/app/ReflectionAndScriptBinding/RegisteredScriptNames.h"
#include "engine/app/ReflectionAndScriptBinding/ScriptBindingRegistration.h"
#include "engine/app/ReflectionAndScriptBinding/ScriptClasses.h"
#include "engine/app/ReflectionAndScriptBinding/ScriptConstantTables.h"
#include "engine/app/ReflectionAndScriptBinding/ScriptingStreamingCallback.h"
#include "support/EngineScriptFixture.h"

namespace script_binding_registration_test
{
// The engine script API in registration order, transcribed from the API's list of registered names
// apart from the registration table: functions by name, constant tables as "table:" and script
// classes as "class:" followed by their name. Comments number the items.
const char* const TRANSCRIPT[] = {
    // 1
    "setEnvironmentSettings", "setAudioGroupVolume", "setAudioGroupFrequencyFilter", "setReverbEffect",
    "setReverbEffectValues", "setReverbPreset", "getReverbGainPreset", "getLateReverbGainPreset",
    "getReverbDecayPreset", "getReverbReflectionPreset", "getReverbReferenceFrequenciesPreset", "setReverbGain",
    "setReverbDecayTime", "setReverbReflectionsGain", "setReverbLateReverbGain",
    // 2
    "table:Reverb",
    // 3
    "saveScreenshot", "renderScreenshot", "render360Screenshot", "renderMultiviewportScreenshot",
    "computeMultiViewportSilhouetteMask", "renderEnvProbe",
    // 4
    "statsGetIndex", "statsSet", "statsGet", "areStatsAvailable",
    // 5
    "bitAND", "bitOR", "bitNOT", "bitXOR", "bitShiftLeft", "bitShiftRight", "bitHighestSet", "mathEulerToQuaternion",
    "mathQuaternionToEuler", "mathEulerRotateVector", "mathQuaternionRotateVector", "getLevenshteinDistance",
    "asciiToUtf8", "unicodeToUtf8", "utf8ToUnicode", "utf8Strlen", "utf8Substr", "utf8ToUpper", "utf8ToLower",
    "base64Encode", "base64Decode",
    // 6
    "table:PlatformId",
    // 7
    "getPlatformId", "getPlatformIdsAreCompatible", "getDeviceTypeFromPlatformId",
    // 8
    "getDate", "getDateAt", "getDateDiffSeconds", "getTime", "getTimeSec", "openIntervalTimer",
    "readIntervalTimerMs", "closeIntervalTimer", "getShaderTimeSec",
    // 9
    "print", "printWarning", "printError", "startDebugging", "stopDebugging", "debugEnableSingleStep",
    "debugDisableSingleStep",
    // 10
    "renderText", "renderText3D", "setTextColor", "setTextLineBounds", "setTextBold", "setTextAlignment",
    "setTextVerticalAlignment", "setTextWrapWidth", "setTextFirstLineIndentation", "setTextWidthScale",
    "setTextLineHeightScale", "setTextRotation", "setTextClipArea", "getTextWidth", "getTextHeight", "getTextLength",
    "getTextLineLength", "getText3DWidth", "getText3DHeight", "getText3DLength", "getText3DLineLength",
    "getCanRenderUnicode", "replaceUnrenderableCharacters", "setTextDepthTestEnabled", "setTextRenderOverlay",
    "new2DLayer", "set2DMaskFromTexture", "set2DMaskFromOverlay",
    // 11
    "table:RenderText",
    // 12
    "table:AsyncResult",
    // 13
    "table:LoadI3DFailedReason",
    // 14
    "imeIsSupported", "imeOpen", "imeIsOpen", "imeAbort", "openMpFriendInvitation", "openNativeHelpMenu",
    "setIsUserBlocked", "getIsUserBlocked", "getAllowTextCommunication", "getAllowVoiceCommunication",
    "getAllowVoiceCommunicationWithUser", "getAllowTextCommunicationWithUser", "getNumOfBlockedUsers",
    "getBlockedUser", "imeIsComplete", "imeGetLastString", "imeGetCursorPos", "getClipboard",
    "getMultiplayerAvailability", "getCrossPlayAvailability", "getModDownloadAvailability", "getModUseAvailability",
    "resetMultiplayerChecks", "getNetworkError", "isGameFullyInstalled", "showGameInstallProgress",
    "syncProfileFiles", "registerProfileFile",
    // 15
    "drawDebugPoint", "drawDebugLine", "drawDebugTriangle", "drawDebugPolygon", "drawDebugArrow",
    "drawDebugSetDimmingState", "printCallstack", "traceOn", "traceOff",
    // 16
    "setTextureStreamingPaused", "setTextureStreamingMemoryBudget", "setTextureStreamingDowngradeDelay",
    "setTextureStreamingTargetTexelToPixelRatio",
    // 17
    "entityExists", "flushPhysicsCaches", "raycastAll", "raycastAllAsync", "raycastClosest", "raycastClosestAsync",
    "overlapSphere", "overlapSphereAsync", "overlapCylinder", "overlapCylinderAsync", "overlapBox",
    "overlapBoxAsync", "overlapConvex", "overlapConvexAsync", "overlapConvexPolyhedron",
    "overlapConvexPolyhedronAsync", "simulateParticleSystems", "simulatePhysics", "extraUpdatePhysics",
    "simulatePhysicsTimeScale", "createCCT", "moveCCT", "setCCTHeight", "getCCTHeight", "removeCCT",
    "getCCTCollisionFlags", "setCCTPosition", "getCCTGroundObject", "getPhysicsDt", "getPhysicsDtUnclamped",
    "getPhysicsDtNonInterpolated", "getPhysicsUpdateIndex", "getIsPhysicsUpdateIndexSimulated",
    // 18
    "addReplacedCustomShader", "loadI3DFile", "setStreamI3DFileDelay", "streamI3DFile", "cancelStreamI3DFile",
    "getAllStreamI3DFileRequestIds", "getStreamI3DFileProgressInfo", "setStreamLowPriorityI3DFiles",
    "cancelAllStreamedI3DFiles", "traceStreamedI3DFiles", "setStreamSharedI3DFileDelay", "loadSharedI3DFile",
    "traceSharedI3DFiles", "streamSharedI3DFile", "pinSharedI3DFileInCache", "unpinSharedI3DFileInCache",
    "releaseSharedI3DFile", "getSharedI3DFileRefCount", "clearEntireSharedI3DFileCache", "getNumOfSharedI3DFiles",
    "getSharedI3DFilesData", "getAllSharedI3DFileRequestIds", "getSharedI3DFileProgressInfo",
    // 19
    "createXMLFile", "loadXMLFile", "loadXMLFileFromMemory",
    // 20
    "createSplineFromEditPoints", "getSplinePosition", "getSplineOrientation", "getSplineDirection",
    "getSplineCurvature", "getSplineLength", "getSplineNumOfCV", "getSplineCV", "setSplineCV", "getSplineEP",
    "setSplineEP", "getTimeAtSplineCV", "getIsSplineClosed", "getClosestSplinePosition",
    "getLocalClosestSplinePosition", "getSplinePositionWithDistance", "getSplinePointAtDistanceToWorldPoint",
    "addSplineAttribute", "removeSplineAttribute", "getNumSplineAttributes", "getSplineAttributeName",
    "getSplineAttributeIndex", "getSplineAttribute", "getSplineAttributeAtCV", "setSplineAttributeAtCV",
    // 21
    "setRootNode", "getRootNode", "project", "unProject", "setCamera", "getCamera", "setShadowFocusBox",
    // 22
    "addTrigger", "removeTrigger", "removeAllTriggers", "getHasTrigger", "setTriggerReportStatics",
    "getNumOfTriggers", "addWakeUpReport", "removeWakeUpReport", "getNumOfWakeUpReports", "addContactReport",
    "removeContactReport", "getNumOfContactReports", "addJointBreakReport", "removeJointBreakReport",
    // 23
    "removeJoint", "setJointRotationLimit", "setJointRotationLimitSpring", "setJointRotationLimitForceLimit",
    "setJointTranslationLimit", "setJointTranslationLimitSpring", "setJointTranslationLimitForceLimit",
    "setJointFrame", "setJointPosition", "setJointDrive", "setJointLinearDrive", "setJointAngularDrive",
    "setPairCollision", "setCCTPairCollision", "addPhysicsRope", "removePhysicsRope", "setPhysicsRopeMaxLength",
    "getPhysicsRopeLength", "setPhysicsRopeAnchor",
    // 24
    "createLowResCollisionHandler", "addLowResCollisionHandlerLOD", "setLowResCollisionHandlerHighPrioriyUpdateArea",
    "destroyLowResCollisionHandler", "setLowResCollisionHandlerTerrainRootNode",
    // 25
    "addTimer", "removeTimer", "setTimerTime", "isUsingHmd", "getHmdYaw",
    // 26
    "setSharedShaderParameter", "setDebugRenderingDepthScale", "setAudioCullingWorldProperties",
    "setLightCullingWorldProperties", "setShapeCullingWorldProperties", "setDecalCullingWorldProperties",
    // 27
    "getMD5", "getFileMD5", "getFiles", "isAbsolutePath", "buildRelativePath", "buildAbsolutePath",
    "getSystemLanguage", "getLanguage", "getLanguageName", "getLanguageNativeName", "getLanguageCode",
    "getNumOfLanguages", "getIsLanguageEnabled", "reloadResource", "cleanUpRenderingResources",
    "setIs3DGraphicsRenderingEnabled", "setIs3DAudioRenderingEnabled", "searchText", "filterText", "openWebFile",
    // 28
    "initAchievements", "hasNativeAchievementGUI", "setAchievementProgress", "getAchievement",
    "areAchievementsAvailable", "getHaveAchievementsChanged", "requestUserSignin", "userSignout",
    "getIsUserSignedIn", "showNetflixButton", "hideNetflixButton",
    // 29
    "notificationsLoaded", "getNumOfNotifications", "getNotification", "addNotificationFilter",
    // 30
    "modDownloadManagerLoaded", "modDownloadManagerUpdateSync", "getModDownloadPath", "getModInstallPath",
    "getGameBasePath", "getModFreeSpaceKb", "getModUsedSpaceKb", "initModDownloadManager",
    "setModDownloadManagerRecommenderParams", "uninstallMod", "installMod", "installModByHash", "setModInstalled",
    "getModCategoryName", "getModId", "getModIdByFilename", "getModNumDependencies", "getModDependency",
    "getModMetaAttributeBool", "getModMetaAttributeInt", "getModMetaAttributeString", "getNumModCategories",
    "getNumOfMods", "setEnableBetaMods", "updateMod", "startUpdatePendingMods", "isModUpdateRunning",
    "haveModsChanged", "setKitbayRating", "getKitbayRating",
    // 31
    "updateTerrainCollisionMap", "updatePlacementCollisionMap",
    // 32
    "setProfileUiResolutionScaling", "getProfileUiResolutionScaling", "setProfile3dResolutionScaling",
    "getProfile3dResolutionScaling", "setTextureResolution", "getTextureResolution", "getFilterTrilinear",
    "setFilterTrilinear", "getFilterAnisotropy", "setFilterAnisotropy", "getMSAA", "setMSAA", "setShadowQuality",
    "getShadowQuality", "setShadowFilterQuality", "getShadowFilterQuality", "setSpotShadowReducedConeAngleFactor",
    "getSpotShadowReducedConeAngleFactor", "setSpotShadowMinimumConeAnglePercentage",
    "getSpotShadowMinimumConeAnglePercentage", "setSpotShadowFullResolutionPercentage",
    "getSpotShadowFullResolutionPercentage", "setSpotShadowAtlasSlotFactor", "getSpotShadowAtlasSlotFactor",
    "setSpotShadowDistanceFrequencyFactor", "getSpotShadowDistanceFrequencyFactor", "setShadowDistanceQuality",
    "getShadowDistanceQuality", "setHasShadowFocusBox", "getHasShadowFocusBox", "setShadowMapFilterSize",
    "getShadowMapFilterSize", "setShadowMapSize", "getShadowMapSize", "setMaxNumShadowLights",
    "getMaxNumShadowLights", "setMaxNumSoftShadowSpotLights", "getMaxNumSoftShadowSpotLights", "setShaderQuality",
    "getShaderQuality", "setMaxNumOfReflectionPlanes", "setReflectionMapRatio", "getReflectionMapRatio",
    "setViewDistanceCoeff", "getViewDistanceCoeff", "setFoliageViewDistanceCoeff", "getFoliageViewDistanceCoeff",
    "setDisplacementViewDistanceCoeff", "getDisplacementViewDistanceCoeff", "setAllowFoliageShadows",
    "getAllowFoliageShadows", "setLODDistanceCoeff", "getLODDistanceCoeff", "setTerrainLODDistanceCoeff",
    "getTerrainLODDistanceCoeff", "setTerrainQuality", "getTerrainQuality", "setVolumeMeshTessellationCoeff",
    "getVolumeMeshTessellationCoeff", "setTyreTracksSegementsCoeff", "getTyreTracksSegmentsCoeff", "setSSAOQuality",
    "getSSAOQuality", "getDefaultSSAOQuality", "setBloomQuality", "getBloomQuality", "setUseDoF", "getUseDoF",
    "setAtmosphereQuality", "getAtmosphereQuality", "getSupportsAtmosphereQuality", "getAtmosphereQualityName",
    "setVolumetricFogQuality", "getVolumetricFogQuality", "setMaxNumLocalVolumetricLightSources",
    "getMaxNumLocalVolumetricLightSources", "getSupportsVolumetricFogQuality", "getVolumetricFogQualityName",
    "setShadingRateQuality", "getShadingRateQuality", "getPerformanceClass", "setPerformanceClass",
    "getAutoPerformanceClass", "saveHardwareScalability", "getNeoMode", "getHdrAvailable", "getHdrMaxNitsAvailable",
    "getHdrMaxNits", "get4kAvailable", "is4kVideoMode", "setDiscretePerformanceSetting",
    "getDiscretePerformanceSetting",
    // 33
    "table:PostProcessAntiAliasing",
    // 34
    "setPostProcessAntiAliasing", "getPostProcessAntiAliasing", "getPostProcessAntiAliasingName",
    "getSupportsPostProcessAntiAliasing",
    // 35
    "table:DLSSQuality",
    // 36
    "setDLSSQuality", "getDLSSQuality", "getSupportsDLSSQuality", "getDLSSQualityName",
    // 37
    "table:FidelityFxSRQuality",
    // 38
    "setFidelityFxSRQuality", "getFidelityFxSRQuality", "getSupportsFidelityFxSRQuality",
    "getFidelityFxSRQualityName",
    // 39
    "table:FidelityFxSR30Quality",
    // 40
    "setFidelityFxSR30Quality", "getFidelityFxSR30Quality", "getSupportsFidelityFxSR30Quality",
    "getSupportsFidelityFxFrameInterpolation", "getFidelityFxSR30QualityName", "setFidelityFxSR30FrameInterpolation",
    "getFidelityFxSR30FrameInterpolation",
    // 41
    "table:XeSSQuality",
    // 42
    "setXeSSQuality", "getXeSSQuality", "getSupportsXeSSQuality", "getXeSSQualityName",
    // 43
    "table:DRSQuality",
    // 44
    "table:AtmosphereQuality",
    // 45
    "table:VolumetricFogQuality",
    // 46
    "setDRSQuality", "getDRSQuality", "getIsDRSAvailable", "getDRSQualityName", "getSupportsDRSQuality",
    "getDRSTargetFPS", "setDRSTargetFPS",
    // 47
    "table:ValarQuality",
    // 48
    "table:ValarPowerMode",
    // 49
    "getSupportsValarQuality", "setValarQuality", "setValarPowerMode", "setValarParameters", "getValarQuality",
    "getValarQualityName",
    // 50
    "table:ScreenSpaceReflectionsQuality",
    // 51
    "getSupportsScreenSpaceReflectionsQuality", "setScreenSpaceReflectionsQuality",
    "getScreenSpaceReflectionsQuality", "getScreenSpaceReflectionsQualityName", "setSharpness", "getSharpness",
    // 52
    "table:LensFlareQuality",
    // 53
    "getSupportsLensFlareQuality", "setLensFlareQuality", "getLensFlareQuality", "getLensFlareQualityName",
    // 54
    "setEnablePostFx", "setBloomMagnitude", "getBloomMagnitude", "setBloomMaskThreshold", "getBloomMaskThreshold",
    "setLensFlareThreshold", "getLensFlareThreshold", "setLensFlareSize", "getLensFlareSize",
    "setLensFlareIntensitySaturation", "getLensFlareIntensitySaturation", "setLensFlareRotationSpeed",
    "getLensFlareRotationSpeed", "setLensFlarePositionJitterAndCheckerboard",
    "getLensFlarePositionJitterAndCheckerboard", "setLensFlareHorizontalModifiers",
    "getLensFlareHorizontalModifiers", "setEyeAdaptionSpeed", "getEyeAdaptionSpeed", "setExposureRange",
    "getExposureRange", "resetAutoExposure", "setFixedLuminanceForExposure", "setColorGradingSettings",
    "getSunBrightnessScale", "setSunBrightnessScale", "getSunSizeScale", "setSunSizeScale",
    "setToneMappingCurveSlope", "getToneMappingCurveSlope", "setToneMappingCurveToe", "getToneMappingCurveToe",
    "setToneMappingCurveShoulder", "getToneMappingCurveShoulder", "setToneMappingCurveBlackClip",
    "getToneMappingCurveBlackClip", "setToneMappingCurveWhiteClip", "getToneMappingCurveWhiteClip",
    "setAllowNearDofForMarketingCamera", "setDoFparams", "getDoFparams", "setDoFblendWeights", "getDoFblendWeights",
    "setDoFBlurArea", "getDoFBlurArea", "setSSAOIntensity", "getSSAOIntensity", "setAtmosphereMieScale",
    "getAtmosphereMieScale", "setHeightFogGroundLevelDensity", "getHeightFogGroundLevelDensity",
    "setHeightFogMaxHeight", "getHeightFogHeight", "setGroundFogTerrainEntityId", "getGroundFogTerrainEntityId",
    "setGroundFogWind", "getGroundFogWind", "setGroundFogHeight", "getGroundFogHeight",
    "setGroundFogGroundLevelDensity", "getGroundFogGroundLevelDensity", "setGroundFogVolumeNoiseWind",
    "getGroundFogVolumeNoiseWind", "setGroundFogMinimumValleyDepth", "getGroundFogMinimumValleyDepth",
    "setGroundFogGlobalCoverage", "getGroundFogGlobalCoverage", "setAtmosphereCornetteShankAsymmetryFactor",
    "getAtmosphereCornetteShankAsymmetryFactor", "setAtmosphereSecondaryLightSource", "setMoonSizeScale",
    "getMoonSizeScale", "setSunIsPrimary", "setGlobalCloudCoverage", "setLocalCloudCoverage",
    "setCirrusCloudCoverage", "setCloudPrecipitation", "setCloudDensityScaling", "getCloudDensityScaling",
    "setCloudDistanceToCenter", "setCloudType", "setCloudWind", "setCloudGroundAlbedo",
    "setCloudCurlNoiseProperties",
    // 55
    "table:MultiplayerAvailability",
    // 56
    "netGetTime", "netStartup", "netSetMaximumIncomingConnections", "netSetIncomingPassword", "netConnect",
    "netCloseConnection", "netShutdown", "netSendStream", "netGetDefaultLocalIp", "netGetHostByAddr",
    "netGetConnectionStats", "netGetAndResetConnectionSendStats", "netSetIsEventProcessingEnabled",
    "netGetBandwidthEstimate",
    // 57
    "table:Network",
    // 58
    "table:VoiceChatRecordingMode",
    // 59
    "table:VoiceChatConnectionStatus",
    // 60
    "voiceChatAddLocalUser", "voiceChatAddConnection", "voiceChatRemoveConnection", "voiceChatCleanup",
    "voiceChatSetRecordingMode", "voiceChatGetRecordingMode", "voiceChatSetRecordingVolume",
    "voiceChatGetRecordingVolume", "voiceChatSetMasterVolume", "voiceChatGetMasterVolume", "voiceChatSetUserVolume",
    "voiceChatGetUserVolume", "voiceChatGetConnectionStatus", "voiceChatNotifyPacketLost",
    "voiceChatNotifyPacketSent", "voiceChatReadServerUpdateFromStream", "voiceChatWriteServerUpdateToStream",
    "voiceChatReadClientUpdateFromStream", "voiceChatWriteClientUpdateToStream",
    "voiceChatSetAutoActivationSensitivity", "voiceChatGetAutoActivationSensitivity", "voiceChatSetIsRecordingMuted",
    "voiceChatGetIsRecordingMuted", "voiceChatGetHasRecordingDevice", "voiceChatSetUserPairBlocked",
    // 61
    "makeSplittable", "getNumOfSplitShapes", "resetSplitShapes", "saveSplitShapesToFile",
    "prepareSaveSplitShapesToFile", "savePreparedSplitShapesToFile", "loadSplitShapesFromFile",
    "setSplitShapesLoadingFileId", "setSplitShapesNextFileId", "getFileIdHasSplitShapes", "findSplitShape",
    "testSplitShape", "splitShape", "removeSplitShapeAttachments", "findAndRemoveSplitShapeAttachments",
    "getSplitShapePlaneExtents", "getSplitShapeStats", "getSplitShapeOrientedBoundingBox", "getIsSplitShapeSplit",
    "setUseKinematicSplitShapes", "getSaveableSplitShapeId", "getShapeFromSaveableSplitShapeId",
    "writeSplitShapesToStream", "readSplitShapesFromStream", "setSplitShapesFileIdMapping",
    "addSplitShapeConnection", "removeSplitShapeConnection", "getIsSplitShapeConnectionWithinLimits",
    "readSplitShapesServerUpdateFromStream", "writeSplitShapesServerUpdateToStream",
    "readSplitShapesClientUpdateFromStream", "writeSplitShapesClientUpdateToStream",
    "prepareSplitShapesServerWriteUpdateStream", "writeSplitShapeIdToStream", "readSplitShapeIdFromStream",
    "resolveStreamSplitShapeId", "startWriteSplitShapesServerEvents", "finishWriteSplitShapesServerEvents",
    "readSplitShapesServerEventFromStream", "writeSplitShapesServerEventToStream",
    "setSplitShapesWorldCompressionParams", "addSplitShapesShaderParameterOverwrite",
    "removeSplitShapesShaderParameterOverwrite",
    // 62
    "createFolder", "copyFile", "deleteFile", "fileExists", "folderExists", "audioFileExists", "textureFileExists",
    // 63
    "saveUploadSavegameDebugInfo", "saveUpdateList", "saveCancelUpdateList", "saveSetFixedSavegame",
    "saveGetNumOfSaveGames", "saveGetInfo", "saveGetInfoById", "saveGetHasSpaceForSaveGame",
    "saveWriteSavegameStart", "saveWriteSavegameFinish", "saveReadSavegameStart", "saveReadSavegameCancel",
    "saveReadSavegameHasProgress", "saveReadSavegameGetProgress", "saveReadSavegameFinish", "saveDeleteSavegame",
    "saveResetStorageDeviceSelection", "saveResolveConflict", "saveSetCloudErrorCallback", "saveGetUploadState",
    // 64
    "table:Savegame",
    // 65
    "table:ClassIds",
    // 66
    "delete", "getHasClassId", "getName", "setName", "getXMLInt", "getXMLUInt", "getXMLFloat", "getXMLBool",
    "getXMLString", "setXMLInt", "setXMLUInt", "setXMLFloat", "setXMLBool", "setXMLString", "hasXMLProperty",
    "getXMLNumOfChildren", "getXMLNumOfElements", "getXMLNumOfAttributes", "getXMLElementName",
    "getXMLAttributeName", "removeXMLProperty", "addXMLComment", "getXMLRootName", "getXMLFilename", "saveXMLFile",
    "saveXMLFileTo", "saveXMLFileToMemory", "createFile", "fileWrite",
    // 67
    "table:FileAccess",
    // 68
    "table:RigidBodyType",
    // 69
    "table:UserAttributeType",
    // 70
    "getParent", "link", "unlink", "getNumOfChildren", "getChildAt", "getChild", "getChildIndex", "setCullOverride",
    "getCullOverride", "createTransformGroup", "setTranslation", "getTranslation", "setWorldTranslation",
    "getWorldTranslation", "localToWorld", "localDirectionToWorld", "localRotationToWorld", "worldToLocal",
    "worldDirectionToLocal", "worldRotationToLocal", "localToLocal", "localDirectionToLocal", "localRotationToLocal",
    "rotateAboutLocalAxis", "calcDistanceFrom", "calcDistanceSquaredFrom", "setRotation", "getRotation",
    "setWorldRotation", "getWorldRotation", "setQuaternion", "getQuaternion", "setWorldQuaternion",
    "getWorldQuaternion", "setDirection", "setWorldDirection", "setScale", "getScale", "setVisibility",
    "getVisibility", "getEffectiveVisibility", "clone",
    // 71
    "getUserAttribute", "getUserAttributeValueAndType", "getNumOfUserAttributes", "getUserAttributeByIndex",
    "setUserAttribute", "removeUserAttribute",
    // 72
    "addForce", "addImpulse", "addTorque", "addTorqueImpulse", "getLinearVelocity", "getLocalLinearVelocity",
    "setLinearVelocity", "getAngularVelocity", "setAngularVelocity", "getVelocityAtWorldPos",
    "getVelocityAtLocalPos", "getIsSleeping", "addVehicleLink", "createWheelShape", "setWheelShapeProps",
    "setWheelShapeTireFriction", "setWheelShapeForcePoint", "setWheelShapeDirection", "setWheelShapeWidth",
    "setWheelShapeAutoHoldBrakeForce", "setWheelShapeTerrainDisplacement", "setWheelShapeSteeringCenter",
    "computeWheelShapeTireForces", "getWheelShapeAxleSpeed", "getWheelShapeContactObject",
    "getWheelShapeContactPoint", "getWheelShapeContactNormal", "getWheelShapeContactForce", "getWheelShapePosition",
    "getWheelShapeSlip", "addDifferential", "updateDifferential", "removeAllDifferentials", "controlVehicle",
    "setMotorProperties", "getMotorRotationSpeed", "getMotorTorque", "setRigidBodyType", "getRigidBodyType",
    "getRigidBodyAABB", "setIsCompound", "getIsCompound", "setIsCompoundChild", "getIsCompoundChild", "addToPhysics",
    "removeFromPhysics", "getIsAddedToPhysics", "setHasCollision", "getHasCollision", "setCollisionFilter",
    "setCollisionFilterGroup", "setCollisionFilterMask", "getCollisionFilter", "getCollisionFilterGroup",
    "getCollisionFilterMask", "getCenterOfMass", "setCenterOfMass", "setInertiaScale", "setSolverIterationCount",
    "setMass", "getMass", "getDensity", "getVolume", "getLinearDamping", "setLinearDamping", "getAngularDamping",
    "setAngularDamping", "setFrictionVelocity",
    // 73
    "getAnimCharacterSet", "cloneAnimCharacterSet", "setObjectMask", "getObjectMask", "setClipDistance",
    "getClipDistance", "setMinClipDistance", "getMinClipDistance", "getClipDistancesWithLOD",
    "getEffectiveClipDistancesWithLOD", "getIsInCameraFrustum", "setVisibilityConditionMinuteOfDay",
    "setVisibilityConditionDayOfYear", "setVisibilityConditionWeatherMask",
    "setVisibilityConditionViewerSpacialityMask", "setVisibilityConditionRenderInvisible",
    "setVisibilityConditionVisibleShaderParameter", "getVisibilityConditionMinuteOfDay",
    "getVisibilityConditionDayOfYear", "getVisibilityConditionWeatherMask",
    "getVisibilityConditionViewerSpacialityMask", "getVisibilityConditionRenderInvisible",
    "getVisibilityConditionVisibleShaderParameter", "getVisibilityConditionEntityState", "getIsLockedGroup",
    "setLockedGroup", "getLODTransformGroup", "getIsLODTransformGroup", "getReferenceInfo",
    // 74
    "table:LightType",
    // 75
    "createLightSource", "getLightType", "setLightColor", "getLightColor", "setLightRange", "getLightRange",
    "setLightShadowMap", "getLightCastingShadowMap", "setLightUseLightScattering", "getLightUseLightScattering",
    "setLightScatteringIntensity", "getLightScatteringIntensity", "setLightScatteringConeAngle",
    "getLightScatteringConeAngle", "setLightScatteringDirection", "getLightScatteringDirection",
    "setLightScatteringColor", "setLightIESProfile", "getLightIESProfile", "setLightConeAngle", "getLightConeAngle",
    "getLightConeAngleFromIESProfile", "setLightDropOff", "getLightDropOff", "setLightShadowPriority",
    "getLightShadowPriority", "setLightSoftShadowSize", "getLightSoftShadowSize", "setLightSoftShadowDistance",
    "getLightSoftShadowDistance", "setLightSoftShadowDepthBiasFactor", "getLightSoftShadowDepthBiasFactor",
    "mergeLightShadows", "splitLightShadow", "setMergedShadowActive", "isMergedShadowActive", "hasMergedShadow",
    "setMergedShadowSettings", "setMergedShadowLightSize", "setMergedShadowNearPlaneOffset",
    "setMergedShadowSettingsLight", "getMergedShadowSettingsLight", "addMergedShadowIgnoreShapes",
    "removeMergedShadowIgnoreShapes", "clearMergedShadowIgnoreShapes",
    // 76
    "createCamera", "setFovY", "getFovY", "setNearClip", "getNearClip", "setFarClip", "getFarClip",
    "setProjectionOffset", "getProjectionOffset", "aimCamera", "getIsOrthographic", "setIsOrthographic",
    "getOrthographicHeight", "setOrthographicHeight", "projectToCamera", "transformToViewSpace",
    "setFastShadowUpdate",
    // 77
    "getGeometry", "setShaderParameter", "getShaderParameter", "getHasShaderParameter",
    "setReflectionMapObjectMasks", "setReflectionMapScaling", "setReflectionMapCustomCamera", "getNumOfMaterials",
    "getMaterial", "setMaterial", "getMaterialSlotName", "setMaterialSlotName", "getSplitType", "getShapeIsSkinned",
    "setIsNonRenderable", "getIsNonRenderable", "getShapeIsCPUMesh", "getShapeWorldBoundingSphere",
    "getShapeBoundingSphere", "setShapeBoundingSphere", "getShapeGeometryBoundingSphere",
    "setShapeGeometryBoundingSphere", "invalidateShapeBoundingVolume", "setShapeBones", "setShapeBonesFromShape",
    "getNumOfShapeBones", "getShapeBone", "getIsOccluderMesh", "getIsTerrainDecal", "setIsTerrainDecal",
    "getIsRenderedInViewports", "setIsRenderedInViewports", "getShapeCastShadowmap", "setShapeCastShadowmap",
    "getShapeReceiveShadowmap", "setShapeReceiveShadowmap", "getShapeDecalLayer", "setShapeDecalLayer",
    "getShapeBuildNavMeshMask", "setShapeBuildNavMeshMask",
    // 78
    "createPlaneShapeFrom2DContour", "createFillPlaneShape", "fillPlaneAdd", "findPolyline",
    "setPolylineTranslation", "getFillPlaneHeightAtLocalPos", "setFillPlaneMaxPhysicalSurfaceAngle",
    "writeFillPlaneToStream", "readFillPlaneFromStream",
    // 79
    "setMaterialAlbedoColor", "setMaterialSmoothness", "setMaterialMetalness", "setMaterialDiffuseMap",
    "setMaterialDiffuseMapFromFile", "setMaterialNormalMap", "setMaterialNormalMapFromFile", "setMaterialGlossMap",
    "setMaterialGlossMapFromFile", "setMaterialCustomMap", "setMaterialCustomMapFromFile",
    "setMaterialDynamicArrayOfTextureSize", "setMaterialCustomParameter", "setMaterialCustomShaderVariation",
    "getMaterialAlbedoColor", "getMaterialSmoothness", "getMaterialMetalness", "getMaterialDiffuseMapFilename",
    "getMaterialDiffuseMapHasAlpha", "getMaterialNormalMapFilename", "getMaterialNormalMapFormat",
    "getMaterialGlossMapFilename", "getMaterialEmissiveMapFilename", "getMaterialEmissiveMapHasAlpha",
    "getMaterialCustomMapFilename", "getMaterialCustomMapIsSRGB", "getMaterialCustomParameter",
    "getMaterialIsAlphaTested", "getMaterialIsAlphaBlended", "getMaterialReflectionMapScaling",
    "getMaterialHasRefractionMap", "getMaterialCustomShaderFilename", "getMaterialCustomShaderVariation",
    // 80
    "table:NormalMapFormat",
    // 81
    "createNoteNode", "getNoteNodeText", "setNoteNodeText", "setNoteNodeColor", "setNoteNodeFixedSize",
    "exportNoteNodes",
    // 82
    "createShallowWaterSimulation", "getShallowWaterSimulationOutputTexture",
    "getShallowWaterSimulationOutputVelocityUTexture", "getShallowWaterSimulationOutputVelocityVTexture",
    "setShallowWaterSimulationGroundHeightTexture", "setShallowWaterSimulationGroundHeightTextureFromTerrain",
    "setShallowWaterSimulationWorldPosition", "shallowWaterSimulationResetSimulation",
    "setShallowWaterSimulationPhysicalGridSize", "setShallowWaterSimulationParameters",
    "setShallowWaterSimulationPerfectlyMatchedLayerParameters", "shallowWaterSimulationPaintDepthCircle",
    "shallowWaterSimulationPaintDepthRect", "shallowWaterSimulationPaintVelocityCircle",
    "shallowWaterSimulationPaintVelocityRect", "shallowWaterSimulationPaintCustomObstacle",
    "shallowWaterSimulationPaintDepthSource", "shallowWaterSimulationSetNumDepthSources",
    "shallowWaterSimulationTranslateSimulation", "shallowWaterSimulationAddWaterPlaneGeometry",
    "shallowWaterSimulationRemoveWaterPlaneGeometry", "updateShallowWaterSimulation",
    "setShallowWaterSimulationFakeExtraDepth", "getShallowWaterSimulationFakeExtraDepth",
    "setShallowWaterSimulationFoamAccumulationRate", "getShallowWaterSimulationFoamAccumulationRate",
    "setShallowWaterSimulationFoamDecayRate", "getShallowWaterSimulationFoamDecayRate",
    // 83
    "class:TensionBeltGeometryConstructor",
    // 84
    "createOverlayTextureFromFile", "createMaterialTextureFromFile", "createTextureBuffer",
    // 85
    "table:TextureFormat",
    // 86
    "class:TextureArrayConstructor",
    // 87
    "class:MaterialCalibrationSolver",
    // 88
    "createAudioSource", "getAudioSourceSample", "getAudioSourceRange", "setAudioSourceRange",
    "getAudioSourceInnerRange", "setAudioSourceInnerRange", "getAudioSourceAutoPlay", "setAudioSourceAutoPlay",
    "getAudioSourceTickInaudible", "setAudioSourceTickInaudible", "getAudioSourcePriority", "setAudioSourcePriority",
    "addAudioSourceSampleElement", "getNumOfAudioSourceSampleElements", "removeAudioSourceSampleElement",
    "getAudioSourceMinRetriggerDelay", "setAudioSourceMinRetriggerDelay", "getAudioSourceMaxRetriggerDelay",
    "setAudioSourceMaxRetriggerDelay", "getAudioSourceRandomPlayback", "setAudioSourceRandomPlayback",
    "getAudioSourceSampleElementProbability", "setAudioSourceSampleElementProbability",
    // 89
    "table:AudioSourcePriority",
    // 90
    "getDensityAtWorldPos", "getDensityTypeIndexAtWorldPos", "getDensityStatesAtWorldPos",
    "getDensityHeightAtWorldPos", "getDensityNormalAtWorldPos", "setTerrainFillVisualHeight", "saveDensityMapToFile",
    "prepareSaveDensityMapToFile", "savePreparedDensityMapToFile", "getDensityMapFilename",
    "getDataPlaneAssociatedTransformGroup", "getDensityMapSize", "getDensityMapHeightFirstChannel",
    "getDensityMapHeightNumChannels", "getDensityMapMaxHeight", "getTerrainDetailNumChannels",
    "getTerrainDetailTypeIndex", "getTerrainDetailName", "writeDensityDataToStream", "readDensityDataFromStream",
    "getTerrainDataPlaneViewDistance", "setFoliageShaderParameter", "getFoliageGraphicsCellSize",
    // 91
    "class:FoliageTransformGroupConstructor",
    // 92
    "getInfoLayerFromTerrain", "getTerrainNumOfLayers", "getTerrainLayerName", "getTerrainLayerXmlAttribute",
    "setTerrainLayerXmlAttribute", "getTerrainLayerNumOfSubLayers", "getTerrainLayerSubLayer",
    "createTerrainLayerTexture", "getTerrainLayerAtWorldPos", "setTerrainLayerAtWorldPos",
    "getTerrainNumOfOverlayLayers", "getTerrainOverlayLayerName", "getTerrainOverlayLayerXmlAttribute",
    "setTerrainOverlayLayerXmlAttribute", "getTerrainHeightAtWorldPos", "setTerrainHeightAtWorldPos",
    "getTerrainNormalAtWorldPos", "getTerrainHeightmapUnitSize", "getTerrainAttributesAtWorldPos",
    "getTerrainLodBlendDistances", "getTerrainLodBlendDynamicDistances", "setTerrainLodBlendDistances",
    "setTerrainLodBlendDynamicDistances", "getTerrainLodTypeMapFilename", "saveTerrainLodTypeMap",
    "prepareSaveTerrainLodTypeMap", "savePreparedTerrainLodTypeMap", "getTerrainLodNormalMapFilename",
    "saveTerrainLodNormalMap", "getTerrainHeightMapFilename", "saveTerrainHeightMap", "prepareSaveTerrainHeightMap",
    "savePreparedTerrainHeightMap", "getTerrainDetailByName", "getTerrainDataPlaneByName",
    "getFoliageTransformGroupIdByFoliageName", "clearTerrainFillLayers", "addTerrainFillLayer",
    "finalizeTerrainFillLayers", "setTerrainFillPlanesToMaterial", "setTerrainFillPlanesToMaterialCustom",
    "setTerrainDisplacementWetness", "getTerrainOccludersCacheFilename", "saveTerrainOccludersCache",
    "addFoliageTypeFromXML", "setFoliageBendingSystem", "getTerrainSize", "addTerrainUpdateConnection",
    "removeTerrainUpdateConnection", "writeTerrainUpdateStream", "readTerrainUpdateStream",
    // 93
    "enableAnimTrack", "disableAnimTrack", "isAnimTrackEnabled", "setAnimTrackSpeedScale", "setAnimTrackLoopState",
    "setAnimTrackTime", "getAnimTrackTime", "getAnimClipDuration", "getAnimClipName", "setAnimTrackBlendWeight",
    "getAnimTrackBlendWeight", "getAnimClipIndex", "assignAnimTrackClip", "isAnimTrackClipAssigned",
    "getAnimTrackAssignedClip", "clearAnimTrackClip", "getAnimNumOfClips",
    // 94
    "createConditionalAnimation", "initConditionalAnimation", "setConditionalAnimationBoolValue",
    "setConditionalAnimationFloatValue", "getConditionalAnimationBoolValue", "getConditionalAnimationFloatValue",
    "getConditionalAnimationTime", "setConditionalAnimationTime", "updateConditionalAnimation",
    "conditionalAnimationRegisterParameter", "conditionalAnimationZeroiseTrackTimes",
    "setConditionalAnimationSpecificParameterIds", "conditionalAnimationDebugDraw",
    // 95
    "setOverlayColor", "setOverlayCornerColor", "setOverlayUVs", "setOverlayLayer", "setOverlayRotation",
    "setOverlaySignedDistanceFieldWidth", "renderOverlay", "createImageOverlay", "createImageOverlayWithTexture",
    "clearOverlayArea", "createWebImageOverlay", "flushWebCache", "createVideoOverlay", "playVideoOverlay",
    "stopVideoOverlay", "updateVideoOverlay", "getVideoOverlayCurrentTime", "setVideoOverlayPosition",
    "isVideoOverlayPlaying", "isVideoOverlayReadyToPlay", "setVideoOverlayVolume", "createRenderOverlay",
    "updateRenderOverlay", "setRenderOverlayCamera", "setRenderOverlayAspectRatio",
    // 96
    "loadCollisionEffectConfig", "setCollisionEffectEnabled",
    // 97
    "createStreamedSample", "loadStreamedSample", "playStreamedSample", "pauseStreamedSample",
    "resumeStreamedSample", "stopStreamedSample", "setStreamedSampleVolume", "getStreamedSampleVolume",
    "setStreamedSampleGroup", "createSample", "loadSample", "playSample", "stopSample", "setSamplePitch",
    "getSamplePitch", "setSampleVolume", "getSampleVolume", "getSampleDuration", "setSampleVelocity",
    "getSampleVelocity", "getSamplePlayOffset", "getSamplePlayTimeLeft", "isSamplePlaying",
    "setSampleFrequencyFilter", "setSampleGroup", "addSampleEffect", "removeSampleEffect",
    "createLoopSynthesisSample", "setSampleLoopSynthesisRPM", "getSampleLoopSynthesisTargetRPM",
    "getSampleLoopSynthesisRPM", "setSampleLoopSynthesisLoadFactor", "getSampleLoopSynthesisTargetLoadFactor",
    "getSampleLoopSynthesisLoadFactor", "getSampleLoopSynthesisStartDuration", "getSampleLoopSynthesisStopDuration",
    "getSampleLoopSynthesisMinRPM", "getSampleLoopSynthesisMaxRPM", "setSampleLoopSynthesisUseStartAlternative",
    // 98
    "createSoundPlayer", "isSoundPlayerLoaded", "showSoundPlayerContentRatingWarning", "playSoundPlayer",
    "isSoundPlayerPlaying", "pauseSoundPlayer", "getNumSoundPlayerChannels", "setSoundPlayerChannel",
    "getSoundPlayerChannelName", "getIsSoundPlayerChannelStreamed", "getNumSoundPlayerItems", "setSoundPlayerItem",
    "getSoundPlayerItemName", "ambientSoundsAddSample", "ambientSoundsAddSampleVariation",
    "ambientSoundsSampleSetIndoorVolumeFactor", "ambientSoundsSampleSetFadeInOutTime",
    "ambientSoundsSampleSetMinMaxVolume", "ambientSoundsSampleSetMinMaxLoops", "ambientSoundsSampleSetMinMaxPitch",
    "ambientSoundsSampleSetMinMaxDelay", "ambientSoundsSampleSetMinMaxOffset", "ambientSoundsSampleSetMinMaxLength",
    "ambientSoundsRemoveAllSamples", "ambientSoundsSetEnabled", "ambientSoundsUpdate", "ambientSoundsSetIsIndoor",
    "ambientSoundsSetTimeAndDay", "ambientSoundsSetPositionTag", "ambientSoundsGetIsPositionTagPlaying",
    // 99
    "setEmittingState", "getMaxNumOfParticles", "setMaxNumOfParticles", "getNumOfParticlesToEmitPerMs",
    "setNumOfParticlesToEmitPerMs", "getEmitCountScale", "setEmitCountScale", "resetNumOfEmittedParticles",
    "resetEmitStartTimer", "resetEmitStopTimer", "getEmitStartTime", "setEmitStartTime", "getEmitStopTime",
    "setEmitStopTime", "setParticleSystemTimeScale", "getParticleSystemLifespan", "setParticleSystemLifespan",
    "getParticleSystemAverageSpeed", "getEmitterShape", "setEmitterShape", "setParticleShape",
    "getEmitterSurfaceSize", "addParticleSystemSimulationTime", "getEmitterShapeVelocityScale",
    "setEmitterShapeVelocityScale", "getParticleSystemSpeed", "setParticleSystemSpeed",
    "getParticleSystemSpeedRandom", "setParticleSystemSpeedRandom", "getParticleSystemNormalSpeed",
    "setParticleSystemNormalSpeed", "getParticleSystemTangentSpeed", "setParticleSystemTangentSpeed",
    "getParticleSystemSpriteScaleX", "setParticleSystemSpriteScaleX", "getParticleSystemSpriteScaleY",
    "setParticleSystemSpriteScaleY", "getParticleSystemSpriteScaleXGain", "setParticleSystemSpriteScaleXGain",
    "getParticleSystemSpriteScaleYGain", "setParticleSystemSpriteScaleYGain",
    // 100
    "setRainCameraVelocityMultiplier", "setRainWindForce", "setRainSpawnVelocity", "setRainTurbulenceParameters",
    "setRainSpawnBoxParameters", "setRainBehindCameraBufferForMirrors", "setRainMostConcentratedDistance",
    "setRainDistributionPower", "setRainMaxDropsMultiplier", "setRainActiveDropsMultiplier", "setRainRandomOffset",
    "setRainMaxBounces", "setRainBounceRandomFactor", "setRainBounceRestitution", "setRainForwardDirection",
    "setRainHeightmapCollisionThreshold", "setRainAmountMultiplier", "getRainAmountMultiplier", "setWetness",
    "getWetness",
    // 101
    "createStream", "streamWriteTimestamp", "streamWriteManualTimestamp", "streamReadManualTimestamp",
    "streamWriteBool", "streamWriteInt8", "streamWriteUInt8", "streamWriteInt16", "streamWriteUInt16",
    "streamWriteInt32", "streamWriteUInt32", "streamWriteIntN", "streamWriteUIntN", "streamWriteFloat32",
    "streamWriteString", "streamWriteStream", "streamReadBool", "streamReadInt8", "streamReadUInt8",
    "streamReadInt16", "streamReadUInt16", "streamReadInt32", "streamReadUInt32", "streamReadIntN",
    "streamReadUIntN", "streamReadFloat32", "streamReadString", "streamGetNumOfUnreadBits", "streamGetReadOffset",
    "streamSetReadOffset", "streamGetWriteOffset", "streamSetWriteOffset", "streamAlignWriteToByteBoundary",
    "streamAlignReadToByteBoundary",
    // 102
    "class:IKChain",
    // 103
    "class:JointConstructor",
    // 104
    "createNavPath", "buildNavPath", "getNavPathLength", "getNavPathPosition", "getNavPathOrientation",
    "getNavPathDirection", "getNavPathNumOfWaypoints", "getNavPathWaypoint", "getNavPathIsValid",
    "getNavPathHasValidSlope", "navMeshMerge", "createNavMesh", "buildNavMesh", "buildNavMeshFromShapesAndContour",
    "buildNavMeshFromContour", "getNavMeshDistanceToWall", "getNavMeshSurfaceArea", "navMeshRaycast",
    // 105
    "createVehicleNavigationMap", "updateVehicleNavigationMap", "addRoadsToVehicleNavigationMap",
    "removeRoadsFromVehicleNavigationMap", "getVehicleNavigationMapCostAtWorldPos",
    "loadVehicleNavigationCostMapFromFile", "saveVehicleNavigationCostMapToFileBlocking",
    "saveVehicleNavigationCostMapToFile", "prepareSaveVehicleNavigationCostMapToFile",
    "savePreparedVehicleNavigationCostMapToFile", "addVehicleNavigationPhysicsObstacle",
    "removeVehicleNavigationPhysicsObstacle", "setVehicleNavigationPhysicsObstacleCollisionBox",
    "setVehicleNavigationPhysicsObstacleIsPassable", "enableVehicleNavigationMapDebugRendering",
    "setVehicleNavigationMapTrafficSystem", "findVehicleNavigationMapBlockingPositionInformation",
    "setVehicleNavigationMapBlockingPositionState", "snapVehicleNavigationAgentPositionAndDirection",
    // 106
    "table:AgentState",
    // 107
    "createVehicleNavigationAgent", "setVehicleNavigationAgentTarget", "getVehicleNavigationAgentNextCurvature",
    "enableVehicleNavigationAgentDebugRendering", "dumpVehicleNavigationAgent", "beginVehicleNavigationDebugLogging",
    "endVehicleNavigationDebugLogging", "beginVehicleNavigationPlannerRecording",
    "endVehicleNavigationPlannerRecording",
    // 108
    "table:AnimalHusbandryFeedingType",
    // 109
    "table:HusbandryAreaType",
    // 110
    "createAnimalHusbandry", "addHusbandryAnimal", "removeHusbandryAnimal", "addFeedingPlace", "updateFeedingPlace",
    "addMilkingPlace", "setMilkingPlaceDoors", "reportAnimalThreat", "setAnimalDaytime", "isAnimalVisible",
    "hideAnimal", "showAnimal", "getAnimalPosition", "getAnimalRotation", "getAnimalShaderParameter",
    "setAnimalShaderParameter", "setAnimalInteressNode", "setAnimalTextureTile", "setAnimalSubType",
    "isHusbandryReady", "getAnimalRootNode", "addAnimalArea", "removeAnimalArea", "setAnimalUseOutdoorAudioSetup",
    "getAnimalFromCollisionNode",
    // 111
    "createAnimalCompanionManager", "setCompanionDaytime", "setCompanionUseOutdoorAudioSetup",
    "setCompanionBehaviorPet", "setCompanionBehaviorFetch", "setCompanionBehaviorFeed",
    "setCompanionBehaviorFollowEntity", "setCompanionBehaviorGotoEntity", "setCompanionBehaviorDefault",
    "setCompanionBehaviorRideVehicle", "setCompanionBehaviorMoveTo", "setCompanionBehaviorMoveAllTo",
    "setCompanionAvoidPlayer", "setCompanionPosition", "companionDebugDraw", "setCompanionTrigger",
    "setCompanionCollisionMask", "setCompanionsVisibility", "setCompanionsPhysicsUpdate",
    "getCompanionClosestDistance", "getCompanionNodes", "getAnimalCompanionNeedNetworkUpdate",
    "writeAnimalCompanionManagerToStream", "readAnimalCompanionManagerFromStream",
    // 112
    "createFacialAnimPlayer", "setFacialAnimTime", "setFacialAnimSchedule", "setFacialAnimLookAt", "resetFacialAnim",
    "resetFacialAnimToBindPose", "setFacialAnimMinDurationFullVisemeMs", "setFacialAnimMaxBlendDurationMs",
    "setFacialAnimBlendVisemeDurationRatio", "isFacialAnimSilent", "isFacialAnimIdle",
    "getFacialAnimCurrentEmotions", "setFacialAnimLookAtWeight", "getFacialAnimEmotionName",
    "checkFacialAnimAudioFile", "checkFacialAnimScript", "getFacialAnimScript",
    // 113
    "createTyreTrackSystem", "createTrack", "destroyTrack", "addTrackPoint", "cutTrack", "eraseParallelogram",
    "erasePolygon",
    // 114
    "createFoliageBendingSystem", "createFoliageBendingRectangle", "getFoliageBendingRectangleAttributes",
    "setFoliageBendingRectangleAttributes", "destroyFoliageBendingObject",
    // 115
    "createTrafficSystem", "setTrafficSystemUseOutdoorAudioSetup", "setTrafficSystemRenderCollisionGeometry",
    "setTrafficSystemDaytime", "setTrafficSystemNightTimeRange", "getTrafficSystemNightTimeRange",
    "addTrafficSystemPlayer", "removeTrafficSystemPlayer", "setTrafficSystemEnabled", "resetTrafficSystem",
    "setTrafficSystemCollisionMasks", "findTrafficSystemBlockingPositionInformation",
    "setTrafficSystemBlockingPositionState", "setTrafficSystemVehicleNavigationMap", "writeTrafficSystemToStream",
    "readTrafficSystemFromStream",
    // 116
    "createPedestrianSystem", "addPedestrian", "removePedestrian", "addPedestrianIdleAnimation",
    "addPedestrianWalkAnimation", "addPedestrianSound", "addPedestrianGroup", "assignPedestrianToPedestrianGroup",
    "assignSoundToPedestrianGroup", "assignIdleAnimationToPedestrian", "assignWalkAnimationToPedestrian",
    "setPedestrianSystemUseOutdoorAudioSetup", "setPedestrianSystemDaytime", "setPedestrianSystemEnabled",
    "setPedestrianSystemAimTarget", "findPedestrianSystemBlockingPositionInformation",
    "setPedestrianSystemBlockingPositionState", "setPedestrianSystemTimeScale", "setPedestrianSystemMask",
    "setPedestrianSystemTrafficSystem",
    // 117
    "table:BrushType",
    // 118
    "createTerrainDeformation", "enableTerrainDeformationMode", "enableAreaBasedTerrainDeformationMode",
    "enableTerrainDeformationHeightAdditiveMode", "enableTerrainDeformationHeightSetMode",
    "enableTerrainDeformationHeightSmoothingMode", "enableTerrainDeformationPaintingMode",
    "setTerrainDeformationHeightChangeAmount", "setTerrainDeformationHeightSetTarget",
    "clearTerrainDeformationAreas", "addTerrainDeformationArea", "addTerrainDeformationPolygonalArea",
    "addTerrainDeformationWorldspaceSoftBrush", "setTerrainDeformationOutsideAreaBrush",
    "setTerrainDeformationOutsideAreaConstraints", "getTerrainDeformationBlockedAreaMapSize",
    "setTerrainDeformationBlockedAreaMap", "setTerrainDeformationBlockedAreaMaxDisplacement",
    "setTerrainDeformationDynamicObjectCollisionMask", "setTerrainDeformationDynamicObjectMaxDisplacement",
    "setTerrainDeformationTyreTrackSystem", "applyTerrainDeformation", "cancelTerrainDeformation",
    "writeTerrainDeformationBlockedAreas",
    // 119
    "getAudioOutputLevelRmsDbfs", "getAudioOutputLevelIntegratedLufs", "getAudioOutputLevelMomentaryLufs",
    "getAudioOutputLevelMomentaryMaxLufs", "getPerlinNoise2D", "getAIHelperCollisionBoxInfo", "setEnvMap",
    "setEnvAlbedoGroundColor",
    // 120
    "table:SaveGameResolvePolicy",
    // 121
    "table:UploadState",
    // 122
    "getStatsAtWorldPos", "saveHeatmap", "profilerStatsExportInit", "profilerStatsExportAddMetadata",
    "profilerStatsExportAddSampleBegin", "profilerStatsExportAddSampleData", "profilerStatsExportAddSampleEnd",
    "profilerStatsExportFinalize", "profilerGpuBenchmarkSample", "profilerWriteGpuBenchmarkStats",
    "profilerGetGpuPerformanceRating", "profilerGetCurrentGpuVRAM", "getVehicleCollisionDistance",
    "debugDrawVehicleCollision", "setPhysicsDebugDrawMode", "setPhysicsDebugDrawNoDepthMode",
    "setPhysicsDebugDrawCollisionFilterGroup", "setPhysicsDebugDrawEnabled", "getPhysicsDebugDrawMode",
    "getPhysicsDebugDrawNoDepthMode", "getPhysicsDebugDrawCollisionFilterGroup", "getPhysicsDebugDrawEnabled",
    // 123
    "table:PhysicsDebugDrawMode",
    // 124
    "table:DebugMode",
    // 125
    "table:Axis",
    // 126
    "table:FacialAnimationEmotion",
    // 127
    "table:ScreenSpaceShadowsQuality",
    // 128
    "setScreenSpaceShadowsParameters", "getScreenSpaceShadowsParameters", "setScreenSpaceShadowsQuality",
    "getScreenSpaceShadowsQuality", "getSupportsScreenSpaceShadowsQuality", "getScreenSpaceShadowsQualityName",
    "setCloudShadowsQuality", "getCloudShadowsQuality",
};
constexpr size_t TRANSCRIPT_COUNT = sizeof(TRANSCRIPT) / sizeof(TRANSCRIPT[0]);

// The global functions whose families are implemented; every other function answers through the
// stand-in.
const char* const IMPLEMENTED[] = {
    "statsGetIndex", "statsSet", "statsGet", "areStatsAvailable",
    "bitAND", "bitOR", "bitNOT", "bitXOR", "bitShiftLeft", "bitShiftRight", "bitHighestSet",
    "mathEulerToQuaternion", "mathQuaternionToEuler", "mathEulerRotateVector", "mathQuaternionRotateVector",
    "getLevenshteinDistance", "asciiToUtf8", "unicodeToUtf8", "utf8ToUnicode", "utf8Strlen", "utf8Substr",
    "utf8ToUpper", "utf8ToLower", "base64Encode", "base64Decode",
    "getPlatformId", "getPlatformIdsAreCompatible", "getDeviceTypeFromPlatformId",
    "getDate", "getDateAt", "getDateDiffSeconds", "getTime", "getTimeSec", "openIntervalTimer",
    "readIntervalTimerMs", "closeIntervalTimer", "getShaderTimeSec",
    "print", "printWarning", "printError", "startDebugging", "stopDebugging", "debugEnableSingleStep",
    "debugDisableSingleStep",
    "addTimer", "removeTimer", "setTimerTime", "isUsingHmd", "getHmdYaw",
    // Input method, blocked users, clipboard and profile files.
    "imeIsSupported", "imeOpen", "imeIsOpen", "imeAbort", "openMpFriendInvitation", "openNativeHelpMenu",
    "setIsUserBlocked", "getIsUserBlocked", "getAllowTextCommunication", "getAllowVoiceCommunication",
    "getAllowVoiceCommunicationWithUser", "getAllowTextCommunicationWithUser", "getNumOfBlockedUsers",
    "getBlockedUser", "imeIsComplete", "imeGetLastString", "imeGetCursorPos", "getClipboard",
    "getMultiplayerAvailability", "getCrossPlayAvailability", "getModDownloadAvailability", "getModUseAvailability",
    "resetMultiplayerChecks", "getNetworkError", "isGameFullyInstalled", "showGameInstallProgress",
    "syncProfileFiles", "registerProfileFile",
    // Files, paths, languages and the text filter; achievements; notifications.
    "getMD5", "getFileMD5", "getFiles", "isAbsolutePath", "buildRelativePath", "buildAbsolutePath",
    "getSystemLanguage", "getLanguage", "getLanguageName", "getLanguageNativeName", "getLanguageCode",
    "getNumOfLanguages", "getIsLanguageEnabled", "reloadResource", "cleanUpRenderingResources",
    "setIs3DGraphicsRenderingEnabled", "setIs3DAudioRenderingEnabled", "searchText", "filterText", "openWebFile",
    "initAchievements", "hasNativeAchievementGUI", "setAchievementProgress", "getAchievement",
    "areAchievementsAvailable", "getHaveAchievementsChanged", "requestUserSignin", "userSignout",
    "getIsUserSignedIn", "showNetflixButton", "hideNetflixButton",
    "notificationsLoaded", "getNumOfNotifications", "getNotification", "addNotificationFilter",
    // Folders and file existence; savegames.
    "createFolder", "copyFile", "deleteFile", "fileExists", "folderExists", "audioFileExists", "textureFileExists",
    "saveUploadSavegameDebugInfo", "saveUpdateList", "saveCancelUpdateList", "saveSetFixedSavegame",
    "saveGetNumOfSaveGames", "saveGetInfo", "saveGetInfoById", "saveGetHasSpaceForSaveGame",
    "saveWriteSavegameStart", "saveWriteSavegameFinish", "saveReadSavegameStart", "saveReadSavegameCancel",
    "saveReadSavegameHasProgress", "saveReadSavegameGetProgress", "saveReadSavegameFinish", "saveDeleteSavegame",
    "saveResetStorageDeviceSelection", "saveResolveConflict", "saveSetCloudErrorCallback", "saveGetUploadState",
    "delete",
    "getParent", "link", "unlink", "getNumOfChildren", "getChildAt", "getChild", "getChildIndex", "setCullOverride",
    "getCullOverride", "createTransformGroup", "setTranslation", "getTranslation", "setWorldTranslation",
    "getWorldTranslation", "localToWorld", "localDirectionToWorld", "localRotationToWorld", "worldToLocal",
    "worldDirectionToLocal", "worldRotationToLocal", "localToLocal", "localDirectionToLocal",
    "localRotationToLocal", "rotateAboutLocalAxis", "calcDistanceFrom", "calcDistanceSquaredFrom", "setRotation",
    "getRotation", "setWorldRotation", "getWorldRotation", "setQuaternion", "getQuaternion", "setWorldQuaternion",
    "getWorldQuaternion", "setDirection", "setWorldDirection", "setScale", "getScale", "setVisibility",
    "getVisibility", "getEffectiveVisibility", "clone",
    "getUserAttribute", "getUserAttributeValueAndType", "getNumOfUserAttributes", "getUserAttributeByIndex",
    "setUserAttribute", "removeUserAttribute",
    "createWheelShape", "getRigidBodyAABB",
    "getAnimCharacterSet", "cloneAnimCharacterSet", "setObjectMask", "getObjectMask", "setClipDistance",
    "getClipDistance", "setMinClipDistance", "getMinClipDistance", "getClipDistancesWithLOD",
    "getEffectiveClipDistancesWithLOD", "getIsInCameraFrustum", "setVisibilityConditionMinuteOfDay",
    "setVisibilityConditionDayOfYear", "setVisibilityConditionWeatherMask",
    "setVisibilityConditionViewerSpacialityMask", "setVisibilityConditionRenderInvisible",
    "setVisibilityConditionVisibleShaderParameter", "getVisibilityConditionMinuteOfDay",
    "getVisibilityConditionDayOfYear", "getVisibilityConditionWeatherMask",
    "getVisibilityConditionViewerSpacialityMask", "getVisibilityConditionRenderInvisible",
    "getVisibilityConditionVisibleShaderParameter", "getVisibilityConditionEntityState", "getIsLockedGroup",
    "setLockedGroup", "getLODTransformGroup", "getIsLODTransformGroup", "getReferenceInfo",
    "createLightSource", "getLightType", "setLightColor", "getLightColor", "setLightRange", "getLightRange",
    "setLightShadowMap", "getLightCastingShadowMap", "setLightUseLightScattering", "getLightUseLightScattering",
    "setLightScatteringIntensity", "getLightScatteringIntensity", "setLightScatteringConeAngle",
    "getLightScatteringConeAngle", "setLightScatteringDirection", "getLightScatteringDirection",
    "setLightScatteringColor", "setLightIESProfile", "getLightIESProfile", "setLightConeAngle", "getLightConeAngle",
    "getLightConeAngleFromIESProfile", "setLightDropOff", "getLightDropOff", "setLightShadowPriority",
    "getLightShadowPriority", "setLightSoftShadowSize", "getLightSoftShadowSize", "setLightSoftShadowDistance",
    "getLightSoftShadowDistance", "setLightSoftShadowDepthBiasFactor", "getLightSoftShadowDepthBiasFactor",
    "mergeLightShadows", "splitLightShadow", "setMergedShadowActive", "isMergedShadowActive", "hasMergedShadow",
    "setMergedShadowSettings", "setMergedShadowLightSize", "setMergedShadowNearPlaneOffset",
    "setMergedShadowSettingsLight", "getMergedShadowSettingsLight", "addMergedShadowIgnoreShapes",
    "removeMergedShadowIgnoreShapes", "clearMergedShadowIgnoreShapes",
    "createCamera", "setFovY", "getFovY", "setNearClip", "getNearClip", "setFarClip", "getFarClip",
    "setProjectionOffset", "getProjectionOffset", "aimCamera", "getIsOrthographic", "setIsOrthographic",
    "getOrthographicHeight", "setOrthographicHeight", "projectToCamera", "transformToViewSpace",
    "setFastShadowUpdate",
};

std::string transcriptKey(const RegisteredScriptName& entry)
{
    switch (entry.kind)
    {
    case ScriptNameKind::ConstantTable:
        return std::string("table:") + entry.name;
    case ScriptNameKind::ScriptClass:
        return std::string("class:") + entry.name;
    default:
        return entry.name;
    }
}

using testutil::EngineScriptTest;
}

using namespace script_binding_registration_test;

TEST(RegisteredScriptNames, FollowTheTranscriptionInOrder)
{
    ASSERT_EQ(TRANSCRIPT_COUNT, size_t(RegisteredScriptNames::COUNT));
    const RegisteredScriptName* entries = RegisteredScriptNames::getEntries();
    for (uint32_t i = 0; i < RegisteredScriptNames::COUNT; ++i)
        ASSERT_EQ(transcriptKey(entries[i]), TRANSCRIPT[i]) << "at position " << i;
}

TEST(RegisteredScriptNames, CountEveryStyleItemAndFamily)
{
    std::map<ScriptNameKind, int> kinds;
    int items = 0;
    int runs = 0;
    std::set<ScriptFamily> families;
    const RegisteredScriptName* entries = RegisteredScriptNames::getEntries();
    for (uint32_t i = 0; i < RegisteredScriptNames::COUNT; ++i)
    {
        const RegisteredScriptName& entry = entries[i];
        ++kinds[entry.kind];
        bool function = RegisteredScriptNames::isFunction(entry.kind);
        // A run continues while functions of the same family follow each other.
        bool continuesRun = function && i > 0 && RegisteredScriptNames::isFunction(entries[i - 1].kind) &&
                            entries[i - 1].family == entry.family;
        if (!continuesRun)
            ++items;
        if (function && !continuesRun)
            ++runs;
        if (function)
            families.insert(entry.family);
        // An entity method serves one class (one bit) or any entity (0); other kinds carry no mask.
        if (entry.kind == ScriptNameKind::EntityMethod)
            EXPECT_LE(__builtin_popcountll(entry.classMask), 1) << entry.name;
        else
            EXPECT_EQ(entry.classMask, 0u) << entry.name;
    }
    EXPECT_EQ(kinds[ScriptNameKind::PlainFunction], 724);
    EXPECT_EQ(kinds[ScriptNameKind::EntityMethod], 808);
    EXPECT_EQ(kinds[ScriptNameKind::CreateFunction], 35);
    EXPECT_EQ(kinds[ScriptNameKind::ConstantTable], 41);
    EXPECT_EQ(kinds[ScriptNameKind::ScriptClass], 6);
    EXPECT_EQ(items, 128);
    EXPECT_EQ(runs, 81);
    EXPECT_EQ(families.size(), 70u);
    EXPECT_STREQ(RegisteredScriptNames::getFamilyTitle(ScriptFamily::BitOperationsRotationMathAndTextEncoding),
                 "Bit operations, rotation math and text encoding");
}

TEST(RegisteredScriptNames, NoNameRepeatsAndTablesAndClassesAreDefined)
{
    std::set<std::string> functions;
    std::set<std::string> tables;
    const RegisteredScriptName* entries = RegisteredScriptNames::getEntries();
    for (uint32_t i = 0; i < RegisteredScriptNames::COUNT; ++i)
    {
        const RegisteredScriptName& entry = entries[i];
        if (RegisteredScriptNames::isFunction(entry.kind))
            EXPECT_TRUE(functions.insert(entry.name).second) << entry.name << " repeats";
        else
            EXPECT_TRUE(tables.insert(entry.name).second) << entry.name << " repeats";
        if (entry.kind == ScriptNameKind::ConstantTable)
        {
            EXPECT_NE(ScriptConstantTables::findTable(entry.name), nullptr) << entry.name;
        }
        if (entry.kind == ScriptNameKind::ScriptClass)
        {
            EXPECT_NE(ScriptClasses::findClass(entry.name), nullptr) << entry.name;
        }
    }
    for (const std::string& table : tables)
        EXPECT_EQ(functions.count(table), 0u) << table << " is a table and a function";
    // Within each table every field name is unique.
    for (uint32_t t = 0; t < ScriptConstantTables::COUNT; ++t)
    {
        const ScriptConstantTable& table = ScriptConstantTables::getTables()[t];
        std::set<std::string> names;
        for (uint32_t i = 0; i < table.count; ++i)
            EXPECT_TRUE(names.insert(table.constants[i].name).second) << table.name << "." << table.constants[i].name;
    }
    for (uint32_t c = 0; c < ScriptClasses::COUNT; ++c)
    {
        const ScriptClassDesc& desc = ScriptClasses::getClasses()[c];
        std::set<std::string> names{"new"};
        for (uint32_t i = desc.firstMethod; i < desc.firstMethod + desc.methodCount; ++i)
        {
            EXPECT_STREQ(ScriptClasses::getMethods()[i].className, desc.name);
            EXPECT_TRUE(names.insert(ScriptClasses::getMethods()[i].name).second) << desc.name << "."
                                                                                 << ScriptClasses::getMethods()[i].name;
        }
    }
}

// Every implemented handler belongs to a name of its own family, so none is left unregistered.
TEST(RegisteredScriptNames, EveryFamilyHandlerHasItsName)
{
    std::map<std::string, ScriptFamily> familyOf;
    const RegisteredScriptName* entries = RegisteredScriptNames::getEntries();
    for (uint32_t i = 0; i < RegisteredScriptNames::COUNT; ++i)
        familyOf[entries[i].name] = entries[i].family;
    size_t handlers = 0;
    for (uint32_t f = 0; f < uint32_t(ScriptFamily::Count); ++f)
    {
        ScriptFamilyHandlers family = ScriptBinding::getFamilyHandlers(ScriptFamily(f));
        for (uint32_t i = 0; i < family.count; ++i)
        {
            ++handlers;
            auto it = familyOf.find(family.handlers[i].name);
            ASSERT_NE(it, familyOf.end()) << family.handlers[i].name;
            EXPECT_EQ(it->second, ScriptFamily(f)) << family.handlers[i].name;
        }
    }
    EXPECT_EQ(handlers, sizeof(IMPLEMENTED) / sizeof(IMPLEMENTED[0]));
}

// The names still answered by the stand-in: every function outside the implemented families, and
// every script-class method.
TEST_F(EngineScriptTest, StandInAnswersEveryNameNotYetImplemented)
{
    std::set<std::string> implemented(std::begin(IMPLEMENTED), std::end(IMPLEMENTED));
    std::vector<std::string> standIns;
    const RegisteredScriptName* entries = RegisteredScriptNames::getEntries();
    lua_State* state = scripts()->getState();
    for (uint32_t i = 0; i < RegisteredScriptNames::COUNT; ++i)
    {
        const RegisteredScriptName& entry = entries[i];
        if (!RegisteredScriptNames::isFunction(entry.kind))
            continue;
        lua_getglobal(state, entry.name);
        lua_CFunction handler = lua_tocfunction(state, -1);
        lua_pop(state, 1);
        ASSERT_NE(handler, nullptr) << entry.name;
        EXPECT_STREQ(scripts()->getFunctionName(handler), entry.name);
        bool standIn = ScriptBinding::isStandInHandler(handler);
        EXPECT_EQ(standIn, implemented.count(entry.name) == 0) << entry.name;
        EXPECT_EQ(standIn, ScriptBinding::findEngineFunctionHandler(i) == nullptr) << entry.name;
        if (standIn)
            standIns.push_back(entry.name);
    }
    EXPECT_EQ(standIns.size(), size_t(1567 - 49 - 142 - 90));
    for (uint32_t i = 0; i < ScriptClasses::METHOD_COUNT; ++i)
        EXPECT_TRUE(ScriptClasses::isStandInMethod(i)) << ScriptClasses::getMethods()[i].qualifiedName;
}

TEST_F(EngineScriptTest, StandInReportsTheNameAndReturnsNothingOrZero)
{
    EXPECT_EQ(eval("select('#', setReverbGain(1))"), "0");
    EXPECT_TRUE(logged("Script error in setReverbGain: Function 'setReverbGain' is not available yet\n"));
    mLog.clear();
    EXPECT_EQ(eval("getName(1)"), "");
    EXPECT_TRUE(logged("Function 'getName' is not available yet"));
    mLog.clear();
    EXPECT_EQ(eval("createFile('x', 0)"), "0");
    EXPECT_TRUE(logged("Function 'createFile' is not available yet"));
    // A class method checks its arguments first, then reports under the class's name.
    mLog.clear();
    EXPECT_EQ(eval("select('#', JointConstructor.new():setBreakable(1, 2))"), "0");
    EXPECT_TRUE(logged("Script error in JointConstructor.setBreakable: Function 'JointConstructor.setBreakable' is "
                       "not available yet"));
    mLog.clear();
    EXPECT_EQ(eval("select('#', JointConstructor.new():setBreakable('x', 2))"), "0");
    EXPECT_TRUE(logged("'setBreakable': Argument 1 has wrong type. Expected: Float. Actual: String"));
    EXPECT_FALSE(logged("not available yet"));
}

TEST_F(EngineScriptTest, EveryNameExistsWithItsKind)
{
    lua_State* state = scripts()->getState();
    const RegisteredScriptName* entries = RegisteredScriptNames::getEntries();
    for (uint32_t i = 0; i < RegisteredScriptNames::COUNT; ++i)
    {
        const RegisteredScriptName& entry = entries[i];
        lua_getglobal(state, entry.name);
        if (RegisteredScriptNames::isFunction(entry.kind))
            EXPECT_TRUE(lua_iscfunction(state, -1)) << entry.name;
        else
            EXPECT_TRUE(lua_istable(state, -1)) << entry.name;
        if (entry.kind == ScriptNameKind::ScriptClass)
        {
            lua_getfield(state, -1, "new");
            EXPECT_TRUE(lua_iscfunction(state, -1)) << entry.name;
            lua_pop(state, 1);
        }
        lua_pop(state, 1);
    }
    EXPECT_EQ(eval("type(ClassIds)"), "table");
    EXPECT_EQ(mLog.all(), "");
}

TEST_F(EngineScriptTest, ReCreatedSystemGetsEverythingAgainAndOldReferencesAreInvalid)
{
    ASSERT_EQ(run("function onLoaded(id, reason, args) loadedArgs = args end"), std::vector<std::string>{});
    lua_State* oldState = scripts()->getState();
    lua_newtable(oldState);
    ScriptReference* oldArgs = new ScriptReference{luaL_ref(oldState, LUA_REGISTRYINDEX), scripts()->getGeneration()};
    ScriptingStreamingCallback callback("onLoaded", nullptr, oldArgs);

    // What the editor's re-initialisation of the script environment does.
    LuauScriptSystem* slot = scripts();
    LuauScriptSystem* created = LuauScriptSystem::create(slot, 0, 1);
    ASSERT_NE(created, nullptr);
    EngineManager::getInstance().setScriptSystem(created);
    DebuggerManager::getInstance().setRootScriptSystem(created);
    ScriptBinding::registerEngineFunctions();

    EXPECT_EQ(eval("bitAND(6, 3)"), "2");
    EXPECT_EQ(eval("ClassIds.NOTE"), "59");
    EXPECT_EQ(eval("type(IKChain.new)"), "function");
    EXPECT_EQ(eval("type(setReverbGain)"), "function");

    ASSERT_EQ(run("function onLoaded(id, reason, args) loadedArgs = args; loadedReason = reason end"),
              std::vector<std::string>{});
    mLog.clear();
    callback.onLoaded(7, nullptr, 2);
    EXPECT_TRUE(logged("Warning: object ref is invalid for pushing as a function parameter\n"));
    EXPECT_EQ(eval("loadedReason"), "2");
}
