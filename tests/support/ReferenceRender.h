/*
 * Renders small triangle scenes in software and hands back pixels, and depths in the float mode,
 * for comparison with another renderer's image. The constructor makes the context and loads the GL
 * entry points; ok() tells whether that worked and why() names what failed. render() runs the
 * whole path: prepare() turns the draws into GL objects, renderPrepared() clears, draws and reads
 * back, and release() deletes the objects. A benchmark calls prepare() once and renderPrepared()
 * many times. The objects kept in m_prepared tie these calls together, so renderPrepared() needs a
 * prepare() that returned true.
 */
#pragma once

// An outside renderer for the Metal stand-in's frames: Mesa's llvmpipe through OSMesa in a
// 4.5 core context, with glClipControl giving Metal's depth range. A scene is a list of draws
// (vertex data, a GLSL program pair, an optional RGBA8 texture with its filters, depth and
// blend states, depth bias) into an RGBA8 target with a depth buffer; the pixels come back top
// row first, as the stand-in's textures hold them. PSNR compares two images. Tests only.

#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/osmesa.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace test
{
// One triangle-list draw with its own state. Uniforms are not part of it: the renderer sets none,
// so the shaders take their input from the two attributes, the texture on unit 0 and constants in
// their text.
struct ReferenceDraw
{
    std::string vertexText;   // GLSL without the version line
    std::string fragmentText; // GLSL without the version line
    // Per vertex: the position (vec4, location 0) and one varying (vec4, location 1).
    std::vector<float> vertices;
    // An RGBA8 texture bound to unit 0, base level width x height; empty for none.
    std::vector<uint8_t> texels;
    // Read when texels is not empty. texels must then hold at least textureWidth * textureHeight *
    // 4 bytes, 64 for a 4 x 4 image, because GL reads that many through the bare pointer.
    int textureWidth = 0, textureHeight = 0;
    bool mipmapped = false; // levels made by glGenerateMipmap, trilinear filtering
    // Off means neither tested nor written, since GL leaves the depth buffer alone while its depth
    // test is disabled.
    bool depthTest = false; // less, with writes
    bool alphaBlend = false; // source alpha over
    // glPolygonOffset(slopeScale, depthBias) as Metal's setDepthBias(depthBias, slopeScale, clamp).
    float depthBias = 0, slopeScale = 0, biasClamp = 0;
};

// The depth buffer: OSMesa's own 24-bit one, or a 32-bit float one (Metal's Depth32Float) in a
// framebuffer object whose depth can be read back.
enum class ReferenceDepth
{
    // In this mode depth() stays empty, because the depths are not read back.
    Unorm24,
    Float32
};

// Owns one context, made current in the constructor and not again later. GL calls go to whichever
// context is current on the calling thread, so finish with one object before making another there,
// and use it on the thread that built it.
class ReferenceRender
{
public:
    // Check ok() after construction: a failure leaves the object alive but inert, with the reason
    // in why(), and the drawing methods then return false.
    ReferenceRender(int width, int height, ReferenceDepth depth = ReferenceDepth::Unorm24)
        : m_width(width), m_height(height), m_floatDepth(depth == ReferenceDepth::Float32),
          m_frame(size_t(width) * height * 4)
    {
        // Key and value pairs ended by a 0. The 24 depth bits are asked for in both modes; with
        // Float32 that buffer goes unused, because makeTarget() puts a framebuffer object in its
        // place.
        const int attributes[] = {OSMESA_FORMAT,        OSMESA_RGBA, OSMESA_DEPTH_BITS,           24,
                                  OSMESA_PROFILE,       OSMESA_CORE_PROFILE, OSMESA_CONTEXT_MAJOR_VERSION, 4,
                                  OSMESA_CONTEXT_MINOR_VERSION, 5, 0};
        m_context = OSMesaCreateContextAttribs(attributes, nullptr);
        // From here OSMesa draws straight into m_frame's storage, so the vector must not be
        // resized or replaced while the context lives.
        if (m_context == nullptr || !OSMesaMakeCurrent(m_context, m_frame.data(), GL_UNSIGNED_BYTE, width, height)) {
            m_why = "no OSMesa 4.5 core context";
            return;
        }
        // Row 0 of the buffer is the top row, as in the stand-in's textures.
        OSMesaPixelStore(OSMESA_Y_UP, 0);
        // load() has to come first, since makeTarget() already calls through the pointers it
        // fills.
        m_ok = load() && (!m_floatDepth || makeTarget());
    }
    ~ReferenceRender()
    {
        // release() calls through the loaded pointers, which may be null when construction failed.
        if (m_ok)
            release();
        // Tested apart from m_ok: makeTarget() can create these names and still fail on
        // completeness. A name other than 0 also shows that load() succeeded, so the delete
        // functions are there to call.
        if (m_framebuffer != 0) {
            gl.DeleteFramebuffers(1, &m_framebuffer);
            gl.DeleteRenderbuffers(2, m_renderbuffers);
        }
        // Goes last, as the deletions above need the context they belong to.
        if (m_context != nullptr)
            OSMesaDestroyContext(m_context);
    }
    // A copy would destroy the same context twice and leave OSMesa pointing into the other
    // object's frame memory.
    ReferenceRender(const ReferenceRender&) = delete;
    ReferenceRender& operator=(const ReferenceRender&) = delete;

    bool ok() const { return m_ok; }
    // The reason of the latest failure. A later success does not clear it, so read it after a
    // false result.
    const std::string& why() const { return m_why; }
    // With ReferenceDepth::Float32, the depth of the last render, top row first.
    const std::vector<float>& depth() const { return m_depth; }

    // Clears to clearColour (depth 1) and draws; pixels gets the RGBA8 image, top row first.
    bool render(const std::vector<ReferenceDraw>& draws, const float clearColour[4], std::vector<uint8_t>& pixels)
    {
        // release() runs whatever the outcome, so a scene that fails halfway through prepare()
        // leaves no GL objects behind, and the draws need to live only as long as this call.
        const bool prepared = prepare(draws);
        const bool drawn = prepared && renderPrepared(clearColour, pixels);
        release();
        return drawn;
    }

    // Compiles, uploads and keeps the draws' programs, buffers and textures, for drawing the
    // same scene again and again (a benchmark's timed part); the draws must outlive them.
    bool prepare(const std::vector<ReferenceDraw>& draws)
    {
        // Drops the scene kept before, so calling prepare() twice replaces the first scene instead
        // of adding to it.
        release();
        if (!m_ok)
            return false;
        for (const ReferenceDraw& d : draws) {
            // The entry goes into the list before it is filled. If setUp() stops halfway,
            // release() still finds the names made so far.
            m_prepared.push_back(Prepared{&d});
            if (!setUp(d, m_prepared.back()))
                return false;
        }
        return true;
    }

    // Clears and draws what prepare kept.
    bool renderPrepared(const float clearColour[4], std::vector<uint8_t>& pixels)
    {
        if (!m_ok)
            return false;
        // Clip depth reaches the buffer as it is: z/w of 0.25 is stored as 0.25, where GL's
        // default -1 to 1 range would make it 0.625.
        gl.ClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
        gl.Viewport(0, 0, m_width, m_height);
        gl.ClearColor(clearColour[0], clearColour[1], clearColour[2], clearColour[3]);
        gl.ClearDepth(1.0);
        // glClear obeys the depth mask, so it has to be on for the depth clear to take effect.
        gl.DepthMask(GL_TRUE);
        gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        for (const Prepared& p : m_prepared)
            execute(p);
        // Drawing may still be pending until this returns, and the lines below read m_frame
        // directly as plain memory.
        gl.Finish();
        if (m_floatDepth) {
            // Window row 0 is the top one under the clip control's upper-left origin.
            pixels.resize(m_frame.size());
            m_depth.resize(size_t(m_width) * m_height);
            gl.ReadPixels(0, 0, m_width, m_height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
            gl.ReadPixels(0, 0, m_width, m_height, GL_DEPTH_COMPONENT, GL_FLOAT, m_depth.data());
            // glGetError is called nowhere but at the two ends of this method, so an error
            // recorded earlier, during setUp() for instance, also shows up as a false result here.
            return gl.GetError() == GL_NO_ERROR;
        }
        // The buffer's rows run bottom to top after the clip control's flip: turn them over.
        pixels.resize(m_frame.size());
        // Bytes in a row. For a 2 x 3 image a row is 8 bytes, and the loop copies bytes 0 to 7 of
        // the frame to bytes 16 to 23 of pixels, row 1 onto itself, and row 2 to the start.
        const size_t row = size_t(m_width) * 4;
        for (int y = 0; y < m_height; ++y)
            std::copy(m_frame.begin() + long(y * row), m_frame.begin() + long((y + 1) * row),
                      pixels.begin() + long((m_height - 1 - y) * row));
        return gl.GetError() == GL_NO_ERROR;
    }

    // Peak signal to noise ratio of two RGBA8 images in dB (100 for equal images).
    static double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
    {
        // Images of different sizes, and empty ones, score 0, the same as the worst possible
        // match.
        if (a.size() != b.size() || a.empty())
            return 0.0;
        double sum = 0.0;
        for (size_t i = 0; i < a.size(); ++i) {
            const double d = double(a[i]) - double(b[i]);
            sum += d * d;
        }
        // The mean runs over all the bytes, alpha included. If every byte differs by 1, mse is 1
        // and the result about 48.13 dB. Equal images would give an infinite ratio; 100 marks that
        // case and is not an upper limit.
        const double mse = sum / double(a.size());
        return mse == 0.0 ? 100.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
    }

private:
    // The GL names made for one draw. They start at 0, which the glDelete calls ignore, so a
    // partly filled entry can be released like a full one. The draw pointer does not own its
    // target.
    struct Prepared
    {
        const ReferenceDraw* draw;
        GLuint vs = 0, fs = 0, program = 0, vao = 0, buffer = 0, texture = 0;
    };

    bool setUp(const ReferenceDraw& d, Prepared& p)
    {
        // The version directive must come before the rest of the shader, hence the prefix. Both
        // stages are compiled before either is checked, so when both fail why() holds the fragment
        // stage's log.
        p.vs = compile(GL_VERTEX_SHADER, "#version 450\n" + d.vertexText);
        p.fs = compile(GL_FRAGMENT_SHADER, "#version 450\n#define BX_FRAGMENT_SHADER\n" + d.fragmentText);
        if (p.vs == 0 || p.fs == 0)
            return false;
        p.program = gl.CreateProgram();
        gl.AttachShader(p.program, p.vs);
        gl.AttachShader(p.program, p.fs);
        gl.LinkProgram(p.program);
        GLint linked = 0;
        gl.GetProgramiv(p.program, GL_LINK_STATUS, &linked);
        if (linked == 0) {
            m_why = "link failed";
            return false;
        }
        gl.GenVertexArrays(1, &p.vao);
        gl.BindVertexArray(p.vao);
        gl.GenBuffers(1, &p.buffer);
        gl.BindBuffer(GL_ARRAY_BUFFER, p.buffer);
        gl.BufferData(GL_ARRAY_BUFFER, GLsizeiptr(d.vertices.size() * sizeof(float)), d.vertices.data(),
                      GL_STATIC_DRAW);
        // The stride is 8 floats of 4 bytes, 32 in all, with the varying 16 bytes in. The vertex
        // array remembers the buffer bound at this moment, which is why execute() binds nothing
        // but the vertex array.
        gl.VertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 32, nullptr);
        gl.VertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<const void*>(16));
        gl.EnableVertexAttribArray(0);
        gl.EnableVertexAttribArray(1);
        if (!d.texels.empty()) {
            gl.GenTextures(1, &p.texture);
            gl.ActiveTexture(GL_TEXTURE0);
            gl.BindTexture(GL_TEXTURE_2D, p.texture);
            gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, d.textureWidth, d.textureHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                          d.texels.data());
            if (d.mipmapped)
                gl.GenerateMipmap(GL_TEXTURE_2D);
            // GL's default minifying filter uses mipmaps. A texture with just its base level would
            // be incomplete under it, so the filter must be set in both cases.
            gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, d.mipmapped ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
            gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
            gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        }
        return true;
    }

    void execute(const Prepared& p)
    {
        const ReferenceDraw& d = *p.draw;
        // The settings below are switched off as well as on, because GL state outlives a draw and
        // would otherwise leak into the next one. The slope comes first in GL's argument order: a
        // bias of 2 with a slope of 1.5 becomes glPolygonOffset(1.5, 2).
        if (d.depthBias != 0.0f || d.slopeScale != 0.0f) {
            gl.Enable(GL_POLYGON_OFFSET_FILL);
            // A clamp of 0 means no clamp. Without the clamping entry point the offset is applied
            // unclamped.
            if (d.biasClamp != 0.0f && gl.PolygonOffsetClamp != nullptr)
                gl.PolygonOffsetClamp(d.slopeScale, d.depthBias, d.biasClamp);
            else
                gl.PolygonOffset(d.slopeScale, d.depthBias);
        } else {
            gl.Disable(GL_POLYGON_OFFSET_FILL);
        }
        if (d.depthTest) {
            gl.Enable(GL_DEPTH_TEST);
            gl.DepthFunc(GL_LESS);
        } else {
            gl.Disable(GL_DEPTH_TEST);
        }
        if (d.alphaBlend) {
            gl.Enable(GL_BLEND);
            // The same factors apply to alpha: source alpha 0.5 over a destination alpha of 1
            // leaves 0.5 * 0.5 + 1 * 0.5 = 0.75.
            gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        } else {
            gl.Disable(GL_BLEND);
        }
        gl.UseProgram(p.program);
        gl.BindVertexArray(p.vao);
        if (p.texture != 0) {
            gl.ActiveTexture(GL_TEXTURE0);
            gl.BindTexture(GL_TEXTURE_2D, p.texture);
        }
        // A vertex is 8 floats, so 24 floats make 3 vertices and one triangle. Floats beyond the
        // last whole vertex are ignored.
        gl.DrawArrays(GL_TRIANGLES, 0, GLsizei(d.vertices.size() / 8));
    }

    void release()
    {
        // With an empty list no GL function is called, which lets prepare() run this before it
        // tests m_ok. Deleting the program still in use is allowed; GL puts it off until another
        // one is made current.
        for (Prepared& p : m_prepared) {
            gl.DeleteTextures(1, &p.texture);
            gl.DeleteBuffers(1, &p.buffer);
            gl.DeleteVertexArrays(1, &p.vao);
            gl.DeleteProgram(p.program);
            gl.DeleteShader(p.vs);
            gl.DeleteShader(p.fs);
        }
        m_prepared.clear();
    }

    // Entry points are fetched at run time instead of linked. The signatures written out by hand
    // are mostly GL 1.0 and 1.1 functions, for which glext.h has no pointer types.
    struct Functions
    {
        PFNGLCREATESHADERPROC CreateShader;
        PFNGLSHADERSOURCEPROC ShaderSource;
        PFNGLCOMPILESHADERPROC CompileShader;
        PFNGLGETSHADERIVPROC GetShaderiv;
        PFNGLGETSHADERINFOLOGPROC GetShaderInfoLog;
        PFNGLDELETESHADERPROC DeleteShader;
        PFNGLCREATEPROGRAMPROC CreateProgram;
        PFNGLATTACHSHADERPROC AttachShader;
        PFNGLLINKPROGRAMPROC LinkProgram;
        PFNGLGETPROGRAMIVPROC GetProgramiv;
        PFNGLUSEPROGRAMPROC UseProgram;
        PFNGLDELETEPROGRAMPROC DeleteProgram;
        PFNGLGENVERTEXARRAYSPROC GenVertexArrays;
        PFNGLBINDVERTEXARRAYPROC BindVertexArray;
        PFNGLDELETEVERTEXARRAYSPROC DeleteVertexArrays;
        PFNGLGENBUFFERSPROC GenBuffers;
        PFNGLBINDBUFFERPROC BindBuffer;
        PFNGLBUFFERDATAPROC BufferData;
        PFNGLDELETEBUFFERSPROC DeleteBuffers;
        PFNGLVERTEXATTRIBPOINTERPROC VertexAttribPointer;
        PFNGLENABLEVERTEXATTRIBARRAYPROC EnableVertexAttribArray;
        PFNGLCLIPCONTROLPROC ClipControl;
        PFNGLACTIVETEXTUREPROC ActiveTexture;
        PFNGLGENERATEMIPMAPPROC GenerateMipmap;
        void(GLAPIENTRY* GenTextures)(GLsizei, GLuint*);
        void(GLAPIENTRY* BindTexture)(GLenum, GLuint);
        void(GLAPIENTRY* DeleteTextures)(GLsizei, const GLuint*);
        void(GLAPIENTRY* TexImage2D)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*);
        void(GLAPIENTRY* TexParameteri)(GLenum, GLenum, GLint);
        void(GLAPIENTRY* Enable)(GLenum);
        void(GLAPIENTRY* Disable)(GLenum);
        void(GLAPIENTRY* DepthFunc)(GLenum);
        void(GLAPIENTRY* DepthMask)(GLboolean);
        void(GLAPIENTRY* ClearDepth)(GLdouble);
        void(GLAPIENTRY* BlendFunc)(GLenum, GLenum);
        void(GLAPIENTRY* Viewport)(GLint, GLint, GLsizei, GLsizei);
        void(GLAPIENTRY* ClearColor)(GLfloat, GLfloat, GLfloat, GLfloat);
        void(GLAPIENTRY* Clear)(GLbitfield);
        void(GLAPIENTRY* DrawArrays)(GLenum, GLint, GLsizei);
        void(GLAPIENTRY* Finish)();
        GLenum(GLAPIENTRY* GetError)();
        void(GLAPIENTRY* PolygonOffset)(GLfloat, GLfloat);
        void(GLAPIENTRY* PolygonOffsetClamp)(GLfloat, GLfloat, GLfloat); // null without the extension
        void(GLAPIENTRY* ReadPixels)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*);
        PFNGLGENFRAMEBUFFERSPROC GenFramebuffers;
        PFNGLBINDFRAMEBUFFERPROC BindFramebuffer;
        PFNGLDELETEFRAMEBUFFERSPROC DeleteFramebuffers;
        PFNGLGENRENDERBUFFERSPROC GenRenderbuffers;
        PFNGLBINDRENDERBUFFERPROC BindRenderbuffer;
        PFNGLDELETERENDERBUFFERSPROC DeleteRenderbuffers;
        PFNGLRENDERBUFFERSTORAGEPROC RenderbufferStorage;
        PFNGLFRAMEBUFFERRENDERBUFFERPROC FramebufferRenderbuffer;
        PFNGLCHECKFRAMEBUFFERSTATUSPROC CheckFramebufferStatus;
    };

    template <class F>
    bool find(F& function, const char* name)
    {
        // On failure the pointer stays null and why() gets the function's name.
        function = reinterpret_cast<F>(OSMesaGetProcAddress(name));
        if (function == nullptr)
            m_why = std::string("no ") + name;
        return function != nullptr;
    }

    bool load()
    {
        // The chain stops at the first function missing, and why() names that one.
        // glPolygonOffsetClamp comes last and is stored without a test; the comma expression
        // yields true, so its absence does not fail the load.
        return find(gl.CreateShader, "glCreateShader") && find(gl.ShaderSource, "glShaderSource") &&
               find(gl.CompileShader, "glCompileShader") && find(gl.GetShaderiv, "glGetShaderiv") &&
               find(gl.GetShaderInfoLog, "glGetShaderInfoLog") && find(gl.DeleteShader, "glDeleteShader") &&
               find(gl.CreateProgram, "glCreateProgram") && find(gl.AttachShader, "glAttachShader") &&
               find(gl.LinkProgram, "glLinkProgram") && find(gl.GetProgramiv, "glGetProgramiv") &&
               find(gl.UseProgram, "glUseProgram") && find(gl.DeleteProgram, "glDeleteProgram") &&
               find(gl.GenVertexArrays, "glGenVertexArrays") && find(gl.BindVertexArray, "glBindVertexArray") &&
               find(gl.DeleteVertexArrays, "glDeleteVertexArrays") && find(gl.GenBuffers, "glGenBuffers") &&
               find(gl.BindBuffer, "glBindBuffer") && find(gl.BufferData, "glBufferData") &&
               find(gl.DeleteBuffers, "glDeleteBuffers") && find(gl.VertexAttribPointer, "glVertexAttribPointer") &&
               find(gl.EnableVertexAttribArray, "glEnableVertexAttribArray") &&
               find(gl.ClipControl, "glClipControl") && find(gl.ActiveTexture, "glActiveTexture") &&
               find(gl.GenerateMipmap, "glGenerateMipmap") && find(gl.GenTextures, "glGenTextures") &&
               find(gl.BindTexture, "glBindTexture") && find(gl.DeleteTextures, "glDeleteTextures") &&
               find(gl.TexImage2D, "glTexImage2D") && find(gl.TexParameteri, "glTexParameteri") &&
               find(gl.Enable, "glEnable") && find(gl.Disable, "glDisable") && find(gl.DepthFunc, "glDepthFunc") &&
               find(gl.DepthMask, "glDepthMask") && find(gl.ClearDepth, "glClearDepth") &&
               find(gl.BlendFunc, "glBlendFunc") && find(gl.Viewport, "glViewport") &&
               find(gl.ClearColor, "glClearColor") && find(gl.Clear, "glClear") &&
               find(gl.DrawArrays, "glDrawArrays") && find(gl.Finish, "glFinish") && find(gl.GetError, "glGetError") &&
               find(gl.PolygonOffset, "glPolygonOffset") && find(gl.ReadPixels, "glReadPixels") &&
               find(gl.GenFramebuffers, "glGenFramebuffers") && find(gl.BindFramebuffer, "glBindFramebuffer") &&
               find(gl.DeleteFramebuffers, "glDeleteFramebuffers") && find(gl.GenRenderbuffers, "glGenRenderbuffers") &&
               find(gl.BindRenderbuffer, "glBindRenderbuffer") &&
               find(gl.DeleteRenderbuffers, "glDeleteRenderbuffers") &&
               find(gl.RenderbufferStorage, "glRenderbufferStorage") &&
               find(gl.FramebufferRenderbuffer, "glFramebufferRenderbuffer") &&
               find(gl.CheckFramebufferStatus, "glCheckFramebufferStatus") &&
               (gl.PolygonOffsetClamp = reinterpret_cast<decltype(gl.PolygonOffsetClamp)>(
                    OSMesaGetProcAddress("glPolygonOffsetClamp")),
                true);
    }

    // An RGBA8 colour and a 32-bit float depth renderbuffer, drawn into from here on.
    bool makeTarget()
    {
        // The framebuffer stays bound for the object's life, so drawing and reading both go to it
        // and m_frame keeps its size but gets no pixels. A new framebuffer object draws to and
        // reads from colour attachment 0 by default, so no further setting is needed.
        gl.GenFramebuffers(1, &m_framebuffer);
        gl.BindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
        gl.GenRenderbuffers(2, m_renderbuffers);
        gl.BindRenderbuffer(GL_RENDERBUFFER, m_renderbuffers[0]);
        gl.RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, m_width, m_height);
        gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_renderbuffers[0]);
        gl.BindRenderbuffer(GL_RENDERBUFFER, m_renderbuffers[1]);
        gl.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT32F, m_width, m_height);
        gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, m_renderbuffers[1]);
        if (gl.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE)
            return true;
        m_why = "no float depth framebuffer";
        return false;
    }

    // Returns 0 on failure, with the stage and the driver's log in m_why. GL copies the source
    // text during glShaderSource, so text may go away after the call.
    GLuint compile(GLenum stage, const std::string& text)
    {
        const GLuint shader = gl.CreateShader(stage);
        const char* source = text.c_str();
        gl.ShaderSource(shader, 1, &source, nullptr);
        gl.CompileShader(shader);
        GLint compiled = 0;
        gl.GetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
        if (compiled != 0)
            return shader;
        char log[4096] = {};
        gl.GetShaderInfoLog(shader, sizeof(log), nullptr, log);
        m_why = std::string(stage == GL_VERTEX_SHADER ? "vertex: " : "fragment: ") + log;
        gl.DeleteShader(shader);
        return 0;
    }

    int m_width, m_height;
    bool m_floatDepth;
    GLuint m_framebuffer = 0, m_renderbuffers[2] = {};
    // Filled by renderPrepared() in Float32 mode and kept until the next render.
    std::vector<float> m_depth;
    OSMesaContext m_context = nullptr;
    // OSMesa's colour buffer, RGBA8. Its size also serves as the size of the returned image in
    // both modes.
    std::vector<unsigned char> m_frame;
    Functions gl{};
    // True once the constructor has finished its work; it is not changed afterwards.
    bool m_ok = false;
    std::string m_why;
    std::vector<Prepared> m_prepared;
};
} // namespace test
