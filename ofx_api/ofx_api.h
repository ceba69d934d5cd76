/*
 * The OpenFX image effect C interface, as far as the plug-in and this
 * project's test host use it, written from the published standard
 * (openfx.readthedocs.io, "OpenFX Reference"): basic types, status codes,
 * the host and plug-in records, the suites' function tables, and the names
 * of suites, actions, properties and values.
 *
 * Rules shared by everything below:
 *  - Plain C types only, so that C and C++ on Linux and Windows agree.
 *  - A suite table lists its functions in the standard's order, every one
 *    of them up to the last: a host fills the table, and a function sits at
 *    the same offset in every host.
 *  - Names keep the standard's spelling: kOfx... strings are what hosts
 *    and plug-ins compare, byte for byte.
 *  - Properties the standard added after 1.0 are marked with the version
 *    that brought them: a host of an older version may not know them.
 */
#ifndef TRELLISANT_OFX_API_H
#define TRELLISANT_OFX_API_H

#include <stdarg.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Basic types ---------------------------------------------------- */

typedef int OfxStatus;
/* A time on the timeline in frames. It is a double because a host may ask for moments between
   frames, such as 12.5. */
typedef double OfxTime;

/* The handle types point to structs that are never defined here. A plug-in can only pass them back
   to the host, and the compiler refuses one kind of handle where another is expected. */
typedef struct OfxPropertySetStruct* OfxPropertySetHandle;
typedef struct OfxImageEffectStruct* OfxImageEffectHandle;
typedef struct OfxImageClipStruct* OfxImageClipHandle;
typedef struct OfxParamSetStruct* OfxParamSetHandle;
typedef struct OfxParamStruct* OfxParamHandle;
typedef struct OfxImageMemoryStruct* OfxImageMemoryHandle;
typedef struct OfxMutex* OfxMutexHandle;

/* Whole pixels: x1, y1 lie inside the rectangle and x2, y2 just outside, so the size is x2 - x1 by
   y2 - y1. The rectangle 0, 0, 1920, 1080 ends at pixel 1919, 1079. It is empty when x2 <= x1 or
   y2 <= y1. */
typedef struct OfxRectI {
    int x1, y1, x2, y2;
} OfxRectI;
/* The same corners in doubles, for regions that do not depend on the render scale. At a scale of
   0.5 and square pixels, an x2 of 1920 here is pixel edge 960 in the image. */
typedef struct OfxRectD {
    double x1, y1, x2, y2;
} OfxRectD;
typedef struct OfxPointI {
    int x, y;
} OfxPointI;
typedef struct OfxPointD {
    double x, y;
} OfxPointD;
typedef struct OfxRangeD {
    double min, max;
} OfxRangeD;

/* ---- Status codes --------------------------------------------------- */

#define kOfxStatOK 0
#define kOfxStatFailed ((int)1)
#define kOfxStatErrFatal ((int)2)
#define kOfxStatErrUnknown ((int)3)
#define kOfxStatErrMissingHostFeature ((int)4)
#define kOfxStatErrUnsupported ((int)5)
#define kOfxStatErrExists ((int)6)
#define kOfxStatErrFormat ((int)7)
#define kOfxStatErrMemory ((int)8)
#define kOfxStatErrBadHandle ((int)9)
#define kOfxStatErrBadIndex ((int)10)
#define kOfxStatErrValue ((int)11)
/* The reply codes are answers to an action, not failures, yet they differ from kOfxStatOK. Code
   that treats everything but kOfxStatOK as an error would misread them. */
#define kOfxStatReplyYes ((int)12)
#define kOfxStatReplyNo ((int)13)
/* What a plug-in answers to an action it does not handle, leaving the host to do its default. */
#define kOfxStatReplyDefault ((int)14)
#define kOfxStatErrImageFormat ((int)1000)

/* ---- Host and plug-in ----------------------------------------------- */

typedef struct OfxHost {
    /* The host's own property set, and also the first argument its fetchSuite expects. */
    OfxPropertySetHandle host;
    /* Returns an untyped table that the caller casts to the struct for exactly this name and
       version, or null when the host does not offer it. Nothing checks the cast, so asking for one
       version and casting to another would call through the wrong slots. */
    const void* (*fetchSuite)(OfxPropertySetHandle host, const char* suiteName, int suiteVersion);
} OfxHost;

/* A function type, not a pointer type, hence the star at mainEntry. What handle stands for depends
   on the action: a descriptor while describing, an instance while rendering, null for load and
   unload. */
typedef OfxStatus(OfxPluginEntryPoint)(const char* action, const void* handle,
                                       OfxPropertySetHandle inArgs, OfxPropertySetHandle outArgs);

/* The host reads this record straight from the plug-in's memory, so the order and types of the
   fields are a binary contract. */
typedef struct OfxPlugin {
    const char* pluginApi;
    int apiVersion;
    /* Hosts find the effect of a saved project by this string, so changing it orphans the projects
       that use the effect. */
    const char* pluginIdentifier;
    /* A new major version counts as a different, incompatible effect; a minor one replaces its
       predecessor in existing projects. */
    unsigned int pluginVersionMajor;
    unsigned int pluginVersionMinor;
    void (*setHost)(OfxHost* host);
    OfxPluginEntryPoint* mainEntry;
} OfxPlugin;

/* The two functions every plug-in binary exports. */
typedef int (*OfxGetNumberOfPluginsFunction)(void);
/* Counts from 0: with two plug-ins in the binary, nth is 0 or 1. The host looks up both exported
   functions by name, so their definitions need C linkage. */
typedef OfxPlugin* (*OfxGetPluginFunction)(int nth);

#define kOfxImageEffectPluginApi "OfxImageEffectPluginAPI"
#define kOfxImageEffectPluginApiVersion 1

/* ---- Suites ----------------------------------------------------------- */

#define kOfxPropertySuite "OfxPropertySuite"
/* Properties are named, typed arrays. The function called must match the property's type, and
   index picks an element counting from 0. A call on an unknown name, a wrong type or an index out
   of range reports it in the status, which is why the readers in ofx_suites.cpp test that before
   using a value. */
typedef struct OfxPropertySuiteV1 {
    OfxStatus (*propSetPointer)(OfxPropertySetHandle properties, const char* property, int index,
                                void* value);
    OfxStatus (*propSetString)(OfxPropertySetHandle properties, const char* property, int index,
                               const char* value);
    OfxStatus (*propSetDouble)(OfxPropertySetHandle properties, const char* property, int index,
                               double value);
    OfxStatus (*propSetInt)(OfxPropertySetHandle properties, const char* property, int index,
                            int value);
    /* The N forms handle elements 0 to count - 1 in one call, so value must point to at least
       count elements. */
    OfxStatus (*propSetPointerN)(OfxPropertySetHandle properties, const char* property, int count,
                                 void* const* value);
    OfxStatus (*propSetStringN)(OfxPropertySetHandle properties, const char* property, int count,
                                const char* const* value);
    OfxStatus (*propSetDoubleN)(OfxPropertySetHandle properties, const char* property, int count,
                                const double* value);
    OfxStatus (*propSetIntN)(OfxPropertySetHandle properties, const char* property, int count,
                             const int* value);
    OfxStatus (*propGetPointer)(OfxPropertySetHandle properties, const char* property, int index,
                                void** value);
    /* Yields a pointer to text the host owns: it must not be freed or changed, and must be copied
       if it is needed later, as GetString does. */
    OfxStatus (*propGetString)(OfxPropertySetHandle properties, const char* property, int index,
                               char** value);
    OfxStatus (*propGetDouble)(OfxPropertySetHandle properties, const char* property, int index,
                               double* value);
    OfxStatus (*propGetInt)(OfxPropertySetHandle properties, const char* property, int index,
                            int* value);
    OfxStatus (*propGetPointerN)(OfxPropertySetHandle properties, const char* property, int count,
                                 void** value);
    OfxStatus (*propGetStringN)(OfxPropertySetHandle properties, const char* property, int count,
                                char** value);
    OfxStatus (*propGetDoubleN)(OfxPropertySetHandle properties, const char* property, int count,
                                double* value);
    /* Suits properties of several numbers: a rectangle takes a count of 4 and an int[4], filled in
       the order x1, y1, x2, y2. */
    OfxStatus (*propGetIntN)(OfxPropertySetHandle properties, const char* property, int count,
                             int* value);
    OfxStatus (*propReset)(OfxPropertySetHandle properties, const char* property);
    /* Gives the number of elements, for properties whose length is not fixed, such as the list of
       supported contexts. */
    OfxStatus (*propGetDimension)(OfxPropertySetHandle properties, const char* property,
                                  int* count);
} OfxPropertySuiteV1;

#define kOfxImageEffectSuite "OfxImageEffectSuite"
/* Complete tests the functions up to clipGetRegionOfDefinition. The ones after it are not covered
   by that test, so a caller has to check their pointers first. */
typedef struct OfxImageEffectSuiteV1 {
    OfxStatus (*getPropertySet)(OfxImageEffectHandle imageEffect, OfxPropertySetHandle* propHandle);
    OfxStatus (*getParamSet)(OfxImageEffectHandle imageEffect, OfxParamSetHandle* paramSet);
    /* Belongs to describing the effect in a context; the property set it yields is where the
       clip's components and other traits are declared. */
    OfxStatus (*clipDefine)(OfxImageEffectHandle imageEffect, const char* name,
                            OfxPropertySetHandle* propertySet);
    /* For an instance, once the clip has been defined. The handle yielded is what the other clip
       functions take. */
    OfxStatus (*clipGetHandle)(OfxImageEffectHandle imageEffect, const char* name,
                               OfxImageClipHandle* clip, OfxPropertySetHandle* propertySet);
    OfxStatus (*clipGetPropertySet)(OfxImageClipHandle clip, OfxPropertySetHandle* propHandle);
    /* The image comes back as a property set that holds its data pointer, bounds and row bytes.
       The call can fail, for instance when the clip is not connected, and then there is nothing to
       release. A null region leaves the choice of area to the host. */
    OfxStatus (*clipGetImage)(OfxImageClipHandle clip, OfxTime time, const OfxRectD* region,
                              OfxPropertySetHandle* imageHandle);
    /* Needed once for each image fetched, on early returns too. The pixel pointer read from the
       image is no longer valid afterwards. */
    OfxStatus (*clipReleaseImage)(OfxPropertySetHandle imageHandle);
    /* The bounds are in canonical coordinates, so they need scaling before they are compared with
       pixel bounds. */
    OfxStatus (*clipGetRegionOfDefinition)(OfxImageClipHandle clip, OfxTime time, OfxRectD* bounds);
    /* Returns a plain int, not a status: nonzero asks the render to stop early. Comparing it with
       the status codes would give the wrong sense. */
    int (*abort)(OfxImageEffectHandle imageEffect);
    /* Yields a handle, not an address; the memory can be used only between imageMemoryLock and
       imageMemoryUnlock. */
    OfxStatus (*imageMemoryAlloc)(OfxImageEffectHandle instanceHandle, size_t nBytes,
                                  OfxImageMemoryHandle* memoryHandle);
    OfxStatus (*imageMemoryFree)(OfxImageMemoryHandle memoryHandle);
    OfxStatus (*imageMemoryLock)(OfxImageMemoryHandle memoryHandle, void** returnedPtr);
    OfxStatus (*imageMemoryUnlock)(OfxImageMemoryHandle memoryHandle);
} OfxImageEffectSuiteV1;

/* The value functions take the value, or pointers to where it goes, as
   variable arguments: one per dimension, double or int by the type. */
#define kOfxParameterSuite "OfxParameterSuite"
typedef struct OfxParameterSuiteV1 {
    /* paramType is one of the kOfxParamType strings below, and name is what paramGetHandle later
       looks the parameter up by. */
    OfxStatus (*paramDefine)(OfxParamSetHandle paramSet, const char* paramType, const char* name,
                             OfxPropertySetHandle* propertySet);
    OfxStatus (*paramGetHandle)(OfxParamSetHandle paramSet, const char* name, OfxParamHandle* param,
                                OfxPropertySetHandle* propertySet);
    OfxStatus (*paramSetGetPropertySet)(OfxParamSetHandle paramSet,
                                        OfxPropertySetHandle* propHandle);
    OfxStatus (*paramGetPropertySet)(OfxParamHandle param, OfxPropertySetHandle* propHandle);
    /* The compiler cannot check these arguments. A double parameter needs one double*, an RGBA
       four, and an Integer2D two int*; Boolean and Choice take an int*. A float* or bool* would
       compile and let the host write past the variable. */
    OfxStatus (*paramGetValue)(OfxParamHandle paramHandle, ...);
    /* Gives the value of an animated parameter at the given time, which a render needs because the
       frame it draws need not be the one on display. */
    OfxStatus (*paramGetValueAtTime)(OfxParamHandle paramHandle, OfxTime time, ...);
    OfxStatus (*paramGetDerivative)(OfxParamHandle paramHandle, OfxTime time, ...);
    OfxStatus (*paramGetIntegral)(OfxParamHandle paramHandle, OfxTime time1, OfxTime time2, ...);
    /* Takes values, not pointers, and their types still have to match: for a double parameter
       write 1.0, since a plain 1 is passed as an int and read wrongly. */
    OfxStatus (*paramSetValue)(OfxParamHandle paramHandle, ...);
    OfxStatus (*paramSetValueAtTime)(OfxParamHandle paramHandle, OfxTime time, ...);
    OfxStatus (*paramGetNumKeys)(OfxParamHandle paramHandle, unsigned int* numberOfKeys);
    OfxStatus (*paramGetKeyTime)(OfxParamHandle paramHandle, unsigned int nthKey, OfxTime* time);
    /* A negative direction looks for a key before time, a positive one for a key after it, and 0
       for a key exactly at it. */
    OfxStatus (*paramGetKeyIndex)(OfxParamHandle paramHandle, OfxTime time, int direction,
                                  int* index);
    OfxStatus (*paramDeleteKey)(OfxParamHandle paramHandle, OfxTime time);
    OfxStatus (*paramDeleteAllKeys)(OfxParamHandle paramHandle);
    /* The destination comes first, as with memcpy. dstOffset shifts the copied keys in time, and a
       null frameRange copies them all. */
    OfxStatus (*paramCopy)(OfxParamHandle paramTo, OfxParamHandle paramFrom, OfxTime dstOffset,
                           const OfxRangeD* frameRange);
    /* Groups the changes made up to paramEditEnd into one undo step under the given name, so the
       two calls must be paired. */
    OfxStatus (*paramEditBegin)(OfxParamSetHandle paramSet, const char* name);
    OfxStatus (*paramEditEnd)(OfxParamSetHandle paramSet);
} OfxParameterSuiteV1;

#define kOfxMemorySuite "OfxMemorySuite"
typedef struct OfxMemorySuiteV1 {
    OfxStatus (*memoryAlloc)(void* handle, size_t nBytes, void** allocatedData);
    OfxStatus (*memoryFree)(void* allocatedData);
} OfxMemorySuiteV1;

#define kOfxMultiThreadSuite "OfxMultiThreadSuite"
/* Has the same signature as BandFunction in ofx/render_threads.h, which lets RunBands pass its
   band function on without a wrapper. threadIndex runs from 0 to threadMax - 1. */
typedef void(OfxThreadFunctionV1)(unsigned int threadIndex, unsigned int threadMax,
                                  void* customArg);
typedef struct OfxMultiThreadSuiteV1 {
    /* Returns after all the calls of func have ended. RunBands depends on that, because customArg
       may point to data on the caller's stack. */
    OfxStatus (*multiThread)(OfxThreadFunctionV1 func, unsigned int nThreads, void* customArg);
    /* Reports how many processors are available for threads; RunBands uses it as the upper limit
       for nThreads. */
    OfxStatus (*multiThreadNumCPUs)(unsigned int* nCPUs);
    OfxStatus (*multiThreadIndex)(unsigned int* threadIndex);
    int (*multiThreadIsSpawnedThread)(void);
    OfxStatus (*mutexCreate)(OfxMutexHandle* mutex, int lockCount);
    OfxStatus (*mutexDestroy)(const OfxMutexHandle mutex);
    OfxStatus (*mutexLock)(const OfxMutexHandle mutex);
    OfxStatus (*mutexUnLock)(const OfxMutexHandle mutex);
    OfxStatus (*mutexTryLock)(const OfxMutexHandle mutex);
} OfxMultiThreadSuiteV1;

/* Version 2 adds the persistent messages after the first function. */
#define kOfxMessageSuite "OfxMessageSuite"
typedef struct OfxMessageSuiteV1 {
    /* The arguments after format follow the printf rules, so text that is not a fixed format
       belongs behind a "%s". */
    OfxStatus (*message)(void* handle, const char* messageType, const char* messageId,
                         const char* format, ...);
} OfxMessageSuiteV1;
typedef struct OfxMessageSuiteV2 {
    OfxStatus (*message)(void* handle, const char* messageType, const char* messageId,
                         const char* format, ...);
    /* The message stays on the effect until clearPersistentMessage is called, so an effect that
       recovers has to clear it. */
    OfxStatus (*setPersistentMessage)(void* handle, const char* messageType, const char* messageId,
                                      const char* format, ...);
    OfxStatus (*clearPersistentMessage)(void* handle);
} OfxMessageSuiteV2;

#define kOfxMessageError "OfxMessageError"
#define kOfxMessageFatal "OfxMessageFatal"
#define kOfxMessageWarning "OfxMessageWarning"
#define kOfxMessageMessage "OfxMessageMessage"
#define kOfxMessageLog "OfxMessageLog"

/* ---- Actions ---------------------------------------------------------- */

#define kOfxActionLoad "OfxActionLoad"
/* Sent after load and before any instance exists: the effect declares the traits that hold in all
   contexts. */
#define kOfxActionDescribe "OfxActionDescribe"
#define kOfxActionUnload "OfxActionUnload"
#define kOfxActionPurgeCaches "OfxActionPurgeCaches"
/* Asks the effect to write private state back to its parameters, for example before the project is
   saved. */
#define kOfxActionSyncPrivateData "OfxActionSyncPrivateData"
#define kOfxActionCreateInstance "OfxActionCreateInstance"
/* The last chance to free what the effect hung on the instance through kOfxPropInstanceData. */
#define kOfxActionDestroyInstance "OfxActionDestroyInstance"
#define kOfxActionInstanceChanged "OfxActionInstanceChanged"
/* The begin and end actions bracket one or more kOfxActionInstanceChanged, so costly updates can
   wait for the end. */
#define kOfxActionBeginInstanceChanged "OfxActionBeginInstanceChanged"
#define kOfxActionEndInstanceChanged "OfxActionEndInstanceChanged"
#define kOfxActionBeginInstanceEdit "OfxActionBeginInstanceEdit"
#define kOfxActionEndInstanceEdit "OfxActionEndInstanceEdit"

/* Follows kOfxActionDescribe, once for each supported context the host wants; clips and parameters
   are defined here. */
#define kOfxImageEffectActionDescribeInContext "OfxImageEffectActionDescribeInContext"
#define kOfxImageEffectActionGetRegionOfDefinition "OfxImageEffectActionGetRegionOfDefinition"
#define kOfxImageEffectActionGetRegionsOfInterest "OfxImageEffectActionGetRegionsOfInterest"
#define kOfxImageEffectActionGetTimeDomain "OfxImageEffectActionGetTimeDomain"
#define kOfxImageEffectActionGetFramesNeeded "OfxImageEffectActionGetFramesNeeded"
#define kOfxImageEffectActionGetClipPreferences "OfxImageEffectActionGetClipPreferences"
/* Lets an effect that would change nothing name the clip to pass through instead, so the host can
   skip the render. */
#define kOfxImageEffectActionIsIdentity "OfxImageEffectActionIsIdentity"
#define kOfxImageEffectActionRender "OfxImageEffectActionRender"
#define kOfxImageEffectActionBeginSequenceRender "OfxImageEffectActionBeginSequenceRender"
#define kOfxImageEffectActionEndSequenceRender "OfxImageEffectActionEndSequenceRender"

/* ---- General properties ----------------------------------------------- */

#define kOfxPropType "OfxPropType"
#define kOfxPropName "OfxPropName"
#define kOfxPropLabel "OfxPropLabel"
#define kOfxPropShortLabel "OfxPropShortLabel"
#define kOfxPropLongLabel "OfxPropLongLabel"
#define kOfxPropTime "OfxPropTime"
#define kOfxPropIsInteractive "OfxPropIsInteractive"
/* Holds one of the kOfxChange values below. An effect that sets parameters itself can use it to
   tell its own edits from the user's and avoid reacting to them. */
#define kOfxPropChangeReason "OfxPropChangeReason"
#define kOfxPropEffectInstance "OfxPropEffectInstance"
/* A pointer the host stores but does not interpret; the effect owns what it points to. */
#define kOfxPropInstanceData "OfxPropInstanceData"
#define kOfxPropPluginDescription "OfxPropPluginDescription"
#define kOfxPropVersion "OfxPropVersion"           /* 1.2 */
#define kOfxPropVersionLabel "OfxPropVersionLabel" /* 1.2 */
#define kOfxPropAPIVersion "OfxPropAPIVersion"     /* 1.2 */

#define kOfxTypeImageEffectHost "OfxTypeImageEffectHost"
#define kOfxTypeImageEffect "OfxTypeImageEffect"
#define kOfxTypeImageEffectInstance "OfxTypeImageEffectInstance"
#define kOfxTypeParameter "OfxTypeParameter"
#define kOfxTypeClip "OfxTypeClip"
#define kOfxTypeImage "OfxTypeImage"

#define kOfxChangeUserEdited "OfxChangeUserEdited"
#define kOfxChangePluginEdited "OfxChangePluginEdited"
#define kOfxChangeTime "OfxChangeTime"

/* ---- Image effect properties ------------------------------------------ */

#define kOfxImageEffectPluginPropGrouping "OfxImageEffectPluginPropGrouping"
#define kOfxImageEffectPropSupportedContexts "OfxImageEffectPropSupportedContexts"
#define kOfxImageEffectPropSupportedPixelDepths "OfxImageEffectPropSupportedPixelDepths"
#define kOfxImageEffectPropSupportedComponents "OfxImageEffectPropSupportedComponents"
#define kOfxImageEffectPropSupportsMultiResolution "OfxImageEffectPropSupportsMultiResolution"
#define kOfxImageEffectPropSupportsTiles "OfxImageEffectPropSupportsTiles"
#define kOfxImageEffectPropTemporalClipAccess "OfxImageEffectPropTemporalClipAccess"
/* The string lacks the "Supports" of the macro's name. Hosts compare the string, so it must not be
   made to match the macro. */
#define kOfxImageEffectPropSupportsMultipleClipDepths "OfxImageEffectPropMultipleClipDepths"
#define kOfxImageEffectPropSupportsMultipleClipPARs "OfxImageEffectPropSupportsMultipleClipPARs"
#define kOfxImageEffectPluginPropSingleInstance "OfxImageEffectPluginPropSingleInstance"
#define kOfxImageEffectPluginPropHostFrameThreading "OfxImageEffectPluginPropHostFrameThreading"
/* Takes one of the three kOfxImageEffectRender values below: no simultaneous renders at all, one
   at a time per instance, or any number even on one instance. */
#define kOfxImageEffectPluginRenderThreadSafety "OfxImageEffectPluginRenderThreadSafety"
#define kOfxImageEffectPluginPropFieldRenderTwiceAlways \
    "OfxImageEffectPluginPropFieldRenderTwiceAlways"
#define kOfxImageEffectRenderUnsafe "OfxImageEffectRenderUnsafe"
#define kOfxImageEffectRenderInstanceSafe "OfxImageEffectRenderInstanceSafe"
#define kOfxImageEffectRenderFullySafe "OfxImageEffectRenderFullySafe"

#define kOfxImageEffectPropContext "OfxImageEffectPropContext"
#define kOfxImageEffectContextFilter "OfxImageEffectContextFilter"
#define kOfxImageEffectContextGeneral "OfxImageEffectContextGeneral"
#define kOfxImageEffectPropProjectSize "OfxImageEffectPropProjectSize"
#define kOfxImageEffectPropProjectOffset "OfxImageEffectPropProjectOffset"
#define kOfxImageEffectPropProjectExtent "OfxImageEffectPropProjectExtent"
/* Here too the string is shorter than the macro's name, without "Project". */
#define kOfxImageEffectPropProjectPixelAspectRatio "OfxImageEffectPropPixelAspectRatio"

#define kOfxImageEffectSimpleSourceClipName "Source"
#define kOfxImageEffectOutputClipName "Output"

/* Host descriptor. */
#define kOfxImageEffectHostPropIsBackground "OfxImageEffectHostPropIsBackground"
#define kOfxImageEffectPropSupportsOverlays "OfxImageEffectPropSupportsOverlays"
#define kOfxParamHostPropMaxParameters "OfxParamHostPropMaxParameters"

/* ---- Clips and images ------------------------------------------------- */

#define kOfxImageClipPropOptional "OfxImageClipPropOptional"
#define kOfxImageClipPropIsMask "OfxImageClipPropIsMask"
#define kOfxImageClipPropConnected "OfxImageClipPropConnected"
#define kOfxImageClipPropFieldExtraction "OfxImageClipPropFieldExtraction"
#define kOfxImageFieldDoubled "OfxFieldDoubled"
#define kOfxImageEffectPropComponents "OfxImageEffectPropComponents"
#define kOfxImageEffectPropPixelDepth "OfxImageEffectPropPixelDepth"
#define kOfxImageEffectPropPreMultiplication "OfxImageEffectPropPreMultiplication"
#define kOfxImageEffectFrameVarying "OfxImageEffectFrameVarying"
#define kOfxImagePropPixelAspectRatio "OfxImagePropPixelAspectRatio"

/* Out arguments of the clip preferences: these names followed by the clip's. */
#define kOfxImageClipPropComponentsPrefix "OfxImageClipPropComponents_"
/* With a clip named "Source" the full name is "OfxImageClipPropDepth_Source". */
#define kOfxImageClipPropDepthPrefix "OfxImageClipPropDepth_"
#define kOfxImageClipPropParPrefix "OfxImageClipPropPAR_"
/* Out arguments of the regions of interest: this name followed by the clip's. */
#define kOfxImageClipPropRoIPrefix "OfxImageClipPropRoI_"

#define kOfxImageComponentNone "OfxImageComponentNone"
#define kOfxImageComponentRGBA "OfxImageComponentRGBA"
#define kOfxImageComponentRGB "OfxImageComponentRGB"
#define kOfxImageComponentAlpha "OfxImageComponentAlpha"

#define kOfxBitDepthNone "OfxBitDepthNone"
#define kOfxBitDepthByte "OfxBitDepthByte"
/* Unsigned 16-bit channels with full scale 65535, the range Unit16 and Level16 in
   ofx/row_shading.cpp work in. */
#define kOfxBitDepthShort "OfxBitDepthShort"
/* Floating point in 16 bits, so a pixel is as large as at kOfxBitDepthShort but must not be read
   as integers. RgbaDepth has no value for it. */
#define kOfxBitDepthHalf "OfxBitDepthHalf"
#define kOfxBitDepthFloat "OfxBitDepthFloat"

#define kOfxImageOpaque "OfxImageOpaque"
/* The string has a lower-case m in "Premultiplied", unlike the macro. */
#define kOfxImagePreMultiplied "OfxImageAlphaPremultiplied"
#define kOfxImageUnPreMultiplied "OfxImageAlphaUnPremultiplied"

/* Points to the pixel at x1, y1 of the bounds, which is the bottom left one as y runs upwards, not
   to the start of the top row. */
#define kOfxImagePropData "OfxImagePropData"
/* Four ints in pixels. They need not start at 0 and can differ from the render window, so a
   pixel's address has to be worked out from x1 and y1. */
#define kOfxImagePropBounds "OfxImagePropBounds"
#define kOfxImagePropRegionOfDefinition "OfxImagePropRegionOfDefinition"
/* The step in bytes from one row to the next one up; it may be negative or include padding. Row y
   starts at data + (y - y1) * row bytes. 1920 RGBA float pixels fill 1920 * 16 = 30720 bytes, but
   the step can be larger. */
#define kOfxImagePropRowBytes "OfxImagePropRowBytes"
#define kOfxImagePropField "OfxImagePropField"
#define kOfxImagePropUniqueIdentifier "OfxImagePropUniqueIdentifier"
#define kOfxImageFieldNone "OfxFieldNone"

/* ---- Render arguments ------------------------------------------------- */

#define kOfxImageEffectPropRenderScale "OfxImageEffectPropRenderScale"
/* Four ints in pixels at the render scale: the area of the output to fill, which may be just a
   tile of the image. */
#define kOfxImageEffectPropRenderWindow "OfxImageEffectPropRenderWindow"
#define kOfxImageEffectPropFieldToRender "OfxImageEffectPropFieldToRender"
#define kOfxImageEffectPropRegionOfDefinition "OfxImageEffectPropRegionOfDefinition"
#define kOfxImageEffectPropRegionOfInterest "OfxImageEffectPropRegionOfInterest"
#define kOfxImageEffectPropSequentialRenderStatus "OfxImageEffectPropSequentialRenderStatus"
#define kOfxImageEffectPropInteractiveRenderStatus "OfxImageEffectPropInteractiveRenderStatus"

/* ---- Parameters ------------------------------------------------------- */

#define kOfxParamTypeInteger "OfxParamTypeInteger"
#define kOfxParamTypeDouble "OfxParamTypeDouble"
#define kOfxParamTypeBoolean "OfxParamTypeBoolean"
/* The value is an int, the position of the chosen option counting from 0. */
#define kOfxParamTypeChoice "OfxParamTypeChoice"
#define kOfxParamTypeRGBA "OfxParamTypeRGBA"
#define kOfxParamTypeRGB "OfxParamTypeRGB"
#define kOfxParamTypeDouble2D "OfxParamTypeDouble2D"
#define kOfxParamTypeInteger2D "OfxParamTypeInteger2D"
#define kOfxParamTypeGroup "OfxParamTypeGroup"
#define kOfxParamTypePage "OfxParamTypePage"
#define kOfxParamTypeString "OfxParamTypeString"
#define kOfxParamTypePushButton "OfxParamTypePushButton"

/* Its type and number of elements follow the parameter: four doubles for RGBA, one int for Choice,
   a string for String. */
#define kOfxParamPropDefault "OfxParamPropDefault"
#define kOfxParamPropMin "OfxParamPropMin"
#define kOfxParamPropMax "OfxParamPropMax"
/* The display limits set the range of the slider, while kOfxParamPropMin and kOfxParamPropMax
   bound the value itself. */
#define kOfxParamPropDisplayMin "OfxParamPropDisplayMin"
#define kOfxParamPropDisplayMax "OfxParamPropDisplayMax"
#define kOfxParamPropDigits "OfxParamPropDigits"
#define kOfxParamPropIncrement "OfxParamPropIncrement"
#define kOfxParamPropHint "OfxParamPropHint"
#define kOfxParamPropScriptName "OfxParamPropScriptName"
#define kOfxParamPropParent "OfxParamPropParent"
#define kOfxParamPropEnabled "OfxParamPropEnabled"
#define kOfxParamPropSecret "OfxParamPropSecret"
#define kOfxParamPropAnimates "OfxParamPropAnimates"
#define kOfxParamPropEvaluateOnChange "OfxParamPropEvaluateOnChange"
/* Element i is the label of value i. Projects store the number, so inserting an option in the
   middle would change the meaning of saved values; new ones belong at the end. */
#define kOfxParamPropChoiceOption "OfxParamPropChoiceOption"
#define kOfxParamPropGroupOpen "OfxParamPropGroupOpen" /* 1.2 */
#define kOfxParamPropDimensionLabel "OfxParamPropDimensionLabel"

#define kOfxParamPropDoubleType "OfxParamPropDoubleType"
#define kOfxParamDoubleTypePlain "OfxParamDoubleTypePlain"
#define kOfxParamDoubleTypeAngle "OfxParamDoubleTypeAngle"
#define kOfxParamDoubleTypeScale "OfxParamDoubleTypeScale"
#define kOfxParamDoubleTypeXY "OfxParamDoubleTypeXY"
#define kOfxParamDoubleTypeXYAbsolute "OfxParamDoubleTypeXYAbsolute"

/* Says how the default is to be read. With normalised coordinates it is a fraction of the project
   size: 0.5 across a width of 1920 becomes 960. */
#define kOfxParamPropDefaultCoordinateSystem "OfxParamPropDefaultCoordinateSystem" /* 1.2 */
#define kOfxParamCoordinatesCanonical "OfxParamCoordinatesCanonical"
#define kOfxParamCoordinatesNormalised "OfxParamCoordinatesNormalised"

#ifdef __cplusplus
}
#endif

#endif /* TRELLISANT_OFX_API_H */
