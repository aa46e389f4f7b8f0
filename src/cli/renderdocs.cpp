// Run by the build: writes the renderer's manual page, its OPTIONS section
// made from the option table, and its bash completion script.
//   mandel_render_docs man TEMPLATE OUTPUT
//   mandel_render_docs bash-completion OUTPUT

#include "renderoptiondocs.h"

#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace {

std::string ReadFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + name);
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& name, const std::string& text) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
        throw std::runtime_error("cannot write " + name);
    }
}

} // namespace

int main(int argc, char** argv) {
    try {
        const std::string what = argc > 1 ? argv[1] : "";
        if (what == "man" && argc == 4) {
            WriteFile(argv[3], RenderManualPage(ReadFile(argv[2])));
        } else if (what == "bash-completion" && argc == 3) {
            WriteFile(argv[2], RenderBashCompletion());
        } else {
            std::fprintf(stderr, "usage: mandel_render_docs man TEMPLATE OUTPUT\n"
                                 "       mandel_render_docs bash-completion OUTPUT\n");
            return 2;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mandel_render_docs: %s\n", e.what());
        return 1;
    }
    return 0;
}
