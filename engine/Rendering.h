// The renderer's queue, render states, techniques, passes, materials and render textures.
#pragma once
#include "engine/Node.h"
#include "engine/Image.h"
#include "engine/Properties.h"
#include "engine/Texture2D.h"
#include "engine/GLProgram.h"
#include "engine/Vector.h"
#include <functional>
#include <string>
#include <vector>

namespace cc {

// A render step that runs a function when the renderer executes its queue. An owner,
// when set, is kept alive from queueing until the queue has run.
class CustomCommand {
public:
    void init(float globalZOrder) { _globalOrder = globalZOrder; }
    float getGlobalOrder() const { return _globalOrder; }
    void setOwner(Ref* owner) { _owner = owner; }
    Ref* getOwner() const { return _owner; }
    std::function<void()> func;

private:
    float _globalOrder = 0;
    Ref* _owner = nullptr;
};

// The engine's renderer: the scene visit queues commands, render() runs them in global
// Z order (queue order among equals) and empties the queue.
class Renderer {
public:
    virtual ~Renderer();
    void addCommand(CustomCommand* command);
    void render();
    size_t queuedCommands() const { return _queue.size(); }

private:
    std::vector<CustomCommand*> _queue;
};

class Pass;
class Technique;
class Material;
class Sprite;

// How vertex data reaches a pass's program; scripts only pass it along.
class VertexAttribBinding : public Ref {};

// A texture, a parent state whose values apply below this one's, and a block of
// fixed-function states (blending, culling, depth).
class RenderState : public Ref {
public:
    class StateBlock : public Ref {
    public:
        static StateBlock* create();
        // Sets one state by its name in a material file ("blend", "blendSrc", "blendDst",
        // "cullFace", "cullFaceSide", "depthTest", "depthWrite", "depthFunc", "frontFace");
        // false, with a log line, for an unknown name or value.
        bool setState(const std::string& key, const std::string& value);
        StateBlock* clone() const;
        bool blend = false;
        BlendFunc blendFunc;
        bool cullFace = false;
        unsigned int cullFaceSide = 0x0405;  // back
        bool depthTest = false;
        bool depthWrite = false;
        unsigned int depthFunction = 0x0203;  // less or equal
        unsigned int frontFace = 0x0901;      // counter-clockwise
        uint32_t hash() const;
    };

    // Nothing to set up in this engine: the default state block is made per state.
    static void initialize() {}
    ~RenderState() override;

    void setTexture(Texture2D* texture);
    Texture2D* getTexture() const { return _texture; }
    // A parent a script sets is retained (so it never dangles); a parent that would
    // make the chain a loop is refused. Techniques and passes point at their owners
    // without retaining them, and owners let go of that link when they are destroyed.
    void setParent(RenderState* parent);
    RenderState* getParent() const { return _parent; }
    // Up the parent chain from this state: the first state whose parent is `below`
    // or that has no parent; null when this state is `below`.
    RenderState* getTopmost(RenderState* below);
    // Drawing is recorded: the number of bind requests.
    virtual void bind(Pass* pass);
    unsigned int getBindCount() const { return _binds; }
    std::string getName() const { return _name; }
    StateBlock* getStateBlock() const;

protected:
    RenderState() = default;
    void copyRenderStateInto(RenderState* other) const;
    bool _parentRetained = false;

public:
    // An owner (a technique for its passes, a material for its techniques) as the parent.
    void adoptBy(RenderState* owner);
    void leftBy(RenderState* owner);

protected:
    std::string _name;
    Texture2D* _texture = nullptr;
    RenderState* _parent = nullptr;
    mutable StateBlock* _state = nullptr;
    unsigned int _binds = 0;
};

// One drawing pass: a program state and its render state.
class Pass : public RenderState {
public:
    static Pass* create(Technique* technique);
    static Pass* createWithGLProgramState(Technique* technique, GLProgramState* state);
    ~Pass() override;
    GLProgramState* getGLProgramState() const { return _programState; }
    void setGLProgramState(GLProgramState* state);
    void setVertexAttribBinding(VertexAttribBinding* binding);
    VertexAttribBinding* getVertexAttributeBinding() const { return _vertexAttribBinding; }
    // Applies the program state with the model-view matrix (recorded without a context).
    void bind(const Mat4& modelView);
    void bind(const Mat4& modelView, bool bindAttributes);
    using RenderState::bind;
    void unbind();
    Pass* clone() const;
    uint32_t getHash() const;
    Technique* getTechnique() const { return _technique; }
    void setTechnique(Technique* technique) { _technique = technique; }

private:
    friend class Material;
    Pass() = default;
    GLProgramState* _programState = nullptr;
    VertexAttribBinding* _vertexAttribBinding = nullptr;
    Technique* _technique = nullptr;  // the owner; not retained
};

// A named list of passes of one material.
class Technique : public RenderState {
public:
    static Technique* create(Material* material);
    static Technique* createWithGLProgramState(Material* material, GLProgramState* state);
    ~Technique() override;
    void addPass(Pass* pass);
    ssize_t getPassCount() const { return static_cast<ssize_t>(_passes.size()); }
    // Null for an index outside 0 .. getPassCount() - 1.
    Pass* getPassByIndex(ssize_t index) const;
    const Vector<Pass*>& getPasses() const { return _passes; }
    std::string getName() const { return _name; }
    void setName(const std::string& name) { _name = name; }
    Technique* clone() const;
    Material* getMaterial() const { return _material; }
    void setMaterial(Material* material) { _material = material; }

private:
    Technique() = default;
    Vector<Pass*> _passes;
    Material* _material = nullptr;  // the owner; not retained
};

// A named set of techniques, one of them current. A material file is a property file:
//
//   material <name>
//   {
//       technique <name>            (one or more; the first is current)
//       {
//           pass <name>             (one or more)
//           {
//               shader              vertexShader, fragmentShader and defines name the program;
//               {                   other properties are uniforms (a number, or 2 to 4 numbers
//                   ...             separated by commas); a "sampler <uniform>" namespace
//               }                   gives a texture: path, mipmap, wrapS, wrapT, minFilter, magFilter
//               renderState { blend = true ... }
//           }
//       }
//   }
class Material : public RenderState {
public:
    // Null, with a log line, for a file that cannot be read or is no material.
    static Material* createWithFilename(const std::string& path);
    static Material* createWithProperties(Properties* properties);
    // One technique with one pass on that program state.
    static Material* createWithGLStateProgram(GLProgramState* state);
    ~Material() override;

    virtual Material* clone() const;
    std::string getName() const { return _name; }
    void setName(const std::string& name) { _name = name; }
    ssize_t getTechniqueCount() const { return static_cast<ssize_t>(_techniques.size()); }
    // Null for an index outside 0 .. getTechniqueCount() - 1.
    Technique* getTechniqueByIndex(ssize_t index) const;
    Technique* getTechniqueByName(const std::string& name) const;
    const Vector<Technique*>& getTechniques() const { return _techniques; }
    // Makes the technique of that name current (unknown names leave it as it is).
    void setTechnique(const std::string& name);
    Technique* getTechnique() const { return _current; }
    void addTechnique(Technique* technique);

    // Copies the render state and the techniques (the current one kept current) into `copy`.
    void copyInto(Material* copy) const;

protected:
    Material() = default;

private:
    bool parse(Properties* root);
    bool parseTechnique(Properties* properties);
    bool parsePass(Technique* technique, Properties* properties);
    Vector<Technique*> _techniques;
    Technique* _current = nullptr;
};

// A node whose content is a pixel buffer of its own: begin/end record the drawing
// framed by them, clear fills the buffer, and the buffer is saved or copied into images.
class RenderTexture : public Node {
public:
    static RenderTexture* create(int width, int height);
    static RenderTexture* create(int width, int height, Texture2D::PixelFormat format);
    static RenderTexture* create(int width, int height, Texture2D::PixelFormat format, unsigned int depthStencilFormat);
    RenderTexture() = default;
    ~RenderTexture() override;

    // False for sizes outside 1 .. 8192 or a format other than RGBA8888 and RGB888.
    bool initWithWidthAndHeight(int width, int height, Texture2D::PixelFormat format);
    bool initWithWidthAndHeight(int width, int height, Texture2D::PixelFormat format, unsigned int depthStencilFormat);

    virtual void begin();
    virtual void end();
    virtual void beginWithClear(float r, float g, float b, float a);
    virtual void beginWithClear(float r, float g, float b, float a, float depthValue);
    virtual void beginWithClear(float r, float g, float b, float a, float depthValue, int stencilValue);
    virtual void beginWithClear(float r, float g, float b, float a, float depthValue, int stencilValue,
                                unsigned int flags);
    // Fills the buffer with the colour (recorded as a begin/end pair with a clear).
    void clear(float r, float g, float b, float a);
    virtual void clearDepth(float depthValue);
    virtual void clearStencil(int stencilValue);
    bool isDrawing() const { return _drawing; }
    unsigned int getBeginCount() const { return _begins; }

    // Saves the buffer as PNG or JPEG (by the extension) in the writable folder. A name
    // that is absolute, holds "\" or a ".." segment, or has another extension is refused
    // with a log line. The callback runs after the file exists, at the next frame.
    bool saveToFile(const std::string& fileName, bool isRGBA = true,
                    std::function<void(RenderTexture*, const std::string&)> callback = nullptr);
    bool saveToFile(const std::string& fileName, Image::Format format, bool isRGBA = true,
                    std::function<void(RenderTexture*, const std::string&)> callback = nullptr);
    // A new image of the buffer (flipped upright); the caller owns it (not autoreleased).
    Image* newImage(bool flipImage = true);

    void setClearColor(const Color4F& color) { _clearColor = color; }
    const Color4F& getClearColor() const { return _clearColor; }
    void setClearDepth(float depth) { _clearDepth = depth; }
    float getClearDepth() const { return _clearDepth; }
    void setClearStencil(int stencil) { _clearStencil = stencil; }
    int getClearStencil() const { return _clearStencil; }
    void setClearFlags(unsigned int flags) { _clearFlags = flags; }
    unsigned int getClearFlags() const { return _clearFlags; }
    void setAutoDraw(bool autoDraw) { _autoDraw = autoDraw; }
    bool isAutoDraw() const { return _autoDraw; }
    void setKeepMatrix(bool keep) { _keepMatrix = keep; }
    bool isKeepMatrix() const { return _keepMatrix; }
    void setVirtualViewport(const Vec2& rtBegin, const Rect& fullRect, const Rect& fullViewport);
    void setSprite(Sprite* sprite);
    Sprite* getSprite() const { return _sprite; }
    // The buffer: RGBA, 8 bits a component, rows from the top.
    const std::vector<unsigned char>& getPixels() const { return _pixels; }
    int getPixelsWide() const { return _width; }
    int getPixelsHigh() const { return _height; }

private:
    void fill(const Color4F& color);
    bool writeFile(const std::string& fileName, Image::Format format, bool isRGBA,
                   std::function<void(RenderTexture*, const std::string&)> callback);

    std::vector<unsigned char> _pixels;
    int _width = 0, _height = 0;
    Texture2D::PixelFormat _format = Texture2D::PixelFormat::RGBA8888;
    Color4F _clearColor;
    float _clearDepth = 0;
    int _clearStencil = 0;
    unsigned int _clearFlags = 0;
    bool _autoDraw = false;
    bool _keepMatrix = false;
    bool _drawing = false;
    unsigned int _begins = 0;
    Sprite* _sprite = nullptr;
    Rect _virtualViewport;
};

} // namespace cc
