/*
 * The module's property list (PiPL), 310 bytes, as the 155 little-endian
 * 16-bit words that make it up. This list is the only description of those
 * bytes: resources/pipl.h turns it into a byte array for C++, and the Windows
 * resource script includes it between BEGIN and END, where plain numbers are
 * 16-bit words. Hence only numbers, arithmetic and macros below; character
 * codes are written as numbers because the resource compiler has no
 * character literals.
 *
 * Layout: a 10-byte header (version 1, a zero long, the property count),
 * then per property the vendor code, the key, an identifier of 0 and the data
 * length (longs), followed by the data padded to a multiple of 4. A
 * four-character code is a long whose most significant byte is its first
 * character; a counted string is a length byte and its characters.
 */
/* Laid out by hand, one datum per line with its comment: */
/* clang-format off */
#include "identity.h"

/* Two bytes, the first one at the lower address. */
#define TRELLISANT_PIPL_BYTES(first, second) ((first) + (second) * 256)
/* A 32-bit value, low word first. */
#define TRELLISANT_PIPL_LONG(value) ((value) & 0xFFFF), (((value) / 65536) & 0xFFFF)
/* A four-character code given by its character codes, first character first. */
#define TRELLISANT_PIPL_CODE(a, b, c, d) TRELLISANT_PIPL_BYTES(d, c), TRELLISANT_PIPL_BYTES(b, a)
/* Property head: vendor 8BIM, the key, identifier 0, data length. */
#define TRELLISANT_PIPL_PROPERTY(a, b, c, d, length)                                        \
    TRELLISANT_PIPL_CODE(0x38, 0x42, 0x49, 0x4D), TRELLISANT_PIPL_CODE(a, b, c, d),         \
        TRELLISANT_PIPL_LONG(0), TRELLISANT_PIPL_LONG(length)

/* Header: list version 1, reserved long, 13 properties. */
1, TRELLISANT_PIPL_LONG(0), TRELLISANT_PIPL_LONG(13),

/* kind: an effect. */
TRELLISANT_PIPL_PROPERTY(0x6B, 0x69, 0x6E, 0x64, 4), /* kind */
TRELLISANT_PIPL_LONG(TRELLISANT_KIND),

/* name: counted "ZN Trellisant", 2 pad bytes. */
TRELLISANT_PIPL_PROPERTY(0x6E, 0x61, 0x6D, 0x65, 16), /* name */
TRELLISANT_PIPL_BYTES(13, 0x5A),   /* length, Z */
TRELLISANT_PIPL_BYTES(0x4E, 0x20), /* N, space */
TRELLISANT_PIPL_BYTES(0x54, 0x72), /* T r */
TRELLISANT_PIPL_BYTES(0x65, 0x6C), /* e l */
TRELLISANT_PIPL_BYTES(0x6C, 0x69), /* l i */
TRELLISANT_PIPL_BYTES(0x73, 0x61), /* s a */
TRELLISANT_PIPL_BYTES(0x6E, 0x74), /* n t */
0,

/* catg: counted "Vorlenby", 3 pad bytes. */
TRELLISANT_PIPL_PROPERTY(0x63, 0x61, 0x74, 0x67, 12), /* catg */
TRELLISANT_PIPL_BYTES(8, 0x56),    /* length, V */
TRELLISANT_PIPL_BYTES(0x6F, 0x72), /* o r */
TRELLISANT_PIPL_BYTES(0x6C, 0x65), /* l e */
TRELLISANT_PIPL_BYTES(0x6E, 0x62), /* n b */
TRELLISANT_PIPL_BYTES(0x79, 0),    /* y, pad */
0,

/* 8664: entry point on 64-bit Windows, "EffectMain" zero-terminated, 1 pad byte. */
TRELLISANT_PIPL_PROPERTY(0x38, 0x36, 0x36, 0x34, 12), /* 8664 */
TRELLISANT_PIPL_BYTES(0x45, 0x66), /* E f */
TRELLISANT_PIPL_BYTES(0x66, 0x65), /* f e */
TRELLISANT_PIPL_BYTES(0x63, 0x74), /* c t */
TRELLISANT_PIPL_BYTES(0x4D, 0x61), /* M a */
TRELLISANT_PIPL_BYTES(0x69, 0x6E), /* i n */
0,                                 /* terminator, pad */

/* ePVR: property-list version 2.0. */
TRELLISANT_PIPL_PROPERTY(0x65, 0x50, 0x56, 0x52, 4), /* ePVR */
2, 0,

/* eSVR: effect API version. */
TRELLISANT_PIPL_PROPERTY(0x65, 0x53, 0x56, 0x52, 4), /* eSVR */
TRELLISANT_API_VERSION_MAJOR, TRELLISANT_API_VERSION_MINOR,

/* eVER: effect version. */
TRELLISANT_PIPL_PROPERTY(0x65, 0x56, 0x45, 0x52, 4), /* eVER */
TRELLISANT_PIPL_LONG(TRELLISANT_PACKED_VERSION),

/* eINF: information flags, 2 bytes, then 2 pad bytes the length leaves out. */
TRELLISANT_PIPL_PROPERTY(0x65, 0x49, 0x4E, 0x46, 2), /* eINF */
0, 0,

/* eGLO: global flags. */
TRELLISANT_PIPL_PROPERTY(0x65, 0x47, 0x4C, 0x4F, 4), /* eGLO */
TRELLISANT_PIPL_LONG(TRELLISANT_OUT_FLAGS),

/* eGL2: global flags 2. */
TRELLISANT_PIPL_PROPERTY(0x65, 0x47, 0x4C, 0x32, 4), /* eGL2 */
TRELLISANT_PIPL_LONG(TRELLISANT_OUT_FLAGS2),

/* eMNA: match name, counted "ZN_Trellisant", 2 pad bytes. */
TRELLISANT_PIPL_PROPERTY(0x65, 0x4D, 0x4E, 0x41, 16), /* eMNA */
TRELLISANT_PIPL_BYTES(13, 0x5A),   /* length, Z */
TRELLISANT_PIPL_BYTES(0x4E, 0x5F), /* N _ */
TRELLISANT_PIPL_BYTES(0x54, 0x72), /* T r */
TRELLISANT_PIPL_BYTES(0x65, 0x6C), /* e l */
TRELLISANT_PIPL_BYTES(0x6C, 0x69), /* l i */
TRELLISANT_PIPL_BYTES(0x73, 0x61), /* s a */
TRELLISANT_PIPL_BYTES(0x6E, 0x74), /* n t */
0,

/* aeFL: reserved information. */
TRELLISANT_PIPL_PROPERTY(0x61, 0x65, 0x46, 0x4C, 4), /* aeFL */
TRELLISANT_PIPL_LONG(TRELLISANT_PIPL_RESERVED_INFO),

/* eURL: support address, an empty counted string, 3 pad bytes. */
TRELLISANT_PIPL_PROPERTY(0x65, 0x55, 0x52, 0x4C, 4), /* eURL */
0, 0
