/*
 * Turns the bytes of a 64-bit Windows program or DLL into a PeImage that lists its headers,
 * sections, exports, imports and resources, without loading it. ParsePeImage walks the headers and
 * fills the section table first; the export, import and resource readers run after it, because
 * FileOffset needs that table to turn their relative virtual addresses into file positions. They
 * share one Reader, which checks a range against the end of the file before its bytes are used and
 * assembles numbers as little-endian on any host. Whatever does not fit ends the parse with a
 * PeFormatError naming the part concerned.
 */
#include "tests/windows/pe_image.h"

#include <cstddef>
#include <fstream>
#include <iterator>

namespace {

// Positions in the optional header's table of data directories, fixed by the format. They also
// index the three-element array in ParsePeImage, which must grow if a later directory is added.
constexpr std::size_t kExportDirectory = 0;
constexpr std::size_t kImportDirectory = 1;
constexpr std::size_t kResourceDirectory = 2;
// In resource entries this bit tells a name from a number in the first field, and a subdirectory
// from a data entry in the second.
constexpr std::uint32_t kHighBit = 0x80000000u;
constexpr std::uint64_t kImportByOrdinal = 0x8000000000000000ull;

// Guards against a looping or absurd file: no real table comes near these.
constexpr std::uint32_t kMaxTableEntries = 65536;
// A string of exactly 4096 characters is still accepted, since CString looks for the terminator
// before it checks the length.
constexpr std::size_t kMaxStringLength = 4096;

// An address of 0 means the image has no such table. The defaults therefore make a directory that
// the header does not list count as absent.
struct DataDirectory {
    std::uint32_t rva = 0;
    std::uint32_t size = 0;
};

struct Reader {
    // Held by reference, so the vector must outlive the Reader and must not be resized while it is
    // in use.
    const std::vector<std::uint8_t>& bytes;

    void Need(std::uint64_t offset, std::uint64_t count, const char* what) const {
        // Subtracting, rather than adding offset and count, cannot overflow. In a file of 100
        // bytes, offset 96 with count 8 is refused because 8 > 4, while offset 100 with count 0
        // passes.
        if (offset > bytes.size() || count > bytes.size() - offset) {
            throw PeFormatError(std::string(what) + ": beyond the end of the file (offset " +
                                std::to_string(offset) + ")");
        }
    }
    std::uint64_t Little(std::uint64_t offset, unsigned width, const char* what) const {
        Need(offset, width, what);
        std::uint64_t value = 0;
        // Starts at the last byte, the most significant one, and shifts it up as the others
        // follow: 50 45 00 00 becomes 0x00004550. The width may be at most 8, or the top bytes are
        // shifted out.
        for (unsigned i = width; i-- > 0;) {
            value = (value << 8) | bytes[static_cast<std::size_t>(offset) + i];
        }
        return value;
    }
    std::uint16_t U16(std::uint64_t offset, const char* what) const {
        return static_cast<std::uint16_t>(Little(offset, 2, what));
    }
    std::uint32_t U32(std::uint64_t offset, const char* what) const {
        return static_cast<std::uint32_t>(Little(offset, 4, what));
    }
    std::uint64_t U64(std::uint64_t offset, const char* what) const {
        return Little(offset, 8, what);
    }
    std::string CString(std::uint64_t offset, const char* what) const {
        std::string text;
        for (;;) {
            // Checked one byte at a time because the length is not known in advance; a string may
            // end on the very last byte of the file.
            Need(offset + text.size(), 1, what);
            const auto c = bytes[static_cast<std::size_t>(offset + text.size())];
            if (c == 0) return text;
            if (text.size() == kMaxStringLength)
                throw PeFormatError(std::string(what) + ": unterminated");
            text.push_back(static_cast<char>(c));
        }
    }
};

// File offset of a relative virtual address, through the section table.
std::uint64_t FileOffset(const PeImage& image, std::uint32_t rva, const char* what) {
    for (const PeSection& section : image.sections) {
        const std::uint64_t start = section.virtual_address;
        // The limit is the section's size in the file, not in memory: what lies beyond it is
        // zero-filled on loading and has no bytes to read. With a section at 0x1000, raw size
        // 0x200 and raw offset 0x400, address 0x1010 gives 0x410. Only the start is checked, so
        // callers still need Reader for the length.
        if (rva >= start && rva - start < section.raw_size) {
            return std::uint64_t{section.raw_offset} + (rva - start);
        }
    }
    throw PeFormatError(std::string(what) + ": address 0x" + std::to_string(rva) +
                        " lies in no section's file data");
}

void ReadExports(const Reader& in, PeImage& image, DataDirectory directory) {
    if (directory.rva == 0) return;
    const std::uint64_t at = FileOffset(image, directory.rva, "export directory");
    image.export_time_date_stamp = in.U32(at + 4, "export time stamp");
    image.export_dll_name =
        in.CString(FileOffset(image, in.U32(at + 12, "export name"), "export name"), "export name");
    // Can be larger than the number of names, because a function may be exported by ordinal alone.
    image.export_function_count = in.U32(at + 20, "export function count");
    const std::uint32_t name_count = in.U32(at + 24, "export name count");
    if (name_count > kMaxTableEntries) throw PeFormatError("export name count is absurd");
    const std::uint32_t names_rva = in.U32(at + 32, "export name table");
    // Must come before the table's address is resolved, since an image without export names may
    // have 0 there and FileOffset would throw.
    if (name_count == 0) return;
    const std::uint64_t names = FileOffset(image, names_rva, "export name table");
    for (std::uint32_t i = 0; i < name_count; ++i) {
        const std::uint32_t name_rva = in.U32(names + 4ull * i, "export name pointer");
        image.export_names.push_back(
            in.CString(FileOffset(image, name_rva, "export name"), "export name"));
    }
}

void ReadImports(const Reader& in, PeImage& image, DataDirectory directory) {
    if (directory.rva == 0) return;
    const std::uint64_t table = FileOffset(image, directory.rva, "import directory");
    // The table carries no count: 20-byte entries, one for each DLL, run until one whose three
    // addresses are all zero.
    for (std::uint32_t entry = 0;; ++entry) {
        if (entry == kMaxTableEntries) throw PeFormatError("import directory is not terminated");
        const std::uint64_t at = table + 20ull * entry;
        const std::uint32_t lookup_rva = in.U32(at, "import lookup table");
        const std::uint32_t name_rva = in.U32(at + 12, "import DLL name");
        const std::uint32_t address_rva = in.U32(at + 16, "import address table");
        if (lookup_rva == 0 && name_rva == 0 && address_rva == 0) return;
        PeImport import;
        import.dll = in.CString(FileOffset(image, name_rva, "import DLL name"), "import DLL name");
        // The lookup table is preferred because the address table may hold bound addresses instead
        // of names. Some linkers leave the lookup table out, and then the address table has the
        // same content on disk.
        const std::uint32_t thunks_rva = lookup_rva != 0 ? lookup_rva : address_rva;
        const std::uint64_t thunks = FileOffset(image, thunks_rva, "import thunks");
        for (std::uint32_t i = 0;; ++i) {
            if (i == kMaxTableEntries) throw PeFormatError("import thunks are not terminated");
            // Entries are 8 bytes wide in 64-bit images, which are the only ones ParsePeImage lets
            // through, and a zero entry ends the list.
            const std::uint64_t thunk = in.U64(thunks + 8ull * i, "import thunk");
            if (thunk == 0) break;
            // The top bit marks an import by number, held in the low 16 bits: 0x8000000000000011
            // is recorded as "#17".
            if ((thunk & kImportByOrdinal) != 0) {
                import.functions.push_back("#" + std::to_string(thunk & 0xFFFF));
            } else {
                const auto hint_name_rva = static_cast<std::uint32_t>(thunk & 0x7FFFFFFF);
                // The address leads to a two-byte hint followed by the name, hence the + 2 when
                // the string is read.
                const std::uint64_t hint_name = FileOffset(image, hint_name_rva, "import name");
                import.functions.push_back(in.CString(hint_name + 2, "import name"));
            }
        }
        image.imports.push_back(std::move(import));
    }
}

PeResourceKey ReadResourceKey(const Reader& in, std::uint64_t section_start, std::uint32_t field) {
    PeResourceKey key;
    // With the high bit clear the field is the numeric id itself; otherwise its other bits are the
    // name's offset from the start of the resource data, not a virtual address.
    if ((field & kHighBit) == 0) {
        key.id = field;
        return key;
    }
    // A name is a count of UTF-16 units followed by the units, no terminator.
    const std::uint64_t at = section_start + (field & ~kHighBit);
    const std::uint16_t length = in.U16(at, "resource name");
    key.is_name = true;
    for (std::uint16_t i = 0; i < length; ++i) {
        const std::uint16_t unit = in.U16(at + 2 + 2ull * i, "resource name");
        // Units outside ASCII become '?', one for each unit, so two names that differ only in such
        // characters look the same in the result.
        key.name.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
    }
    return key;
}

struct ResourceEntry {
    PeResourceKey key;
    // Decides what `offset` leads to: another directory when true, a data entry when false.
    bool is_directory = false;
    std::uint32_t offset = 0;  // from the start of the resource data
};

std::vector<ResourceEntry> ReadResourceDirectory(const Reader& in, std::uint64_t section_start,
                                                 std::uint32_t offset) {
    const std::uint64_t at = section_start + offset;
    // Named and numbered entries are counted separately but stored in one run. The sum can reach
    // 131070, too much for 16 bits.
    const std::uint32_t count = std::uint32_t{in.U16(at + 12, "resource directory")} +
                                in.U16(at + 14, "resource directory");
    std::vector<ResourceEntry> entries;
    for (std::uint32_t i = 0; i < count; ++i) {
        // Entries are 8 bytes each and follow the directory's 16-byte header.
        const std::uint64_t entry = at + 16 + 8ull * i;
        const std::uint32_t target = in.U32(entry + 4, "resource entry");
        // A target of 0x80000018 is a subdirectory at offset 0x18; the flag bit has to be removed
        // before the offset is used.
        entries.push_back({ReadResourceKey(in, section_start, in.U32(entry, "resource entry")),
                           (target & kHighBit) != 0, target & ~kHighBit});
    }
    return entries;
}

// The tree is type / name / language; anything deeper or shallower is refused.
void ReadResources(const Reader& in, PeImage& image, DataDirectory directory) {
    if (directory.rva == 0) return;
    const std::uint64_t start = FileOffset(image, directory.rva, "resource directory");
    // The fixed three levels also limit the depth, so a directory that points back at itself ends
    // in an error or a finite list instead of an endless walk.
    for (const ResourceEntry& type : ReadResourceDirectory(in, start, 0)) {
        if (!type.is_directory) throw PeFormatError("resource type entry is not a directory");
        for (const ResourceEntry& name : ReadResourceDirectory(in, start, type.offset)) {
            if (!name.is_directory) throw PeFormatError("resource name entry is not a directory");
            for (const ResourceEntry& language : ReadResourceDirectory(in, start, name.offset)) {
                if (language.is_directory || language.key.is_name) {
                    throw PeFormatError("resource language entry is malformed");
                }
                PeResource resource{type.key, name.key, language.key.id, 0, 0, {}};
                // Two kinds of address meet here: the data entry lies at an offset from the
                // resource start, but the address it contains is relative to the image and goes
                // through FileOffset.
                const std::uint64_t data_entry = start + language.offset;
                resource.data_rva = in.U32(data_entry, "resource data entry");
                const std::uint32_t size = in.U32(data_entry + 4, "resource data entry");
                const std::uint64_t data = FileOffset(image, resource.data_rva, "resource data");
                // Has to precede the copy, as moving the iterators past the end of the vector
                // would be undefined behaviour.
                in.Need(data, size, "resource data");
                resource.file_offset = static_cast<std::uint32_t>(data);
                const auto first = image.bytes.begin() + static_cast<std::ptrdiff_t>(data);
                resource.data.assign(first, first + size);
                image.resources.push_back(std::move(resource));
            }
        }
    }
}

}  // namespace

std::string PeResourceKey::Describe() const {
    // The quotes keep a resource named "5" apart from the one with id 5.
    return is_name ? "\"" + name + "\"" : std::to_string(id);
}

std::vector<std::uint8_t> ReadWholeFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw PeFormatError(path + ": cannot be opened");
    // Stream buffer iterators take the bytes as they are, without skipping whitespace. An empty
    // file gives an empty vector, which ParsePeImage then refuses at the DOS header.
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file),
                                    std::istreambuf_iterator<char>()};
    if (file.bad()) throw PeFormatError(path + ": read failed");
    return bytes;
}

PeImage ParsePeImage(std::vector<std::uint8_t> bytes) {
    PeImage image;
    image.bytes = std::move(bytes);
    // Bound only after the bytes have moved into the image, since it refers to that vector, which
    // stays unchanged until the parse is done.
    const Reader in{image.bytes};

    if (in.U16(0, "DOS header") != 0x5A4D) throw PeFormatError("no MZ signature");
    // The DOS header stores the position of the PE signature at 0x3C; the later header offsets are
    // all counted from there.
    const std::uint64_t pe = in.U32(0x3C, "DOS header");
    if (in.U32(pe, "PE signature") != 0x00004550) throw PeFormatError("no PE signature");
    const std::uint64_t coff = pe + 4;
    image.machine = in.U16(coff, "COFF header");
    const std::uint16_t section_count = in.U16(coff + 2, "COFF header");
    image.time_date_stamp = in.U32(coff + 4, "COFF header");
    const std::uint16_t optional_size = in.U16(coff + 16, "COFF header");
    image.characteristics = in.U16(coff + 18, "COFF header");

    const std::uint64_t optional = coff + 20;
    image.optional_magic = in.U16(optional, "optional header");
    // Has to be settled before the reads below, because 32-bit images keep these fields at other
    // offsets.
    if (image.optional_magic != kPeOptionalMagic64)
        throw PeFormatError("not a PE32+ (64-bit) image");
    image.image_base = in.U64(optional + 24, "optional header");
    const std::uint32_t directory_count = in.U32(optional + 108, "optional header");
    DataDirectory directories[3];
    // An image may declare fewer than three directories; those it lacks stay zero and their
    // readers return at once.
    for (std::size_t i = 0; i < 3 && i < directory_count; ++i) {
        directories[i] = {in.U32(optional + 112 + 8 * i, "data directory"),
                          in.U32(optional + 116 + 8 * i, "data directory")};
    }

    // The optional header's declared size, not a fixed one, locates the section table, because the
    // number of data directories varies.
    const std::uint64_t table = optional + optional_size;
    for (std::uint16_t i = 0; i < section_count; ++i) {
        const std::uint64_t at = table + 40ull * i;
        in.Need(at, 40, "section table");
        PeSection section;
        // A name that fills all 8 bytes has no terminator, so the loop also stops at the field's
        // end. The check above covers these direct reads.
        for (std::size_t c = 0; c < 8 && image.bytes[at + c] != 0; ++c) {
            section.name.push_back(static_cast<char>(image.bytes[at + c]));
        }
        section.virtual_size = in.U32(at + 8, "section table");
        section.virtual_address = in.U32(at + 12, "section table");
        section.raw_size = in.U32(at + 16, "section table");
        section.raw_offset = in.U32(at + 20, "section table");
        image.sections.push_back(section);
    }

    // These three must stay below the section loop: with no sections recorded, FileOffset would
    // refuse every address.
    ReadExports(in, image, directories[kExportDirectory]);
    ReadImports(in, image, directories[kImportDirectory]);
    ReadResources(in, image, directories[kResourceDirectory]);
    return image;
}
