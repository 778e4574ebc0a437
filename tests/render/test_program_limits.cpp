// Shader sources a hostile script may hand over: macro bombs and oversized sources are refused
// before GL compiles them; uniform names longer than 255 characters are looked up whole.
#include "offscreen_frame.h"
#include "engine/render/ShaderSource.h"
#include <string>

namespace {

class ProgramLimits : public OffscreenFrame {};

const char* const kVertex = "attribute vec4 a_position;\nvoid main() { gl_Position = a_position; }\n";

// Ten macros each four times the one before: 4^10 tokens from a few hundred bytes (the real
// attack went to 2^40).
std::string macroBomb(int levels) {
    std::string s = "#define M0 1.0 + 1.0 +\n";
    for (int i = 1; i <= levels; ++i) {
        const std::string prev = "M" + std::to_string(i - 1);
        s += "#define M" + std::to_string(i) + " " + prev + " " + prev + " " + prev + " " + prev + "\n";
    }
    return s + "void main() { gl_FragColor = vec4(M" + std::to_string(levels) + " 1.0); }\n";
}

TEST(ShaderSource, MacroExpansionIsCountedAgainstItsBudget) {
    std::string why;
    EXPECT_TRUE(cc::checkShaderSource(macroBomb(5), &why)) << why;  // 4^5 x 4 tokens
    EXPECT_FALSE(cc::checkShaderSource(macroBomb(10), &why));
    EXPECT_NE(why.find("too many"), std::string::npos) << why;
    // Function-like macros doubling their argument, nested through lines of their own.
    std::string nested = "#define D(x) x x\n#define Q(x) D(D(x))\nfloat f() { return\n";
    for (int i = 0; i < 12; ++i) nested += "Q(\n";
    nested += "1.0";
    for (int i = 0; i < 12; ++i) nested += ")\n";
    EXPECT_FALSE(cc::checkShaderSource(nested + ";}\n", &why));
    // A macro that names itself stops there, as the preprocessor does.
    EXPECT_TRUE(cc::checkShaderSource("#define X X + 1\nfloat f() { return X; }\n", &why)) << why;
    // Undefined, a macro is plain text again.
    std::string defines = macroBomb(10);
    defines.resize(defines.find("void main"));
    EXPECT_TRUE(cc::checkShaderSource(defines + "#undef M10\nfloat f() { return M10; }\n", &why)) << why;
    EXPECT_FALSE(cc::checkShaderSource(std::string(cc::kMaxShaderSourceBytes + 1, ' '), &why));
    EXPECT_NE(why.find("larger than"), std::string::npos) << why;
}

TEST_F(ProgramLimits, MacroBombsAreRefusedBeforeCompilingAndLongUniformNamesAreFound) {
    auto* bomb = cc::GLProgram::createWithByteArrays(kVertex, macroBomb(16).c_str());
    ASSERT_NE(bomb, nullptr);
    EXPECT_FALSE(bomb->isLinked());
    EXPECT_NE(bomb->getFragmentShaderLog().find("macros"), std::string::npos) << bomb->getFragmentShaderLog();

    const std::string name = "u_" + std::string(300, 'n');
    const std::string fragment = "uniform vec4 " + name + ";\nvoid main() { gl_FragColor = " + name + "; }\n";
    auto* program = cc::GLProgram::createWithByteArrays(kVertex, fragment.c_str());
    ASSERT_NE(program, nullptr);
    ASSERT_TRUE(program->isLinked()) << program->getFragmentShaderLog();
    EXPECT_GE(program->getUniformLocation(name), 0);
    EXPECT_EQ(program->getUniformLocation(name.substr(0, 255)), -1);
}

} // namespace
