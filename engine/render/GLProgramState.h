// Program states: the uniform values and attribute bindings of one use of a program,
// and the engine values a uniform can be bound to by name.
#pragma once
#include "engine/base/Ref.h"
#include "engine/base/Types.h"
#include "engine/render/GLProgram.h"
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace cc {

class Node;
class Texture2D;

// The engine values a uniform can be bound to by name (GLProgramState::setParameterAutoBinding),
// as a draw has them. The vertices a draw sends are multiplied by `model`, then by
// `viewProjection` (what u_MVPMatrix holds).
struct AutoBindingValues {
    Mat4 viewProjection;  // the projection times the camera's view
    Mat4 view;            // the camera's view; identity outside a camera's drawing
    Mat4 model;           // what the vertices still need: identity where they come placed in the world
    float time = 0;       // seconds of frames the director has run
};

// One uniform value of a program state, with its kind.
struct UniformValue {
    enum class Kind { FLOAT, INT, VEC2, VEC3, VEC4, MAT4, FLOAT_ARRAY, VEC2_ARRAY, VEC3_ARRAY, VEC4_ARRAY, TEXTURE };
    Kind kind = Kind::FLOAT;
    std::vector<float> floats;  // every kind but INT and TEXTURE; arrays hold count x size values
    int intValue = 0;           // INT, and the texture unit of TEXTURE
    Texture2D* texture = nullptr;  // retained
};

class GLProgramState : public Ref {
public:
    // Null for a null program.
    static GLProgramState* create(GLProgram* program);
    // One shared state per program (kept until GLProgramCache::destroyInstance).
    static GLProgramState* getOrCreateWithGLProgram(GLProgram* program);
    // The shared state of the cached program of that name; null when there is none.
    static GLProgramState* getOrCreateWithGLProgramName(const std::string& name);
    static GLProgramState* getOrCreateWithGLProgramName(const std::string& name, Texture2D* texture);
    // The program made from the two files (cached under their names and the defines).
    static GLProgramState* getOrCreateWithShaders(const std::string& vFile, const std::string& fFile,
                                                  const std::string& defines);
    // Forgets the shared states (GLProgramCache::destroyInstance calls it).
    static void dropSharedStates();
    // A node being destroyed is forgotten by every state bound to it.
    static void forgetNode(Node* node);

    ~GLProgramState() override;
    GLProgramState* clone() const;

    void setGLProgram(GLProgram* program);
    GLProgram* getGLProgram() const { return _program; }
    // A plain pointer: the node is not retained, and forgotten when it is destroyed.
    void setNodeBinding(Node* node);
    Node* getNodeBinding() const { return _node; }

    void setUniformInt(int location, int value);
    void setUniformInt(const std::string& name, int value);
    void setUniformFloat(int location, float value);
    void setUniformFloat(const std::string& name, float value);
    void setUniformVec2(int location, const Vec2& value);
    void setUniformVec2(const std::string& name, const Vec2& value);
    void setUniformVec3(int location, const Vec3& value);
    void setUniformVec3(const std::string& name, const Vec3& value);
    void setUniformVec4(int location, const Vec4& value);
    void setUniformVec4(const std::string& name, const Vec4& value);
    void setUniformMat4(int location, const Mat4& value);
    void setUniformMat4(const std::string& name, const Mat4& value);
    // `size` values behind the pointer; a null pointer holds none, so only a size of
    // 0 is taken with it (the others are refused with a log line).
    void setUniformFloatv(int location, ssize_t size, const float* pointer);
    void setUniformFloatv(const std::string& name, ssize_t size, const float* pointer);
    void setUniformVec2v(int location, ssize_t size, const Vec2* pointer);
    void setUniformVec2v(const std::string& name, ssize_t size, const Vec2* pointer);
    void setUniformVec3v(int location, ssize_t size, const Vec3* pointer);
    void setUniformVec3v(const std::string& name, ssize_t size, const Vec3* pointer);
    void setUniformVec4v(int location, ssize_t size, const Vec4* pointer);
    void setUniformVec4v(const std::string& name, ssize_t size, const Vec4* pointer);
    void setUniformTexture(int location, Texture2D* texture);
    void setUniformTexture(const std::string& name, Texture2D* texture);

    // The stored values; null when none was set.
    const UniformValue* getUniformValue(int location) const;
    const UniformValue* getUniformValue(const std::string& name) const;
    ssize_t getUniformCount() const { return static_cast<ssize_t>(_byName.size() + _byLocation.size()); }

    // Attribute bindings: the name, its component count and type, the stride and offset.
    void setVertexAttribPointer(const std::string& name, int size, unsigned int type, bool normalized, int stride,
                                long offset);
    ssize_t getVertexAttribCount() const { return static_cast<ssize_t>(_attribBindings.size()); }
    // Bits of the program's attribute locations that have a binding.
    uint32_t getVertexAttribsFlags() const;

    // Auto-bindings: the uniform gets the named engine value (docs/shaders.md) at every draw
    // with the state. A name the engine does not know is refused with a log line.
    void setParameterAutoBinding(const std::string& uniformName, const std::string& autoBinding);
    // Sets the uniform once to the named value as it is now (outside a draw: the projection
    // and model-view of the director's stacks).
    void applyAutoBinding(const std::string& uniformName, const std::string& autoBinding);
    const std::map<std::string, std::string>& getAutoBindings() const { return _autoBindings; }
    bool hasAutoBindings() const { return !_autoBindings.empty(); }
    // Sends the bound uniforms with the values of the draw under way (the program in use).
    void applyAutoBindings(const AutoBindingValues& values);
    // The values in force outside a draw, and the time inside one: filled by the source the
    // layer that keeps the matrix stacks and the clock installs (the director).
    using AutoBindingSource = void (*)(AutoBindingValues& values);
    static void setAutoBindingSource(AutoBindingSource source);
    static AutoBindingValues currentAutoBindingValues();

    // Applying uses the program and sends the values on the context; without one the
    // requests are only counted.
    void apply(const Mat4& modelView);
    void applyGLProgram(const Mat4& modelView);
    void applyAttributes(bool applyAttribFlags = true);
    void applyUniforms();
    unsigned int getAppliedCount() const { return _applied; }

private:
    GLProgramState() = default;
    UniformValue& slot(int location);
    UniformValue& slot(const std::string& name);
    template <class Key, class V>
    void setArray(const Key& key, UniformValue::Kind kind, ssize_t size, const V* pointer, int components);
    void sendUniform(int location, const UniformValue& value) const;

    GLProgram* _program = nullptr;
    Node* _node = nullptr;
    std::map<std::string, UniformValue> _byName;
    std::map<int, UniformValue> _byLocation;
    struct AttribBinding {
        int size;
        unsigned int type;
        bool normalized;
        int stride;
        long offset;
    };
    // Sends a binding's pointer into the bound array buffer when the program has the attribute.
    void sendAttribPointer(const std::string& name, const AttribBinding& binding) const;
    std::map<std::string, AttribBinding> _attribBindings;
    std::map<std::string, std::string> _autoBindings;
    int _nextTextureUnit = 0;
    unsigned int _applied = 0;
};

} // namespace cc
