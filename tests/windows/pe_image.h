// Reading a 64-bit Windows executable or DLL (PE32+) without Windows: the
// headers, the export and import directories and the resource tree. Used to
// check the built module from Linux.
//
// Every read is bounds-checked; a malformed file raises PeFormatError with a
// message that says what was being read. Nothing here maps or runs the file.
#ifndef TRELLISANT_TESTS_WINDOWS_PE_IMAGE_H
#define TRELLISANT_TESTS_WINDOWS_PE_IMAGE_H

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

struct PeFormatError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct PeSection {
    std::string name;
    std::uint32_t virtual_address = 0;
    std::uint32_t virtual_size = 0;
    std::uint32_t raw_offset = 0;
    std::uint32_t raw_size = 0;
};

struct PeImport {
    std::string dll;
    std::vector<std::string> functions;  // "#<ordinal>" for imports by ordinal
};

// A resource name or identifier at one level of the tree.
struct PeResourceKey {
    bool is_name = false;
    std::string name;  // when is_name (UTF-16 reduced to ASCII; others become '?')
    std::uint32_t id = 0;

    std::string Describe() const;
};

struct PeResource {
    PeResourceKey type;
    PeResourceKey id;
    std::uint32_t language = 0;
    std::uint32_t data_rva = 0;
    std::uint32_t file_offset = 0;  // where the data starts in the file
    std::vector<std::uint8_t> data;
};

struct PeImage {
    std::vector<std::uint8_t> bytes;
    std::uint16_t machine = 0;
    std::uint16_t characteristics = 0;
    std::uint32_t time_date_stamp = 0;
    std::uint16_t optional_magic = 0;
    std::uint64_t image_base = 0;
    std::vector<PeSection> sections;

    std::string export_dll_name;
    std::uint32_t export_time_date_stamp = 0;
    std::uint32_t export_function_count = 0;
    std::vector<std::string> export_names;

    std::vector<PeImport> imports;
    std::vector<PeResource> resources;
};

inline constexpr std::uint16_t kPeMachineAmd64 = 0x8664;
inline constexpr std::uint16_t kPeOptionalMagic64 = 0x20B;
inline constexpr std::uint16_t kPeFileDll = 0x2000;

// Parses a whole file image. Raises PeFormatError.
PeImage ParsePeImage(std::vector<std::uint8_t> bytes);

// Reads a file into memory. Raises PeFormatError when it cannot be read.
std::vector<std::uint8_t> ReadWholeFile(const std::string& path);

#endif
