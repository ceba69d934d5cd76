// Writes one of the editors' files, generated from the plug-in's parameter
// declaration, to the file named (written whole or not at all):
//   make_editor_file kdenlive OUTPUT.xml
//   make_editor_file shotcut-meta OUTPUT/meta.qml
//   make_editor_file shotcut-ui OUTPUT/ui.qml
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "editors/kdenlive_effect.h"
#include "editors/shotcut_filter.h"

namespace {

std::string Contents(std::string_view which) {
    if (which == "kdenlive") return trellisant::editors::KdenliveEffectXml();
    if (which == "shotcut-meta") return trellisant::editors::ShotcutMetaQml();
    if (which == "shotcut-ui") return trellisant::editors::ShotcutUiQml();
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || Contents(argv[1]).empty()) {
        std::fprintf(stderr, "usage: %s kdenlive|shotcut-meta|shotcut-ui OUTPUT\n", argv[0]);
        return 2;
    }
    const std::filesystem::path output = argv[2];
    const std::filesystem::path partial = output.string() + ".tmp";
    try {
        const std::string text = Contents(argv[1]);
        {
            std::ofstream out(partial, std::ios::binary | std::ios::trunc);
            out << text;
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
        std::error_code ignored;
        std::filesystem::remove(partial, ignored);
        return 1;
    }
    return 0;
}
