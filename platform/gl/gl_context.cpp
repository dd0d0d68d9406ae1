// OpenGL contexts over SDL, and shader compiling and linking.
#include "platform/gl/gl_context.h"

#include <SDL_syswm.h>

#include <cctype>
#include <cstring>
#include <vector>

#include "platform/win32/user32_inject.h"
#include "platform/win32/x11_gone_windows.h"

namespace ZeRad {

namespace {

std::string ShaderLog(GLuint shader) {
  GLint length = 0;
  glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
  std::string log(static_cast<size_t>(std::max(length, 1)), '\0');
  glGetShaderInfoLog(shader, length, nullptr, log.data());
  log.resize(std::strlen(log.c_str()));
  return log;
}

std::string ProgramLog(GLuint program) {
  GLint length = 0;
  glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
  std::string log(static_cast<size_t>(std::max(length, 1)), '\0');
  glGetProgramInfoLog(program, length, nullptr, log.data());
  log.resize(std::strlen(log.c_str()));
  return log;
}

// Makes a context on a window that is there while it is made; null with *gone set when another
// program destroyed the window first. SDL reads the attributes of the window it makes a context
// on without checking that the server answered, and for a window destroyed just before it used
// whatever the stack held and ended the process. Holding the server for the check and the making
// leaves no moment for such a destroy; the driver talks to the server only on this connection.
SDL_GLContext CreateOnLivingWindow(SDL_Window* window, bool* gone) {
  *gone = false;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
    return SDL_GL_CreateContext(window);
  ::Display* display = info.info.x11.display;
  XGrabServer(display);
  XWindowAttributes attributes;
  *gone = XGetWindowAttributes(display, info.info.x11.window, &attributes) == 0;
  SDL_GLContext context = *gone ? nullptr : SDL_GL_CreateContext(window);
  XUngrabServer(display);
  XFlush(display);
  return context;
}

// A hidden window that another program destroyed while SDL made it may count as shown (SDL read
// its map state from a request that failed), and SDL hides a window it counts as shown before it
// destroys it, waiting for an unmap notice that never comes: the notice is put back first.
void DestroyHome(SDL_Window* home) {
  user32_detail::ReleaseSdlUnmapWait(home);
  SDL_DestroyWindow(home);
}

}  // namespace

int GlContext_Create(GL_CONTEXT* out, std::string* why) {
  *out = GL_CONTEXT{};
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) {
    *why = "no display";
    return -1;
  }
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  // The hidden window is the context's own: one that another program destroyed before the
  // context was made on it is made again, a few times at most. The driver's threads, started
  // meanwhile, leave the end signals to the main thread.
  const EndSignalsHeld held;
  for (int tries = 1;; ++tries) {
    out->home = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (out->home == nullptr) {
      *why = std::string("no OpenGL window: ") + SDL_GetError();
      return -1;
    }
    bool gone = false;
    out->context = CreateOnLivingWindow(out->home, &gone);
    if (out->context != nullptr) break;
    *why = gone ? std::string("another program destroyed the OpenGL window")
                : std::string("no OpenGL 3.3 core context: ") + SDL_GetError();
    DestroyHome(out->home);
    out->home = nullptr;
    if (!gone || tries == 3) return -1;
  }
  if (epoxy_gl_version() < 33) {
    *why = "the OpenGL driver is older than 3.3";
    GlContext_Destroy(out);
    return -1;
  }
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &out->maxTextureSize);
  glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &out->max3DTextureSize);
  glGetIntegerv(GL_MAX_COLOR_ATTACHMENTS, &out->maxColorAttachments);
  glGetIntegerv(GL_MAX_DRAW_BUFFERS, &out->maxDrawBuffers);
  glGetIntegerv(GL_MAX_SAMPLES, &out->maxSamples);
  out->hasS3tc = epoxy_has_gl_extension("GL_EXT_texture_compression_s3tc") ? 1 : 0;
  out->hasBptc = (epoxy_gl_version() >= 42 ||
                  epoxy_has_gl_extension("GL_ARB_texture_compression_bptc")) ? 1 : 0;
  out->hasCopyImage =
      (epoxy_gl_version() >= 43 || epoxy_has_gl_extension("GL_ARB_copy_image")) ? 1 : 0;
  const GLubyte* renderer = glGetString(GL_RENDERER);
  out->renderer = renderer != nullptr ? reinterpret_cast<const char*>(renderer) : "OpenGL";
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  return 0;
}

void GlContext_Destroy(GL_CONTEXT* context) {
  if (context->context != nullptr) {
    SDL_GL_MakeCurrent(context->home, nullptr);
    SDL_GL_DeleteContext(context->context);
  }
  if (context->home != nullptr) DestroyHome(context->home);
  *context = GL_CONTEXT{};
}

int GlRenderer_IsCpuRasterizer(std::string_view renderer) {
  std::string lower(renderer);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* name : {"llvmpipe", "softpipe", "swrast"})
    if (lower.find(name) != std::string::npos) return 1;
  return 0;
}

int GlContext_MakeCurrent(GL_CONTEXT* context, SDL_Window* window) {
  if (context->context == nullptr) return -1;
  SDL_Window* target = window != nullptr ? window : context->home;
  if (SDL_GL_MakeCurrent(target, context->context) == 0) return 0;
  // A failed switch may leave the driver with no context current while SDL still counts the
  // old pair as current, and SDL skips a switch to the pair it counts as current: without the
  // release first, the next switch back would do nothing and every call after it would reach no
  // context (the first of them to look its function up ends the program).
  SDL_GL_MakeCurrent(nullptr, nullptr);
  if (target != context->home) SDL_GL_MakeCurrent(context->home, context->context);
  return -1;
}

GlContextScope::GlContextScope(GL_CONTEXT* context) {
  if (context == nullptr || context->context == nullptr) return;
  previous_ = SDL_GL_GetCurrentContext();
  if (previous_ == context->context) {
    current_ = true;
    return;
  }
  previousWindow_ = SDL_GL_GetCurrentWindow();
  switched_ = true;
  current_ = GlContext_MakeCurrent(context, nullptr) == 0;
}

GlContextScope::~GlContextScope() {
  if (switched_ && previous_ != nullptr) SDL_GL_MakeCurrent(previousWindow_, previous_);
}

GLuint GlShader_Compile(GLenum stage, std::string_view source, std::string* log) {
  const GLuint shader = glCreateShader(stage);
  const GLchar* text = source.data();
  const GLint length = static_cast<GLint>(source.size());
  glShaderSource(shader, 1, &text, &length);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok != GL_TRUE) {
    if (log != nullptr) *log = ShaderLog(shader);
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

GLuint GlProgram_Link(GLuint vertex, GLuint pixel, GLuint geometry, std::string* log) {
  const GLuint program = glCreateProgram();
  glAttachShader(program, vertex);
  glAttachShader(program, pixel);
  if (geometry != 0) glAttachShader(program, geometry);
  glLinkProgram(program);
  GLint ok = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (ok != GL_TRUE) {
    if (log != nullptr) *log = ProgramLog(program);
    glDeleteProgram(program);
    return 0;
  }
  return program;
}

}  // namespace ZeRad
