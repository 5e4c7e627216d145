/*
 * Compiles a pair of shader texts, draws with them into an offscreen float target and hands the
 * resulting pixels back as floats. The constructor makes an OSMesa context current and looks up
 * the GL functions; ok() tells whether both worked, and render() refuses to run otherwise. Each
 * render() builds its own program, target and vertex data, so a drawn frame leaves no pixels for
 * the next one. Failures are reported through a false result and a message kept in why().
 */
#pragma once

// Runs a vertex and a fragment GLSL 450 text on Mesa's llvmpipe through OSMesa: a quad over a
// small float render target, then the pixels read back. The texts are the GLSL target's own;
// the runner adds only the version line and the stage define. Tests only.

#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/osmesa.h>

#include <string>
#include <vector>

namespace test
{
// Only the constructor makes the context current. render() issues its calls to whatever context is
// current on the calling thread, so it belongs on the constructing thread, with no other context
// made current in between.
class GlslPixelRunner
{
public:
    // Side of the square target in pixels. The context's buffer, the renderbuffer, the viewport
    // and the read-back all take their size from it, so they stay in step.
    static constexpr int Size = 4;

    GlslPixelRunner()
    {
        // Name and value pairs ended by a single 0. Version 4.5 is what "#version 450" needs, and
        // no depth bits are asked for since nothing here tests depth.
        const int attributes[] = {OSMESA_FORMAT,
                                  OSMESA_RGBA,
                                  OSMESA_DEPTH_BITS,
                                  0,
                                  OSMESA_PROFILE,
                                  OSMESA_CORE_PROFILE,
                                  OSMESA_CONTEXT_MAJOR_VERSION,
                                  4,
                                  OSMESA_CONTEXT_MINOR_VERSION,
                                  5,
                                  0};
        m_context = OSMesaCreateContextAttribs(attributes, nullptr);
        // OSMesa needs a colour buffer from the caller to make a context current. Drawing goes to
        // a framebuffer object instead, so m_frame is never read here.
        if (m_context == nullptr || !OSMesaMakeCurrent(m_context, m_frame.data(), GL_UNSIGNED_BYTE, Size, Size)) {
            m_why = "no OSMesa core context";
            return;
        }
        m_ok = load();
    }
    // The context goes before m_frame, whose memory it was given, because members are destroyed
    // after this body has run.
    ~GlslPixelRunner()
    {
        if (m_context != nullptr)
            OSMesaDestroyContext(m_context);
    }
    // A copy would hold the same context and destroy it a second time.
    GlslPixelRunner(const GlslPixelRunner&) = delete;
    GlslPixelRunner& operator=(const GlslPixelRunner&) = delete;

    // Settled by the constructor. A rejected text does not change it, so the runner can go on to
    // the next pair of texts.
    bool ok() const { return m_ok; }
    // Holds the latest failure; a successful render() does not clear it, so read it only after a
    // false result.
    const std::string& why() const { return m_why; }

    // Draws the quad with the two texts over a target cleared to clearColour; pixels gets
    // Size x Size RGBA floats, row 0 at the bottom. False, with why(), when a text is rejected.
    bool render(const std::string& vertexText, const std::string& fragmentText, const float clearColour[4],
                std::vector<float>& pixels)
    {
        if (!m_ok)
            return false;
        // GLSL wants the version directive ahead of any other code, so these lines go in front and
        // the texts must not carry a directive of their own.
        const GLuint vs = compile(GL_VERTEX_SHADER, "#version 450\n#define BX_VERTEX_SHADER 1\n" + vertexText);
        const GLuint fs = compile(GL_FRAGMENT_SHADER, "#version 450\n#define BX_FRAGMENT_SHADER 1\n" + fragmentText);
        // Both stages have been compiled by now; if both were rejected, why() tells of the
        // fragment text, compiled last.
        if (vs == 0 || fs == 0)
            return false;
        const GLuint program = gl.CreateProgram();
        gl.AttachShader(program, vs);
        gl.AttachShader(program, fs);
        gl.LinkProgram(program);
        GLint linked = 0;
        gl.GetProgramiv(program, GL_LINK_STATUS, &linked);
        if (linked == 0) {
            char log[4096] = {};
            gl.GetProgramInfoLog(program, sizeof(log), nullptr, log);
            m_why = std::string("link: ") + log;
            return false;
        }

        GLuint framebuffer = 0, colour = 0, vao = 0, buffer = 0;
        gl.GenFramebuffers(1, &framebuffer);
        gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        gl.GenRenderbuffers(1, &colour);
        gl.BindRenderbuffer(GL_RENDERBUFFER, colour);
        // 32-bit float channels keep values below 0 or above 1, which a normalised 8-bit format
        // would clamp and round.
        gl.RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA32F, Size, Size);
        gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
        // Two triangles over the whole target; position at attribute 0 (BX_ATTR_POSITION).
        const float quad[] = {-1, -1, 0, 1, 1, -1, 0, 1, 1, 1, 0, 1, -1, -1, 0, 1, 1, 1, 0, 1, -1, 1, 0, 1};
        // A core profile has no default vertex array object, so attribute setup and drawing need
        // one bound.
        gl.GenVertexArrays(1, &vao);
        gl.BindVertexArray(vao);
        gl.GenBuffers(1, &buffer);
        gl.BindBuffer(GL_ARRAY_BUFFER, buffer);
        gl.BufferData(GL_ARRAY_BUFFER, sizeof(quad), quad, GL_STATIC_DRAW);
        // Stride 0 means tightly packed, here 16 bytes per vertex, and the null pointer is offset
        // 0 into the bound buffer.
        gl.VertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 0, nullptr);
        gl.EnableVertexAttribArray(0);
        gl.Viewport(0, 0, Size, Size);
        // Pixels the fragment text discards keep this colour, which makes them visible to the
        // caller.
        gl.ClearColor(clearColour[0], clearColour[1], clearColour[2], clearColour[3]);
        gl.Clear(GL_COLOR_BUFFER_BIT);
        // No uniforms, textures or further buffers are set up, so the result has to come from the
        // position and what the texts themselves hold.
        gl.UseProgram(program);
        gl.DrawArrays(GL_TRIANGLES, 0, 6);
        // 4 x 4 pixels of 4 floats make 64 values. Pixel (x, y) starts at (y * 4 + x) * 4, so (1,
        // 2) starts at 36.
        pixels.assign(Size * Size * 4, 0.0f);
        gl.ReadPixels(0, 0, Size, Size, GL_RGBA, GL_FLOAT, pixels.data());
        // Asked after the read-back, so that an error in the setup, the draw or the read counts as
        // a failure. The pixels vector has been resized by then even if the result is false.
        const bool drawn = gl.GetError() == GL_NO_ERROR;

        gl.DeleteBuffers(1, &buffer);
        gl.DeleteVertexArrays(1, &vao);
        gl.DeleteRenderbuffers(1, &colour);
        gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
        gl.DeleteFramebuffers(1, &framebuffer);
        // The program is still in use, so GL only marks it for deletion and frees it once it is no
        // longer current; the attached shaders below wait for it in the same way.
        gl.DeleteProgram(program);
        gl.DeleteShader(vs);
        gl.DeleteShader(fs);
        if (!drawn)
            m_why = "GL error while drawing";
        return drawn;
    }

private:
    // The few GL 4.5 entry points the runner needs, looked up through OSMesa.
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
        PFNGLGETPROGRAMINFOLOGPROC GetProgramInfoLog;
        PFNGLUSEPROGRAMPROC UseProgram;
        PFNGLDELETEPROGRAMPROC DeleteProgram;
        PFNGLGENFRAMEBUFFERSPROC GenFramebuffers;
        PFNGLBINDFRAMEBUFFERPROC BindFramebuffer;
        PFNGLDELETEFRAMEBUFFERSPROC DeleteFramebuffers;
        PFNGLGENRENDERBUFFERSPROC GenRenderbuffers;
        PFNGLBINDRENDERBUFFERPROC BindRenderbuffer;
        PFNGLRENDERBUFFERSTORAGEPROC RenderbufferStorage;
        PFNGLFRAMEBUFFERRENDERBUFFERPROC FramebufferRenderbuffer;
        PFNGLDELETERENDERBUFFERSPROC DeleteRenderbuffers;
        PFNGLGENVERTEXARRAYSPROC GenVertexArrays;
        PFNGLBINDVERTEXARRAYPROC BindVertexArray;
        PFNGLDELETEVERTEXARRAYSPROC DeleteVertexArrays;
        PFNGLGENBUFFERSPROC GenBuffers;
        PFNGLBINDBUFFERPROC BindBuffer;
        PFNGLBUFFERDATAPROC BufferData;
        PFNGLDELETEBUFFERSPROC DeleteBuffers;
        PFNGLVERTEXATTRIBPOINTERPROC VertexAttribPointer;
        PFNGLENABLEVERTEXATTRIBARRAYPROC EnableVertexAttribArray;
        // From here on these are GL 1.x functions, for which gl.h declares prototypes, so the
        // pointer types are written out with GLAPIENTRY to keep the calling convention.
        void(GLAPIENTRY* Viewport)(GLint, GLint, GLsizei, GLsizei);
        void(GLAPIENTRY* ClearColor)(GLfloat, GLfloat, GLfloat, GLfloat);
        void(GLAPIENTRY* Clear)(GLbitfield);
        void(GLAPIENTRY* DrawArrays)(GLenum, GLint, GLsizei);
        void(GLAPIENTRY* ReadPixels)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*);
        GLenum(GLAPIENTRY* GetError)();
    };

    // F is deduced from the field passed in, so the untyped address gets exactly that field's
    // signature. The name must therefore match the field: a mismatch compiles and goes wrong only
    // when called.
    template <class F>
    bool find(F& function, const char* name)
    {
        function = reinterpret_cast<F>(OSMesaGetProcAddress(name));
        if (function == nullptr)
            m_why = std::string("no ") + name;
        return function != nullptr;
    }

    bool load()
    {
        // The chain stops at the first name not found, which is the one why() reports, and leaves
        // later fields null. A function added to Functions needs its own lookup here, or calling
        // it jumps to null.
        return find(gl.CreateShader, "glCreateShader") && find(gl.ShaderSource, "glShaderSource") &&
               find(gl.CompileShader, "glCompileShader") && find(gl.GetShaderiv, "glGetShaderiv") &&
               find(gl.GetShaderInfoLog, "glGetShaderInfoLog") && find(gl.DeleteShader, "glDeleteShader") &&
               find(gl.CreateProgram, "glCreateProgram") && find(gl.AttachShader, "glAttachShader") &&
               find(gl.LinkProgram, "glLinkProgram") && find(gl.GetProgramiv, "glGetProgramiv") &&
               find(gl.GetProgramInfoLog, "glGetProgramInfoLog") && find(gl.UseProgram, "glUseProgram") &&
               find(gl.DeleteProgram, "glDeleteProgram") && find(gl.GenFramebuffers, "glGenFramebuffers") &&
               find(gl.BindFramebuffer, "glBindFramebuffer") && find(gl.DeleteFramebuffers, "glDeleteFramebuffers") &&
               find(gl.GenRenderbuffers, "glGenRenderbuffers") && find(gl.BindRenderbuffer, "glBindRenderbuffer") &&
               find(gl.RenderbufferStorage, "glRenderbufferStorage") &&
               find(gl.FramebufferRenderbuffer, "glFramebufferRenderbuffer") &&
               find(gl.DeleteRenderbuffers, "glDeleteRenderbuffers") && find(gl.GenVertexArrays, "glGenVertexArrays") &&
               find(gl.BindVertexArray, "glBindVertexArray") && find(gl.DeleteVertexArrays, "glDeleteVertexArrays") &&
               find(gl.GenBuffers, "glGenBuffers") && find(gl.BindBuffer, "glBindBuffer") &&
               find(gl.BufferData, "glBufferData") && find(gl.DeleteBuffers, "glDeleteBuffers") &&
               find(gl.VertexAttribPointer, "glVertexAttribPointer") &&
               find(gl.EnableVertexAttribArray, "glEnableVertexAttribArray") && find(gl.Viewport, "glViewport") &&
               find(gl.ClearColor, "glClearColor") && find(gl.Clear, "glClear") &&
               find(gl.DrawArrays, "glDrawArrays") && find(gl.ReadPixels, "glReadPixels") &&
               find(gl.GetError, "glGetError");
    }

    // Returns the shader, which the caller then owns, or 0 on failure, a name GL never gives to a
    // shader.
    GLuint compile(GLenum stage, const std::string& text)
    {
        const GLuint shader = gl.CreateShader(stage);
        const char* source = text.c_str();
        // Without a length array GL reads the text up to its terminating zero.
        gl.ShaderSource(shader, 1, &source, nullptr);
        gl.CompileShader(shader);
        GLint compiled = 0;
        gl.GetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
        if (compiled != 0)
            return shader;
        // Longer logs are cut to fit, and the zero fill leaves an empty string if nothing is
        // written.
        char log[4096] = {};
        gl.GetShaderInfoLog(shader, sizeof(log), nullptr, log);
        // The text is appended with the added lines included, so line numbers in the log can be
        // matched against it.
        m_why = std::string(stage == GL_VERTEX_SHADER ? "vertex: " : "fragment: ") + log + "\n" + text;
        gl.DeleteShader(shader);
        return 0;
    }

    OSMesaContext m_context = nullptr;
    // Size x Size pixels of 4 bytes, 64 in all, matching the OSMESA_RGBA and GL_UNSIGNED_BYTE
    // given to OSMesa.
    std::vector<unsigned char> m_frame = std::vector<unsigned char>(Size * Size * 4);
    // Starts with null pointers; load() fills it only once a context is current.
    Functions gl{};
    bool m_ok = false;
    std::string m_why;
};
} // namespace test
