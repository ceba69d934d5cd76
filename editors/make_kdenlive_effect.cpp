// Writes Kdenlive's description of the frei0r filter to the file named by
// its one argument (written whole or not at all).
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>

#include "editors/kdenlive_effect.h"

// Builds the XML in memory, writes it to a sibling file named OUTPUT.xml.tmp and renames that onto
// the target as the last step, so a failure earlier leaves an existing target untouched. Wrong
// usage returns 2, any caught failure 1.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.xml\n", argv[0]);
        return 2;
    }
    const std::filesystem::path output = argv[1];
    const std::filesystem::path partial = output.string() + ".tmp";
    try {
        const std::string xml = trellisant::editors::KdenliveEffectXml();
        {
            std::ofstream out(partial, std::ios::binary | std::ios::trunc);
            out << xml;
            // Closing flushes the buffer, so a full disk shows up in the test below.
            out.close();
            if (!out) {
                std::fprintf(stderr, "error: cannot write %s\n", partial.c_str());
                std::filesystem::remove(partial);
                return 1;
            }
        }
        std::filesystem::rename(partial, output);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        // The error_code overload keeps a failed cleanup from throwing out of the handler.
        std::error_code ignored;
        std::filesystem::remove(partial, ignored);
        return 1;
    }
    return 0;
}
