// The OpenGL layer both Direct3D stand-ins draw through: one OpenGL 3.3 core context per
// device, made on a hidden SDL window of its own (a device exists before any window presents),
// switched to a window for its presents; shader compiling and program linking with readable
// logs; and the driver's limits that the stand-ins report from.
#pragma once

#include <SDL.h>
#include <epoxy/gl.h>

#include <string>
#include <string_view>

namespace ZeRad {

struct GL_CONTEXT {
  SDL_Window* home = nullptr;  // the hidden window the context is current on between presents
  SDL_GLContext context = nullptr;
  int maxTextureSize = 0;
  int max3DTextureSize = 0;
  int maxColorAttachments = 0;
  int maxDrawBuffers = 0;
  int maxSamples = 0;
  int hasS3tc = 0;  // BC1 to BC3
  int hasBptc = 0;  // BC7
  int hasCopyImage = 0;
  std::string renderer;  // the driver's renderer name
};

// Makes the context on the calling thread, which must be the video thread (SDL video running
// with a display). -1 without a display or when the driver offers no OpenGL 3.3 core context;
// the reason is in *why.
int GlContext_Create(GL_CONTEXT* out, std::string* why);
void GlContext_Destroy(GL_CONTEXT* context);
// 1 when the driver's renderer name (GL_RENDERER) is one of Mesa's CPU rasterizers (llvmpipe,
// softpipe, swrast): a device there is no hardware device.
int GlRenderer_IsCpuRasterizer(std::string_view renderer);
// Makes the context current on a window (null: its own hidden window). -1 on failure, with the
// context then current on its own hidden window where that still works: a switch into a window
// another program destroyed can leave the driver with no context at all.
int GlContext_MakeCurrent(GL_CONTEXT* context, SDL_Window* window);

// Makes a context current on its own hidden window for the calls of a scope (the last calls of
// an object, which may be let go while another context or none is current) and puts back the
// one that was current at its end. The hidden window is the context's own, so this works when
// every window it presented into is gone.
class GlContextScope {
 public:
  explicit GlContextScope(GL_CONTEXT* context);
  ~GlContextScope();
  GlContextScope(const GlContextScope&) = delete;
  GlContextScope& operator=(const GlContextScope&) = delete;
  // False when the context could not be made current: the calls must be left out (its names
  // then go with the context itself).
  bool Current() const { return current_; }

 private:
  SDL_GLContext previous_ = nullptr;
  SDL_Window* previousWindow_ = nullptr;
  bool switched_ = false;
  bool current_ = false;
};

// Compiles one stage; 0 on failure with the driver's log in *log.
GLuint GlShader_Compile(GLenum stage, std::string_view source, std::string* log);
// Links the stages given (0 for a missing geometry stage); 0 on failure with the log in *log.
GLuint GlProgram_Link(GLuint vertex, GLuint pixel, GLuint geometry, std::string* log);

}  // namespace ZeRad
