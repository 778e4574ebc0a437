// Shader programs: sources, compile and link on the GL context when one exists, their
// attributes and uniforms.
#pragma once
#include "engine/base/Ref.h"
#include "engine/base/Types.h"
#include <map>
#include <string>
#include <vector>

namespace cc {

struct Uniform {
    int location = -1;
    int size = 0;
    unsigned int type = 0;
    std::string name;
};

struct VertexAttrib {
    unsigned int index = 0;
    int size = 0;
    unsigned int type = 0;
    std::string name;
};

// Layout of one vertex attribute of a 3d mesh.
struct MeshVertexAttrib {
    int size = 0;
    unsigned int type = 0;
    int vertexAttrib = 0;
    int attribSizeBytes = 0;
};

class GLProgram : public Ref {
public:
    // Attribute locations bound before every link, and the names the built-in programs use.
    enum { VERTEX_ATTRIB_POSITION = 0, VERTEX_ATTRIB_COLOR = 1, VERTEX_ATTRIB_TEX_COORD = 2 };
    static const char* const ATTRIBUTE_NAME_POSITION;
    static const char* const ATTRIBUTE_NAME_COLOR;
    static const char* const ATTRIBUTE_NAME_TEX_COORD;
    static const char* const UNIFORM_NAME_MVP_MATRIX;
    static const char* const UNIFORM_NAME_TEXTURE0;
    static const char* const UNIFORM_NAME_COLOR;

    // The program is returned (autoreleased) whether or not it compiled and linked;
    // its logs tell why not.
    static GLProgram* createWithByteArrays(const char* vShader, const char* fShader);
    static GLProgram* createWithByteArrays(const char* vShader, const char* fShader, const std::string& defines);
    static GLProgram* createWithByteArrays(const char* vShader, const char* fShader, const std::string& headers,
                                           const std::string& defines);
    static GLProgram* createWithFilenames(const std::string& vFile, const std::string& fFile);
    static GLProgram* createWithFilenames(const std::string& vFile, const std::string& fFile, const std::string& defines);
    static GLProgram* createWithFilenames(const std::string& vFile, const std::string& fFile, const std::string& headers,
                                          const std::string& defines);

    GLProgram() = default;
    ~GLProgram() override;

    // Keeps the sources and compiles both shaders. Without a GL context nothing is
    // compiled: false, with a log line. `defines` is a list of "NAME" or "NAME VALUE"
    // items separated by ';', each made a #define; `headers` is put before them.
    bool initWithByteArrays(const char* vShader, const char* fShader);
    bool initWithByteArrays(const char* vShader, const char* fShader, const std::string& defines);
    bool initWithByteArrays(const char* vShader, const char* fShader, const std::string& headers,
                            const std::string& defines);
    // The same with the sources read from files (false, with a log line, when one cannot be read).
    bool initWithFilenames(const std::string& vFile, const std::string& fFile);
    bool initWithFilenames(const std::string& vFile, const std::string& fFile, const std::string& defines);
    bool initWithFilenames(const std::string& vFile, const std::string& fFile, const std::string& headers,
                           const std::string& defines);
    // Links the compiled shaders and reads the active attributes and uniforms; false,
    // with a log line, without a context or compiled shaders.
    bool link();
    bool isLinked() const { return _linked; }
    void use();
    // Looks up the built-in uniforms and points the sampler at texture unit 0.
    void updateUniforms();
    void setUniformsForBuiltins();
    void setUniformsForBuiltins(const Mat4& modelView);
    // Drops the GL objects and everything learnt from them; the sources stay.
    void reset();
    // The same for objects of a context that is gone: their names are forgotten, not
    // deleted (in the current context they may name someone else's objects).
    void forgetContext();

    void bindAttribLocation(const std::string& attributeName, unsigned int index);
    int getAttribLocation(const std::string& attributeName) const;
    int getUniformLocation(const std::string& name) const;
    Uniform* getUniform(const std::string& name);
    VertexAttrib* getVertexAttrib(const std::string& name);
    const std::map<std::string, Uniform>& getUniforms() const { return _uniforms; }
    const std::map<std::string, VertexAttrib>& getVertexAttribs() const { return _attributes; }
    std::string getVertexShaderLog() const { return _vertexLog; }
    std::string getFragmentShaderLog() const { return _fragmentLog; }
    std::string getProgramLog() const { return _programLog; }
    unsigned int getProgram() const { return _program; }
    const std::string& getVertexSource() const { return _vertexSource; }
    const std::string& getFragmentSource() const { return _fragmentSource; }

    // Uniform values by location: sent to the context when the program is linked on
    // one, and kept as the last values given for each location either way.
    void setUniformLocationWith1i(int location, int i1);
    void setUniformLocationWith1f(int location, float f1);
    void setUniformLocationWith2f(int location, float f1, float f2);
    void setUniformLocationWith3f(int location, float f1, float f2, float f3);
    void setUniformLocationWith4f(int location, float f1, float f2, float f3, float f4);
    void setUniformLocationWith2iv(int location, const int* ints, unsigned int count);
    void setUniformLocationWith3iv(int location, const int* ints, unsigned int count);
    void setUniformLocationWith4iv(int location, const int* ints, unsigned int count);
    void setUniformLocationWithMatrix2fv(int location, const float* matrices, unsigned int count);
    void setUniformLocationWithMatrix3fv(int location, const float* matrices, unsigned int count);
    void setUniformLocationWithMatrix4fv(int location, const float* matrices, unsigned int count);
    const std::vector<float>* getUniformValues(int location) const;

private:
    bool compile(const std::string& headers, const std::string& defines);
    void keepValues(int location, std::vector<float> values);

    std::string _vertexSource, _fragmentSource;
    std::string _vertexLog, _fragmentLog, _programLog;
    unsigned int _program = 0, _vertexShader = 0, _fragmentShader = 0;
    bool _linked = false;
    std::map<std::string, unsigned int> _boundAttributes;
    std::map<std::string, VertexAttrib> _attributes;
    std::map<std::string, Uniform> _uniforms;
    std::map<int, std::vector<float>> _values;
};

} // namespace cc
