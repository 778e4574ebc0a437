// Hand-written GL program rows and render-texture images seen from C++: the values the
// array rows hand the engine, their errors, and images from newImage freed with the frame.
#include "bindings_cc.h"
#include "bindings/manual/cc/ManualRows.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/render/Renderer.h"
#include "engine/render/Material.h"
#include "engine/nodes/RenderTexture.h"
#include "tests/support/StubScriptEngine.h"
#include <gtest/gtest.h>
#include <lua.hpp>
#include <string>
#include <vector>

namespace {

// Gives each test its own Lua state with the bindings and their manual rows, and one GL program
// that is shared with the scripts as the global `program`. Tests set uniforms from Lua and read
// them back in C++.
class RenderRows : public ::testing::Test {
protected:
    void SetUp() override {
        L = luaL_newstate();
        luaL_openlibs(L);
        lua_open_ref_maps(L);
        register_cc_bindings(L);
        // Comes after the registration because it adds to the classes that call has set up.
        extend_cc_bindings(L);
        // The fixture owns the reference from new and gives it up in TearDown; until then the
        // program can be read from C++ whatever the scripts do with their value.
        program = new cc::GLProgram();
        lua_push_object(L, "cc.GLProgram", program);
        lua_setglobal(L, "program");
    }
    void TearDown() override {
        // The state closes first, while the program it refers to still exists; then the fixture's
        // reference goes, and last whatever the scripts left in the pool.
        lua_close(L);
        program->release();
        cc::AutoreleasePool::getInstance()->clear();
    }
    // Runs the chunk; gives "" on success, else the error text.
    std::string run(const char* chunk) {
        if (luaL_dostring(L, chunk) == 0) return "";
        std::string err = lua_tostring(L, -1);
        lua_pop(L, 1);
        return err;
    }
    // Copies the stored values for comparison; a location without any gives an empty vector
    // instead of a null pointer.
    std::vector<float> values(int location) {
        const std::vector<float>* v = program->getUniformValues(location);
        return v ? *v : std::vector<float>{};
    }
    lua_State* L = nullptr;
    cc::GLProgram* program = nullptr;
};

TEST_F(RenderRows, ArrayAndNumberRowsHandTheEngineTheirValues) {
    // The count is in elements, not numbers: 2 pairs take 4 values. The row returns its receiver,
    // so calls can be chained.
    ASSERT_EQ(run("assert(program:setUniformLocationWith2iv(1, {1, 2, 3, 4}, 2) == program)"), "");
    EXPECT_EQ(values(1), (std::vector<float>{1, 2, 3, 4}));
    // One 4x4 matrix takes 16 values; the table gives 10 and the other 6 arrive as zeros.
    ASSERT_EQ(run("program:setUniformLocationWithMatrix4fv(2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 1)"), "");
    EXPECT_EQ(values(2), (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 0, 0, 0, 0, 0}));
    // Integer rows cut the fraction, so 1.9 becomes 1, and an entry that is no number counts as 0.
    ASSERT_EQ(run("program:setUniformLocationWith3iv(3, {1.9, 'x', 3}, 1)"), "");
    EXPECT_EQ(values(3), (std::vector<float>{1, 0, 3}));
    ASSERT_EQ(run("program:setUniformLocationF32(4, 1)"), "");
    EXPECT_EQ(values(4), (std::vector<float>{1}));
    ASSERT_EQ(run("program:setUniformLocationF32(5, 1, 2, 3, 4)"), "");
    EXPECT_EQ(values(5), (std::vector<float>{1, 2, 3, 4}));
    // A count of zero with an empty table is no error and leaves no values at the location.
    ASSERT_EQ(run("program:setUniformLocationWithMatrix2fv(6, {}, 0)"), "");
    EXPECT_TRUE(values(6).empty());
    ASSERT_EQ(run("assert(program:getUniform('missing') == nil and program:getVertexAttrib('missing') == nil)"), "");
    ASSERT_EQ(run("assert(program:getProgram() == 0)"), "");

    // The needed size is the count times the values per element: 16777215 matrices of 16 make
    // 268435440, 3 pairs make 6 and one 3x3 matrix makes 9. A value that is no table, such as 7,
    // counts as holding 0.
    struct Case {
        const char* chunk;
        const char* error;
    } errors[] = {
        {"program:setUniformLocationWith3iv(1, {}, 'x')", "Parse params error in the lua_cc_GLProgram_setUniformLocationWith3iv"},
        {"program:setUniformLocationF32(1)", " cc.GLProgram:setUniformLocationF32 has wrong number of arguments: 1, was expecting 2\n"},
        {"program:setUniformLocationWith4iv(1, {})",
         "cc.GLProgram:setUniformLocationWith4iv has wrong number of arguments: 2, was expecting 3 \n"},
        {"program:setUniformLocationWith2iv(1, {}, 4294967295)",
         "Allocate intArray in the lua_cc_GLProgram_setUniformLocationWith2iv failed!"},
        {"cc.GLProgram:create('a')", "cc.GLProgram:create wrong number of arguments: 1, was expecting 2\n"},
        // A count the table does not hold is refused before anything is allocated for it.
        {"program:setUniformLocationWithMatrix4fv(1, {}, 16777215)",
         "cc.GLProgram:setUniformLocationWithMatrix4fv: a count of 16777215 needs 268435440 values but the table holds 0"},
        {"program:setUniformLocationWith2iv(1, {1, 2, 3}, 3)",
         "cc.GLProgram:setUniformLocationWith2iv: a count of 3 needs 6 values but the table holds 3"},
        {"program:setUniformLocationWithMatrix3fv(1, 7, 1)",
         "cc.GLProgram:setUniformLocationWithMatrix3fv: a count of 1 needs 9 values but the table holds 0"},
    };
    // luaL_error puts the caller's position first; the row's own text follows it.
    for (const Case& c : errors) {
        // Compares only the end of the message. The size test must come first, because the
        // unsigned subtraction would wrap around for a shorter message and compare would throw.
        const std::string err = run(c.chunk), want = c.error;
        EXPECT_TRUE(err.size() >= want.size() && err.compare(err.size() - want.size(), want.size(), want) == 0)
            << c.chunk << ": " << err;
    }
}

TEST_F(RenderRows, NewImageBelongsToTheFrameUnlessRetained) {
    // Leak checking shows an image that nothing frees.
    ASSERT_EQ(run(R"(
        local rt = cc.RenderTexture:create(3, 3)
        rt:clear(1, 0, 0, 1)
        for i = 1, 4 do assert(rt:newImage():getWidth() == 3) end
        kept = rt:newImage(false)
        kept:retain()
    )"), "");
    // Frees the four images and takes the pool's reference from the fifth, which now lives by the
    // script's retain alone until the release in the next chunk.
    cc::AutoreleasePool::getInstance()->clear();  // the frame's end
    ASSERT_EQ(run("assert(kept:getHeight() == 3); kept:release()"), "");
}

} // namespace
