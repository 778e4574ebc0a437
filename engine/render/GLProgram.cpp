// Shader programs on the GL context: compile, link, attributes and uniforms.
#include "engine/render/GLProgram.h"
#include "engine/render/ShaderSource.h"
#include "engine/files/FileUtils.h"
#include "engine/render/GLState.h"
#include "engine/base/Log.h"

#include <GL/glew.h>
#include <algorithm>
#include <vector>

namespace cc {

// Builds a shader program from two sources or files and keeps a record of what it contains.
// Initialising compiles the shaders and creates the program, link then fixes the attribute slots
// and lists the active attributes and uniforms, and updateUniforms points the texture sampler at
// unit 0; the create functions run these steps in that order. Lookups answer from the lists that
// link filled, not from GL. The uniform setters record each value by location and send it only
// when the program is linked and a context exists. Failures are logged and kept as text for the
// stage that failed.
const char* const GLProgram::ATTRIBUTE_NAME_POSITION = "a_position";
const char* const GLProgram::ATTRIBUTE_NAME_COLOR = "a_color";
const char* const GLProgram::ATTRIBUTE_NAME_TEX_COORD = "a_texCoord";
// A shader may do without this uniform: setUniformsForBuiltins then finds location -1 and sends
// nothing.
const char* const GLProgram::UNIFORM_NAME_MVP_MATRIX = "u_MVPMatrix";
const char* const GLProgram::UNIFORM_NAME_TEXTURE0 = "u_texture0";
const char* const GLProgram::UNIFORM_NAME_COLOR = "u_color";

namespace {

const char* const kNoContext = "no GL context: the shader was not compiled";

// "A;B 1" -> "#define A\n#define B 1\n".
std::string defineLines(const std::string& defines) {
    std::string out;
    size_t start = 0;
    // The `<=` lets the last item through and ends after it. For "A;B 1" the start goes 0, 2, 6,
    // and 6 is past the size of 5. An empty string makes one round with an empty item.
    while (start <= defines.size()) {
        size_t end = defines.find(';', start);
        if (end == std::string::npos) end = defines.size();
        const std::string item = defines.substr(start, end - start);
        // Blank items, as from a trailing ';' or from ";;", are skipped, because a bare "#define"
        // would not compile.
        if (item.find_first_not_of(" \t") != std::string::npos) out += "#define " + item + "\n";
        start = end + 1;
    }
    return out;
}

// Shaders and programs have separate query calls in GL, so `program` tells which kind of name
// `object` is.
std::string shaderLog(GLuint object, bool program) {
    GLint length = 0;
    if (program)
        glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
    else
        glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
    if (length <= 0) return std::string();
    std::string log(static_cast<size_t>(length), '\0');
    if (program)
        glGetProgramInfoLog(object, length, nullptr, &log[0]);
    else
        glGetShaderInfoLog(object, length, nullptr, &log[0]);
    // The reported length counts the terminating zero: a length of 12 means 11 characters of text,
    // and the string is cut to those.
    log.resize(log.find('\0') == std::string::npos ? log.size() : log.find('\0'));
    return log;
}

// Returns the shader's name, or 0 when it did not compile. `log` is filled either way, so warnings
// of a good shader are kept as well.
GLuint compileShader(GLenum kind, const std::string& prefix, const std::string& source, std::string* log) {
    GLuint shader = glCreateShader(kind);
    // GL joins the two strings into one source, so the defines stand ahead of the shader's text
    // without a copy being made. The null lengths mean that both end at their zero.
    const GLchar* parts[] = {prefix.c_str(), source.c_str()};
    glShaderSource(shader, 2, parts, nullptr);
    glCompileShader(shader);
    GLint status = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    *log = shaderLog(shader, false);
    if (status != GL_TRUE) {
        // The log has been read by now; it could not be asked for once the shader is deleted.
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

} // namespace

GLProgram::~GLProgram() { reset(); }

// The body of each create function. The results of init and link are not looked at: a program
// whose shaders failed is returned all the same, not null, with the reason in its logs. After such
// a failure the later steps find nothing to work on, as link refuses without a program and
// updateUniforms finds no sampler.
#define GLPROGRAM_CREATE(init, ...)                \
    auto* program = new GLProgram();               \
    program->init(__VA_ARGS__);                    \
    program->link();                               \
    program->updateUniforms();                     \
    program->autorelease();                        \
    return program;

GLProgram* GLProgram::createWithByteArrays(const char* v, const char* f) { GLPROGRAM_CREATE(initWithByteArrays, v, f) }
GLProgram* GLProgram::createWithByteArrays(const char* v, const char* f, const std::string& defines) {
    GLPROGRAM_CREATE(initWithByteArrays, v, f, defines)
}
// With three arguments the last is the defines; with four, the headers come before them.
GLProgram* GLProgram::createWithByteArrays(const char* v, const char* f, const std::string& headers,
                                           const std::string& defines) {
    GLPROGRAM_CREATE(initWithByteArrays, v, f, headers, defines)
}
GLProgram* GLProgram::createWithFilenames(const std::string& v, const std::string& f) {
    GLPROGRAM_CREATE(initWithFilenames, v, f)
}
GLProgram* GLProgram::createWithFilenames(const std::string& v, const std::string& f, const std::string& defines) {
    GLPROGRAM_CREATE(initWithFilenames, v, f, defines)
}
GLProgram* GLProgram::createWithFilenames(const std::string& v, const std::string& f, const std::string& headers,
                                          const std::string& defines) {
    GLPROGRAM_CREATE(initWithFilenames, v, f, headers, defines)
}
#undef GLPROGRAM_CREATE

bool GLProgram::initWithByteArrays(const char* v, const char* f) { return initWithByteArrays(v, f, "", ""); }
bool GLProgram::initWithByteArrays(const char* v, const char* f, const std::string& defines) {
    return initWithByteArrays(v, f, "", defines);
}
bool GLProgram::initWithByteArrays(const char* v, const char* f, const std::string& headers,
                                   const std::string& defines) {
    // Gives up the shaders, program and records of an earlier initialisation, so that the same
    // object can be built again without leaking them.
    reset();
    // A null source counts as empty text.
    _vertexSource = v ? v : "";
    _fragmentSource = f ? f : "";
    return compile(headers, defines);
}

bool GLProgram::initWithFilenames(const std::string& v, const std::string& f) { return initWithFilenames(v, f, "", ""); }
bool GLProgram::initWithFilenames(const std::string& v, const std::string& f, const std::string& defines) {
    return initWithFilenames(v, f, "", defines);
}
bool GLProgram::initWithFilenames(const std::string& v, const std::string& f, const std::string& headers,
                                  const std::string& defines) {
    FileUtils* files = FileUtils::getInstance();
    // Both files are read before anything is changed, but a failure still resets the program: what
    // it held before is gone.
    const std::string vertex = files->getStringFromFile(files->fullPathForFilename(v));
    const std::string fragment = files->getStringFromFile(files->fullPathForFilename(f));
    // An empty file is treated like one that cannot be read. When both are empty, the log names
    // the vertex shader.
    if (vertex.empty() || fragment.empty()) {
        reset();
        _vertexSource = vertex;
        _fragmentSource = fragment;
        cc::log("GLProgram: cannot read the shader %s", (vertex.empty() ? v : f).c_str());
        return false;
    }
    return initWithByteArrays(vertex.c_str(), fragment.c_str(), headers, defines);
}

// Leaves a program with both shaders attached but not linked; link must follow before it can be
// used. When it returns false, `_program` is still 0, which link takes as the sign to refuse.
bool GLProgram::compile(const std::string& headers, const std::string& defines) {
    if (!GL::hasContext()) {
        _vertexLog = _fragmentLog = kNoContext;
        cc::log("GLProgram: %s", kNoContext);
        return false;
    }
    // A directive needs a line of its own, so headers without a final newline get one: "#version
    // 120" with defines "A" gives "#version 120\n#define A\n". Headers come first because #version
    // has to precede everything but comments and blank space.
    const std::string prefix = headers + (headers.empty() || headers.back() == '\n' ? "" : "\n") + defineLines(defines);
    // Refused before GL sees them: sources over the size limit or whose macros expand past the budget.
    for (std::string* source : {&_vertexSource, &_fragmentSource}) {
        std::string why;
        if (!checkShaderSource(prefix + *source, &why)) {
            (source == &_vertexSource ? _vertexLog : _fragmentLog) = why;
            cc::log("GLProgram: a shader was refused: %s", why.c_str());
            return false;
        }
    }
    // The second shader is compiled even when the first fails, so that both logs are there. A
    // shader that did compile stays until reset deletes it.
    _vertexShader = compileShader(GL_VERTEX_SHADER, prefix, _vertexSource, &_vertexLog);
    _fragmentShader = compileShader(GL_FRAGMENT_SHADER, prefix, _fragmentSource, &_fragmentLog);
    if (!_vertexShader || !_fragmentShader) {
        // Names one failure only, the vertex shader's when both failed; the other text is in
        // `_fragmentLog`.
        cc::log("GLProgram: a shader did not compile: %s", (_vertexShader ? _fragmentLog : _vertexLog).c_str());
        return false;
    }
    _program = glCreateProgram();
    glAttachShader(_program, _vertexShader);
    glAttachShader(_program, _fragmentShader);
    return true;
}

// May be called again on the same program, for instance after bindAttribLocation; the attribute
// and uniform lists are then built anew.
bool GLProgram::link() {
    if (!GL::hasContext() || !_program) {
        _programLog = GL::hasContext() ? "the shaders were not compiled" : "no GL context: the program was not linked";
        cc::log("GLProgram: cannot link: %s", _programLog.c_str());
        return false;
    }
    // Slots take effect only at glLinkProgram, so every binding has to come before it. These fixed
    // slots let vertex data be laid out the same way for different programs.
    glBindAttribLocation(_program, VERTEX_ATTRIB_POSITION, ATTRIBUTE_NAME_POSITION);
    glBindAttribLocation(_program, VERTEX_ATTRIB_COLOR, ATTRIBUTE_NAME_COLOR);
    glBindAttribLocation(_program, VERTEX_ATTRIB_TEX_COORD, ATTRIBUTE_NAME_TEX_COORD);
    // Bound after the standard names, so a caller's slot for one of those names replaces the
    // standard one.
    for (const auto& bound : _boundAttributes) glBindAttribLocation(_program, bound.second, bound.first.c_str());
    glLinkProgram(_program);
    GLint status = GL_FALSE;
    glGetProgramiv(_program, GL_LINK_STATUS, &status);
    _programLog = shaderLog(_program, true);
    _linked = status == GL_TRUE;
    // Emptied before the status is checked: after a failed link the lookups find nothing rather
    // than the locations of an earlier link.
    _attributes.clear();
    _uniforms.clear();
    if (!_linked) {
        cc::log("GLProgram: the program did not link: %s", _programLog.c_str());
        return false;
    }
    GLint count = 0;
    // Names as long as the program's longest (GL counts the terminating zero), not cut at a fixed size.
    GLint longestAttribute = 0, longestUniform = 0;
    glGetProgramiv(_program, GL_ACTIVE_ATTRIBUTE_MAX_LENGTH, &longestAttribute);
    glGetProgramiv(_program, GL_ACTIVE_UNIFORM_MAX_LENGTH, &longestUniform);
    // At least 257 bytes. With longest names of 31 and 40 it stays at 257; with one of 300 it
    // becomes 301.
    std::vector<char> nameBuffer(static_cast<size_t>(std::max({longestAttribute, longestUniform, GLint(256)})) + 1, '\0');
    char* name = nameBuffer.data();
    const GLsizei nameSize = static_cast<GLsizei>(nameBuffer.size());
    glGetProgramiv(_program, GL_ACTIVE_ATTRIBUTES, &count);
    for (GLint i = 0; i < count; ++i) {
        VertexAttrib attrib;
        GLint size = 0;
        GLenum type = 0;
        glGetActiveAttrib(_program, static_cast<GLuint>(i), nameSize, nullptr, &size, &type, name);
        attrib.name = name;
        attrib.size = size;
        attrib.type = type;
        // Built-in inputs such as gl_VertexID have no location. Their -1 is stored as an unsigned
        // number and becomes -1 again in getAttribLocation.
        attrib.index = static_cast<unsigned int>(glGetAttribLocation(_program, name));
        _attributes[attrib.name] = attrib;
    }
    glGetProgramiv(_program, GL_ACTIVE_UNIFORMS, &count);
    for (GLint i = 0; i < count; ++i) {
        Uniform uniform;
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(_program, static_cast<GLuint>(i), nameSize, nullptr, &size, &type, name);
        uniform.name = name;
        // Arrays are reported as "name[0]"; they are looked up by their plain name.
        const size_t bracket = uniform.name.find('[');
        // Shortens only the record's copy; `name` still holds the full text for the location query
        // below. An array of 8 floats reported as "u_weights[0]" is kept as "u_weights" with size
        // 8 and the location of its first element.
        if (bracket != std::string::npos) uniform.name.resize(bracket);
        uniform.size = size;
        uniform.type = type;
        uniform.location = glGetUniformLocation(_program, name);
        _uniforms[uniform.name] = uniform;
    }
    return true;
}

void GLProgram::use() {
    // Without a good link nothing happens, and the program that was in use stays in use.
    if (_linked && GL::hasContext()) GL::useProgram(_program);
}

void GLProgram::updateUniforms() {
    // Gives -1 when the shader has no such sampler, and also when linking failed, since the list
    // is then empty.
    const int sampler = getUniformLocation(UNIFORM_NAME_TEXTURE0);
    if (sampler < 0) return;
    use();
    setUniformLocationWith1i(sampler, 0);
}

void GLProgram::setUniformsForBuiltins() { setUniformsForBuiltins(Mat4::IDENTITY); }

// The matrix is sent exactly as given. No projection is multiplied in here, so it must already
// hold the whole transform the shader expects.
void GLProgram::setUniformsForBuiltins(const Mat4& modelView) {
    const int mvp = getUniformLocation(UNIFORM_NAME_MVP_MATRIX);
    if (mvp >= 0) setUniformLocationWithMatrix4fv(mvp, modelView.m, 1);
}

void GLProgram::forgetContext() {
    // Zeroed before reset, so that reset deletes nothing: the names went with the old context, and
    // on a new one the same numbers may belong to other objects.
    _vertexShader = _fragmentShader = _program = 0;
    reset();
}

// Returns to the state before initialisation. The sources and the caller's attribute bindings are
// left, so slots bound earlier also apply to the next build.
void GLProgram::reset() {
    if (GL::hasContext()) {
        if (_vertexShader) glDeleteShader(_vertexShader);
        if (_fragmentShader) glDeleteShader(_fragmentShader);
        if (_program) {
            glDeleteProgram(_program);
            // The number may be given to a later program, so the state record must not go on
            // taking it for this one.
            GL::forgetProgram(_program);
        }
    }
    _vertexShader = _fragmentShader = _program = 0;
    _linked = false;
    _attributes.clear();
    _uniforms.clear();
    _values.clear();
    _vertexLog.clear();
    _fragmentLog.clear();
    _programLog.clear();
}

// The slot is remembered for the next link. On a program already linked nothing changes until
// then, and getAttribLocation goes on giving the old slot.
void GLProgram::bindAttribLocation(const std::string& attributeName, unsigned int index) {
    _boundAttributes[attributeName] = index;
    if (_program && GL::hasContext()) glBindAttribLocation(_program, index, attributeName.c_str());
}

// Gives -1 for a name that is not active, which includes attributes that are declared but unused
// and so dropped by GL.
int GLProgram::getAttribLocation(const std::string& attributeName) const {
    auto it = _attributes.find(attributeName);
    return it == _attributes.end() ? -1 : static_cast<int>(it->second.index);
}

int GLProgram::getUniformLocation(const std::string& name) const {
    auto it = _uniforms.find(name);
    return it == _uniforms.end() ? -1 : it->second.location;
}

// The pointer leads into the program's own list and is good only until the next link or reset
// clears it.
Uniform* GLProgram::getUniform(const std::string& name) {
    auto it = _uniforms.find(name);
    return it == _uniforms.end() ? nullptr : &it->second;
}

VertexAttrib* GLProgram::getVertexAttrib(const std::string& name) {
    auto it = _attributes.find(name);
    return it == _attributes.end() ? nullptr : &it->second;
}

// Keeps the last values set for a location, even when nothing could be sent. An array is one
// record under the location it was set at, not one for each element.
void GLProgram::keepValues(int location, std::vector<float> values) {
    if (location < 0) return;  // GL ignores location -1; so does the record
    _values[location] = std::move(values);
}

const std::vector<float>* GLProgram::getUniformValues(int location) const {
    auto it = _values.find(location);
    return it == _values.end() ? nullptr : &it->second;
}

// Sends on the context only while this program is linked there and in use.
#define GLPROGRAM_SEND(call) \
    if (_linked && GL::hasContext()) { use(); call; }

void GLProgram::setUniformLocationWith1i(int location, int i1) {
    // The record holds floats, which are exact for whole numbers up to 16777216; 16777217 would be
    // kept as 16777216. GL gets the integer itself.
    keepValues(location, {static_cast<float>(i1)});
    GLPROGRAM_SEND(glUniform1i(location, i1))
}
void GLProgram::setUniformLocationWith1f(int location, float f1) {
    keepValues(location, {f1});
    GLPROGRAM_SEND(glUniform1f(location, f1))
}
void GLProgram::setUniformLocationWith2f(int location, float f1, float f2) {
    keepValues(location, {f1, f2});
    GLPROGRAM_SEND(glUniform2f(location, f1, f2))
}
void GLProgram::setUniformLocationWith3f(int location, float f1, float f2, float f3) {
    keepValues(location, {f1, f2, f3});
    GLPROGRAM_SEND(glUniform3f(location, f1, f2, f3))
}
void GLProgram::setUniformLocationWith4f(int location, float f1, float f2, float f3, float f4) {
    keepValues(location, {f1, f2, f3, f4});
    GLPROGRAM_SEND(glUniform4f(location, f1, f2, f3, f4))
}
// `count` is the number of vectors, not of ints: a count of 3 reads 6 ints. They are read for the
// record even without a context, so the array must hold them all in any case.
void GLProgram::setUniformLocationWith2iv(int location, const int* ints, unsigned int count) {
    keepValues(location, std::vector<float>(ints, ints + 2 * count));
    GLPROGRAM_SEND(glUniform2iv(location, static_cast<GLsizei>(count), ints))
}
void GLProgram::setUniformLocationWith3iv(int location, const int* ints, unsigned int count) {
    keepValues(location, std::vector<float>(ints, ints + 3 * count));
    GLPROGRAM_SEND(glUniform3iv(location, static_cast<GLsizei>(count), ints))
}
void GLProgram::setUniformLocationWith4iv(int location, const int* ints, unsigned int count) {
    keepValues(location, std::vector<float>(ints, ints + 4 * count));
    GLPROGRAM_SEND(glUniform4iv(location, static_cast<GLsizei>(count), ints))
}
void GLProgram::setUniformLocationWithMatrix2fv(int location, const float* matrices, unsigned int count) {
    keepValues(location, std::vector<float>(matrices, matrices + 4 * count));
    // GL_FALSE means the matrices are not transposed: the floats are taken column by column.
    GLPROGRAM_SEND(glUniformMatrix2fv(location, static_cast<GLsizei>(count), GL_FALSE, matrices))
}
void GLProgram::setUniformLocationWithMatrix3fv(int location, const float* matrices, unsigned int count) {
    // Nine floats for each matrix without padding, so 2 matrices read 18.
    keepValues(location, std::vector<float>(matrices, matrices + 9 * count));
    GLPROGRAM_SEND(glUniformMatrix3fv(location, static_cast<GLsizei>(count), GL_FALSE, matrices))
}
void GLProgram::setUniformLocationWithMatrix4fv(int location, const float* matrices, unsigned int count) {
    keepValues(location, std::vector<float>(matrices, matrices + 16 * count));
    GLPROGRAM_SEND(glUniformMatrix4fv(location, static_cast<GLsizei>(count), GL_FALSE, matrices))
}
#undef GLPROGRAM_SEND

} // namespace cc
