// scramble_script: writes a script file in the scrambled / enciphered chunk format (development tool).
#include "tools/scramble/ScriptScrambler.h"

#include "engine/files/FileUtils.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Returns 2 so that main can end with it directly, keeping a bad command line distinct from the
// status 1 of file errors.
int usage() {
    std::fprintf(stderr,
                 "usage: scramble_script [--mode 1..10] [--seed C] [--start S] [--end E] [--extra X]\n"
                 "                       [--key KEY] [--sign SIGN] [--bom] [--unmasked] IN OUT\n"
                 "  --key enciphers the text with XXTEA before scrambling (sign default \"XXTEA\");\n"
                 "  --unmasked writes against the table before the set-up adjusts it.\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    scramble_tool::ScrambleParams p;
    std::string key, sign = "XXTEA", in, out;
    bool bom = false, unmasked = false, haveKey = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Reads the option's number from the following argument and advances i, so the loop
        // doesn't see that argument again. Base 0 accepts decimal, 0x5C style hex and leading-zero
        // octal. A missing argument, trailing characters or a value outside lo..hi ends the
        // program with the usage status.
        auto next = [&](long lo, long hi) -> long {
            if (i + 1 >= argc) std::exit(usage());
            char* end = nullptr;
            long v = std::strtol(argv[++i], &end, 0);
            if (!end || *end || v < lo || v > hi) std::exit(usage());
            return v;
        };
        // The range is wider than the usage text's 1..10, so chunks with other mode bytes can be
        // written too; 255 is the most the single mode byte holds.
        if (a == "--mode") p.mode = static_cast<int>(next(0, 255));
        else if (a == "--seed") p.seed = static_cast<unsigned char>(next(0, 255));
        else if (a == "--start") p.start = static_cast<uint16_t>(next(0, cc::FileUtils::kTableSize - 1));
        else if (a == "--end") p.end = static_cast<uint16_t>(next(0, cc::FileUtils::kTableSize - 1));
        else if (a == "--extra") p.extra = static_cast<unsigned char>(next(0, 255));
        else if (a == "--key" && i + 1 < argc) { key = argv[++i]; haveKey = true; }
        else if (a == "--sign" && i + 1 < argc) sign = argv[++i];
        else if (a == "--bom") bom = true;
        else if (a == "--unmasked") unmasked = true;
        else if (!a.empty() && a[0] != '-' && in.empty()) in = a;
        else if (!a.empty() && a[0] != '-' && out.empty()) out = a;
        else return usage();
    }
    if (in.empty() || out.empty()) return usage();

    std::ifstream src(in, std::ios::binary);
    if (!src) {
        std::fprintf(stderr, "scramble_script: cannot read %s\n", in.c_str());
        return 1;
    }
    scramble_tool::Bytes text((std::istreambuf_iterator<char>(src)), std::istreambuf_iterator<char>());
    // The order fixes the layering: the mark is enciphered with the text, and the scramble comes
    // last so that its trailer ends the file.
    if (bom) text = scramble_tool::with_bom(text);
    if (haveKey) text = scramble_tool::encipher(text, key, sign);

    // Either branch builds a separate copy, so the shared table stays unmodified.
    const scramble_tool::Bytes table =
        unmasked ? scramble_tool::Bytes(cc::FileUtils::a, cc::FileUtils::a + cc::FileUtils::kTableSize)
                 : scramble_tool::masked_table(cc::FileUtils::a, cc::FileUtils::kTableSize);
    const scramble_tool::Bytes chunk = scramble_tool::scramble(table.data(), table.size(), text, p);

    // The input is already wholly in memory when this truncates the output.
    std::ofstream dst(out, std::ios::binary);
    dst.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(chunk.size()));
    // A failed open also leaves the stream in a failed state, so this test covers it too.
    if (!dst) {
        std::fprintf(stderr, "scramble_script: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}
