/*
 * The effect host's C interface, as far as effect modules and hosts of this
 * project use it: basic types, pixel layouts, worlds, parameter definitions,
 * the in/out data records, command numbers, error codes, flags, the smart
 * render records and callbacks, and the suite function tables.
 *
 * Rules shared by everything below:
 *  - Plain C types only, so the same header serves the effect module, the
 *    in-process test host and the offline host, in C and in C++.
 *  - Widths are exact: A_long is 32-bit signed, A_u_long 32-bit unsigned,
 *    fixed-point values are 16.16 in an A_long.
 *  - Pixels store their channels in the order alpha, red, green, blue.
 *  - Suite tables keep every slot up to the last one used, so a function sits
 *    at the same place in every host; slots nobody calls are PF_UnusedSlot.
 *  - Error codes are PF_Err (A_long); 0 is success.
 */
#ifndef TRELLISANT_HOST_API_H
#define TRELLISANT_HOST_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Basic types ---------------------------------------------------- */

typedef int32_t A_long;
typedef uint32_t A_u_long;
typedef int16_t A_short;
typedef uint16_t A_u_short;
typedef char A_char;
typedef uint8_t A_u_char;
typedef uint8_t A_Boolean;
typedef uint8_t PF_Boolean;
typedef A_long PF_Err;
typedef A_long A_Err;
typedef A_long SPErr;
typedef A_long PF_Fixed; /* 16.16 fixed point */
typedef double PF_FpLong;
typedef float PF_FpShort;
typedef A_long PF_ParamIndex;
typedef A_long PF_Cmd;
typedef A_long PF_ParamType;
typedef A_long PF_ParamFlags;
typedef A_long PF_ParamUIFlags;
typedef A_long PF_OutFlags;
typedef A_long PF_OutFlags2;
typedef A_long PF_Field;
typedef A_long PF_ChannelMask;
typedef A_long PF_PixelFormat;
typedef A_long AEGP_PluginID;
typedef A_long AEGP_DynStreamFlags;

/* Opaque handle the host gives every command; passed back in callbacks. */
typedef struct _PF_ProgressInfo* PF_ProgPtr;
typedef struct _AEGP_EffectRefOpaque* AEGP_EffectRefH;
typedef struct _AEGP_StreamRefOpaque* AEGP_StreamRefH;

/* Placeholder for suite slots this project never calls. */
typedef void (*PF_UnusedSlot)(void);

typedef struct {
    A_long num;
    A_u_long den;
} PF_RationalScale;

typedef struct {
    A_long left, top, right, bottom;
} PF_LRect;
typedef PF_LRect PF_Rect;

/* ---- Error codes ------------------------------------------------------ */

enum {
    PF_Err_NONE = 0,
    PF_Err_OUT_OF_MEMORY = 4,
    PF_Err_INTERNAL_STRUCT_DAMAGED = 512,
    PF_Err_INVALID_INDEX = 513,
    PF_Err_UNRECOGNIZED_PARAM_TYPE = 514,
    PF_Err_INVALID_CALLBACK = 515,
    PF_Err_BAD_CALLBACK_PARAM = 516
};

/* ---- Commands --------------------------------------------------------- */

enum {
    PF_Cmd_ABOUT = 0,
    PF_Cmd_GLOBAL_SETUP = 1,
    PF_Cmd_PARAMS_SETUP = 4,
    PF_Cmd_RENDER = 11,
    PF_Cmd_UPDATE_PARAMS_UI = 14,
    PF_Cmd_SMART_PRE_RENDER = 23,
    PF_Cmd_SMART_RENDER = 24
};

/* ---- Pixels and worlds ------------------------------------------------ */

typedef struct {
    A_u_char alpha, red, green, blue;
} PF_Pixel;

typedef struct {
    A_u_short alpha, red, green, blue; /* full scale 32768 */
} PF_Pixel16;

typedef struct {
    PF_FpShort alpha, red, green, blue; /* full scale 1.0 */
} PF_PixelFloat;

typedef PF_Pixel* PF_PixelPtr;

/* Pixel format codes: the four bytes in memory spell the name. */
enum {
    PF_PixelFormat_ARGB32 = 0x62677261,  /* "argb" */
    PF_PixelFormat_ARGB64 = 0x36316561,  /* "ae16" */
    PF_PixelFormat_ARGB128 = 0x32336561, /* "ae32" */
    PF_PixelFormat_INVALID = 0x44494c56  /* "VLID" */
};

/*
 * A pixel buffer. The pixel at column c, row r starts at
 * (char*)data + r * rowbytes + c * bytes-per-pixel, with the offset formed in
 * 64-bit arithmetic. Effects learn the depth from the World suite;
 * host_pixel_format is the host's own bookkeeping behind that answer.
 */
typedef struct {
    A_long world_flags;
    PF_PixelPtr data;
    A_long rowbytes;
    A_long width;
    A_long height;
    PF_Rect extent_hint;
    PF_PixelFormat host_pixel_format;
    void* host_reserved;
} PF_EffectWorld;
typedef PF_EffectWorld PF_LayerDef;

/* ---- Parameter definitions ------------------------------------------- */

enum {
    PF_Param_RESERVED = -1,
    PF_Param_LAYER = 0,
    PF_Param_SLIDER = 1,
    PF_Param_FIX_SLIDER = 2,
    PF_Param_ANGLE = 3,
    PF_Param_CHECKBOX = 4,
    PF_Param_COLOR = 5,
    PF_Param_POINT = 6,
    PF_Param_POPUP = 7,
    PF_Param_NO_DATA = 9,
    PF_Param_FLOAT_SLIDER = 10,
    PF_Param_GROUP_START = 13,
    PF_Param_GROUP_END = 14
};

enum { PF_ParamFlag_COLLAPSE_TWIRLY = 0x20, PF_ParamFlag_SUPERVISE = 0x40 };

enum { PF_PUI_DISABLED = 0x20 };

enum { PF_ValueDisplayFlag_NONE = 0, PF_ValueDisplayFlag_PERCENT = 1 };

#define PF_MAX_EFFECT_PARAM_NAME_LEN 31
#define PF_MAX_EFFECT_MSG_LEN 255
#define PF_MAX_SLIDER_STR_LEN 31

typedef struct {
    A_long value;
    A_char value_str[PF_MAX_SLIDER_STR_LEN + 1];
    A_char value_desc[PF_MAX_SLIDER_STR_LEN + 1];
    A_long valid_min, valid_max;
    A_long slider_min, slider_max;
    A_long dephault;
} PF_SliderDef;

typedef struct {
    PF_FpLong value;
    PF_FpShort valid_min, valid_max;
    PF_FpShort slider_min, slider_max;
    PF_FpShort dephault;
    A_short precision;
    A_short display_flags;
    A_u_long fs_flags;
    PF_FpShort curve_tolerance;
} PF_FloatSliderDef;

typedef struct {
    PF_Fixed value; /* degrees, 16.16 */
    PF_Fixed dephault;
    PF_Fixed valid_min, valid_max;
} PF_AngleDef;

typedef struct {
    A_long value; /* non-zero = on */
    A_long dephault;
    const A_char* nameptr;
} PF_CheckBoxDef;

typedef struct {
    PF_Pixel value;
    PF_Pixel dephault;
} PF_ColorDef;

/* Values in layer pixels; a default is a percentage of the layer size. */
typedef struct {
    PF_Fixed x_value;
    PF_Fixed y_value;
    PF_Boolean restrict_bounds;
    PF_Fixed x_dephault;
    PF_Fixed y_dephault;
} PF_PointDef;

typedef struct {
    A_long value; /* 1-based choice number */
    A_short num_choices;
    A_short dephault;
    const A_char* namesptr; /* choices separated by '|' */
} PF_PopupDef;

typedef union {
    PF_LayerDef ld;
    PF_SliderDef sd;
    PF_FloatSliderDef fs_d;
    PF_AngleDef ad;
    PF_CheckBoxDef bd;
    PF_ColorDef cd;
    PF_PointDef td;
    PF_PopupDef pd;
} PF_ParamDefUnion;

typedef struct {
    union {
        A_long id; /* persistent identifier, stored in projects */
        A_long change_flags;
    } uu;
    PF_ParamUIFlags ui_flags;
    PF_ParamType param_type;
    A_char name[PF_MAX_EFFECT_PARAM_NAME_LEN + 1];
    PF_ParamFlags flags;
    PF_ParamDefUnion u;
} PF_ParamDef;
typedef PF_ParamDef* PF_ParamDefPtr;
typedef PF_ParamDef** PF_ParamList;

/* ---- In and out data -------------------------------------------------- */

typedef struct {
    PF_Err (*checkout_param)(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long what_time,
                             A_long time_step, A_u_long time_scale, PF_ParamDef* param);
    PF_Err (*checkin_param)(PF_ProgPtr effect_ref, PF_ParamDef* param);
    /* index -1 appends after the parameters already declared */
    PF_Err (*add_param)(PF_ProgPtr effect_ref, PF_ParamIndex index, PF_ParamDefPtr def);
} PF_InteractCallbacks;

struct SPBasicSuite;

typedef struct {
    PF_InteractCallbacks inter;
    PF_ProgPtr effect_ref;
    A_long current_time;
    A_long time_step;
    A_u_long time_scale;
    A_long width; /* layer size at full resolution */
    A_long height;
    A_long output_origin_x; /* output buffer origin in layer pixels */
    A_long output_origin_y;
    PF_RationalScale downsample_x;
    PF_RationalScale downsample_y;
    struct SPBasicSuite* pica_basicP;
} PF_InData;

enum { PF_OutFlag_NONE = 0, PF_OutFlag_SEND_UPDATE_PARAMS_UI = 0x04000000 };

enum {
    PF_OutFlag2_NONE = 0,
    PF_OutFlag2_PARAM_GROUP_START_COLLAPSED_FLAG = 0x00000008,
    PF_OutFlag2_SUPPORTS_SMART_RENDER = 0x00000400,
    PF_OutFlag2_FLOAT_COLOR_AWARE = 0x00001000,
    PF_OutFlag2_SUPPORTS_THREADED_RENDERING = 0x08000000
};

typedef struct {
    A_u_long my_version;
    A_long num_params;
    PF_OutFlags out_flags;
    PF_OutFlags2 out_flags2;
    A_char return_msg[PF_MAX_EFFECT_MSG_LEN + 1];
} PF_OutData;

/* ---- Smart render ----------------------------------------------------- */

typedef struct {
    PF_LRect rect;
    PF_Field field;
    PF_ChannelMask channel_mask;
    PF_Boolean preserve_rgb_of_zero_alpha;
    A_char unused[3];
    A_long reserved[4];
} PF_RenderRequest;

typedef struct {
    PF_LRect result_rect;
    PF_LRect max_result_rect;
    PF_RationalScale par;
    A_long solid;
    A_long ref_width;
    A_long ref_height;
} PF_CheckoutResult;

typedef void (*PF_DeletePreRenderDataFunc)(void* pre_render_data);

typedef struct {
    PF_RenderRequest output_request;
    A_short bitdepth;
} PF_PreRenderInput;

typedef struct {
    PF_LRect result_rect;
    PF_LRect max_result_rect;
    PF_Boolean solid;
    void* pre_render_data;
    PF_DeletePreRenderDataFunc delete_pre_render_data_func;
} PF_PreRenderOutput;

typedef struct {
    PF_Err (*checkout_layer)(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long checkout_idL,
                             const PF_RenderRequest* req, A_long what_time, A_long time_step,
                             A_u_long time_scale, PF_CheckoutResult* checkout_result);
} PF_PreRenderCallbacks;

typedef struct {
    PF_PreRenderInput* input;
    PF_PreRenderOutput* output;
    PF_PreRenderCallbacks* cb;
} PF_PreRenderExtra;

typedef struct {
    PF_RenderRequest output_request;
    A_short bitdepth;
    void* pre_render_data;
} PF_SmartRenderInput;

typedef struct {
    PF_Err (*checkout_layer_pixels)(PF_ProgPtr effect_ref, A_long checkout_idL,
                                    PF_EffectWorld** pixels);
    PF_Err (*checkin_layer_pixels)(PF_ProgPtr effect_ref, A_long checkout_idL);
    PF_Err (*checkout_output)(PF_ProgPtr effect_ref, PF_EffectWorld** output);
} PF_SmartRenderCallbacks;

typedef struct {
    PF_SmartRenderInput* input;
    PF_SmartRenderCallbacks* cb;
} PF_SmartRenderExtra;

/* ---- Basic suite and suites ------------------------------------------- */

typedef struct SPBasicSuite {
    SPErr (*AcquireSuite)(const char* name, A_long version, const void** suite);
    SPErr (*ReleaseSuite)(const char* name, A_long version);
} SPBasicSuite;

#define kPFANSISuite "PF ANSI Suite"
#define kPFANSISuiteVersion1 1
#define kPFParamUtilsSuite "PF Param Utils Suite"
#define kPFParamUtilsSuiteVersion3 3
#define kPFWorldSuite "PF World Suite"
#define kPFWorldSuiteVersion2 2
#define kPFIterate8Suite "PF Iterate8 Suite"
#define kPFIterate8SuiteVersion2 2
#define kPFIterate16Suite "PF iterate16 Suite"
#define kPFIterate16SuiteVersion2 2
#define kPFIterateFloatSuite "PF iterateFloat Suite"
#define kPFIterateFloatSuiteVersion1 1
#define kAEGPPFInterfaceSuite "AEGP PF Interface Suite"
#define kAEGPPFInterfaceSuiteVersion1 1
#define kAEGPStreamSuite "AEGP Stream Suite"
#define kAEGPStreamSuiteVersion11 11
#define kAEGPDynamicStreamSuite "AEGP Dynamic Stream Suite"
#define kAEGPDynamicStreamSuiteVersion5 5
#define kAEGPEffectSuite "AEGP Effect Suite"
#define kAEGPEffectSuiteVersion5 5

typedef struct {
    PF_UnusedSlot unused[15]; /* slots 0..14: the maths functions */
    A_long (*sprintf)(A_char* buffer, const A_char* format, ...); /* slot 15 */
} PF_ANSICallbacksSuite1;

typedef struct {
    PF_Err (*PF_UpdateParamUI)(PF_ProgPtr effect_ref, PF_ParamIndex param_index,
                               const PF_ParamDef* param_def); /* slot 0 */
} PF_ParamUtilsSuite3;

typedef struct {
    PF_UnusedSlot unused[2]; /* slots 0, 1: new and dispose world */
    PF_Err (*PF_GetPixelFormat)(const PF_EffectWorld* world,
                                PF_PixelFormat* pixel_format); /* slot 2 */
} PF_WorldSuite2;

typedef PF_Err (*PF_IteratePixel8Func)(void* refcon, A_long x, A_long y, PF_Pixel* in,
                                       PF_Pixel* out);
typedef PF_Err (*PF_IteratePixel16Func)(void* refcon, A_long x, A_long y, PF_Pixel16* in,
                                        PF_Pixel16* out);
typedef PF_Err (*PF_IteratePixelFloatFunc)(void* refcon, A_long x, A_long y, PF_PixelFloat* in,
                                           PF_PixelFloat* out);

/*
 * iterate: calls pix_fn once for every pixel of dst (or of area, when given),
 * handing it the src pixel at the same position; may call it from several
 * threads at once. progress_base and progress_final scale the host's progress.
 */
typedef struct {
    PF_Err (*iterate)(PF_InData* in_data, A_long progress_base, A_long progress_final,
                      PF_EffectWorld* src, const PF_Rect* area, void* refcon,
                      PF_IteratePixel8Func pix_fn, PF_EffectWorld* dst); /* slot 0 */
} PF_Iterate8Suite2;

typedef struct {
    PF_Err (*iterate)(PF_InData* in_data, A_long progress_base, A_long progress_final,
                      PF_EffectWorld* src, const PF_Rect* area, void* refcon,
                      PF_IteratePixel16Func pix_fn, PF_EffectWorld* dst); /* slot 0 */
} PF_Iterate16Suite2;

typedef struct {
    PF_Err (*iterate)(PF_InData* in_data, A_long progress_base, A_long progress_final,
                      PF_EffectWorld* src, const PF_Rect* area, void* refcon,
                      PF_IteratePixelFloatFunc pix_fn, PF_EffectWorld* dst); /* slot 0 */
} PF_iterateFloatSuite1;

typedef struct {
    PF_UnusedSlot unused[1]; /* slot 0: effect layer */
    A_Err (*AEGP_GetNewEffectForEffect)(AEGP_PluginID plugin_id, PF_ProgPtr effect_ref,
                                        AEGP_EffectRefH* effect); /* slot 1 */
} AEGP_PFInterfaceSuite1;

typedef struct {
    PF_UnusedSlot unused_0_4[5]; /* slots 0..4 */
    A_Err (*AEGP_GetNewEffectStreamByIndex)(AEGP_PluginID plugin_id, AEGP_EffectRefH effect,
                                            PF_ParamIndex param_index,
                                            AEGP_StreamRefH* stream); /* slot 5 */
    PF_UnusedSlot unused_6;                                           /* slot 6 */
    A_Err (*AEGP_DisposeStream)(AEGP_StreamRefH stream);              /* slot 7 */
} AEGP_StreamSuite11;

enum {
    AEGP_DynStreamFlag_ACTIVE_EYEBALL = 0,
    AEGP_DynStreamFlag_HIDDEN = 2,
    AEGP_DynStreamFlag_DISABLED = 4
};

typedef struct {
    PF_UnusedSlot unused_0_5[6]; /* slots 0..5 */
    A_Err (*AEGP_SetDynamicStreamFlag)(AEGP_StreamRefH stream, AEGP_DynStreamFlags one_flag,
                                       A_Boolean undoable, A_Boolean set); /* slot 6 */
} AEGP_DynamicStreamSuite5;

typedef struct {
    PF_UnusedSlot unused_0_7[8];                         /* slots 0..7 */
    A_Err (*AEGP_DisposeEffect)(AEGP_EffectRefH effect); /* slot 8 */
} AEGP_EffectSuite5;

/* ---- Entry points ----------------------------------------------------- */

typedef void* PF_PluginDataPtr;

typedef PF_Err (*PF_PluginDataCB2)(PF_PluginDataPtr host_ptr, const A_u_char* name,
                                   const A_u_char* match_name, const A_u_char* category,
                                   const A_u_char* entry_point_name, A_long kind,
                                   A_long api_version_major, A_long api_version_minor,
                                   A_long reserved_info, const A_u_char* support_url);

typedef PF_Err (*PluginDataEntryFunction2Ptr)(PF_PluginDataPtr host_ptr, PF_PluginDataCB2 callback,
                                              SPBasicSuite* basic, const char* host_name,
                                              const char* host_version);

typedef PF_Err (*PF_EffectMainFunc)(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                                    PF_ParamDef* params[], PF_LayerDef* output, void* extra);

/* Four-character codes are compared as 32-bit values, first character highest. */
#define PF_FOURCC(a, b, c, d) \
    ((A_long)(((A_u_long)(a) << 24) | ((A_u_long)(b) << 16) | ((A_u_long)(c) << 8) | (A_u_long)(d)))
#define PF_Kind_EFFECT PF_FOURCC('e', 'F', 'K', 'T')

/* PF_VERSION packing: build 0..8, stage 9..10, bug 11..14, minor 15..18, major 19..21. */
#define PF_VERSION(major, minor, bug, stage, build)                                 \
    ((A_u_long)((((A_u_long)(major)&0x7) << 19) | (((A_u_long)(minor)&0xF) << 15) | \
                (((A_u_long)(bug)&0xF) << 11) | (((A_u_long)(stage)&0x3) << 9) |    \
                ((A_u_long)(build)&0x1FF)))
enum { PF_Stage_DEVELOP = 0, PF_Stage_ALPHA = 1, PF_Stage_BETA = 2, PF_Stage_RELEASE = 3 };

#ifdef __cplusplus
}
#endif

#endif /* TRELLISANT_HOST_API_H */
