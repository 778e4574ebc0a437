// Converts a data document (a studio scene, ui layout, timeline...) between its JSON text and its
// binary form: docconvert [--to json|binary] INPUT OUTPUT. Without --to, JSON becomes binary and
// binary becomes JSON. The input is checked as every loader checks it (limits, one root object).
#include "engine/files/DataDocument.h"
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

int usage() {
    std::fprintf(stderr, "usage: docconvert [--to json|binary] INPUT OUTPUT\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::string to;
    int at = 1;
    if (argc > at && std::strcmp(argv[at], "--to") == 0) {
        if (argc <= at + 1) return usage();
        to = argv[at + 1];
        if (to != "json" && to != "binary") return usage();
        at += 2;
    }
    if (argc != at + 2) return usage();
    const std::string input = argv[at], output = argv[at + 1];
    std::ifstream in(input, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "docconvert: cannot read '%s'\n", input.c_str());
        return 1;
    }
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    cc::doc::Document document("docconvert");
    if (!document.parse(bytes.data(), bytes.size(), input, nullptr, 0)) return 1;  // the reason is logged
    if (to.empty()) to = document.wasBinary() ? "json" : "binary";
    const std::string converted =
        to == "json" ? cc::doc::toJson(document.root(), true) + "\n" : cc::doc::toBinary(document.root());
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out.write(converted.data(), static_cast<std::streamsize>(converted.size()));
    if (!out.flush()) {
        std::fprintf(stderr, "docconvert: cannot write '%s'\n", output.c_str());
        return 1;
    }
    return 0;
}
