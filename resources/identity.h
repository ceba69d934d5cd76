/*
 * The effect's identity: names, versions and capability flags. The property
 * list (pipl_words.h), the registration call, GlobalSetup and the about text
 * all take their values from here, so they cannot disagree.
 *
 * Plain preprocessor definitions only: the Windows resource compiler reads
 * this file too and understands nothing else.
 */
#ifndef TRELLISANT_RESOURCES_IDENTITY_H
#define TRELLISANT_RESOURCES_IDENTITY_H

#define TRELLISANT_DISPLAY_NAME "ZN Trellisant"
#define TRELLISANT_MATCH_NAME "ZN_Trellisant"
#define TRELLISANT_CATEGORY "Vorlenby"
#define TRELLISANT_ENTRY_POINT "EffectMain"
#define TRELLISANT_SUPPORT_URL ""
#define TRELLISANT_DESCRIPTION "Draws the lines of a Square / Diamond / Triangle / Hex grid."

/* Four-character code eFKT: an effect of this host. */
#define TRELLISANT_KIND 0x65464B54

/* Version of the effect API the module is written against. */
#define TRELLISANT_API_VERSION_MAJOR 13
#define TRELLISANT_API_VERSION_MINOR 29

/* Effect version 1.0.0, release stage, build 1, and its host packing. */
#define TRELLISANT_VERSION_MAJOR 1
#define TRELLISANT_VERSION_MINOR 0
#define TRELLISANT_VERSION_FIX 0
#define TRELLISANT_VERSION_STAGE 3
#define TRELLISANT_VERSION_BUILD 1
#define TRELLISANT_PACKED_VERSION 0x00080601

/* PF_OutFlag_SEND_UPDATE_PARAMS_UI */
#define TRELLISANT_OUT_FLAGS 0x04000000
/* PARAM_GROUP_START_COLLAPSED_FLAG | SUPPORTS_SMART_RENDER | FLOAT_COLOR_AWARE
   | SUPPORTS_THREADED_RENDERING */
#define TRELLISANT_OUT_FLAGS2 0x08001408

/* The "reserved information" word: the registration call and the property
   list's aeFL property carry different values. */
#define TRELLISANT_REGISTRATION_RESERVED_INFO 8
#define TRELLISANT_PIPL_RESERVED_INFO 0

#endif /* TRELLISANT_RESOURCES_IDENTITY_H */
