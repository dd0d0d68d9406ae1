// What each DXGI format is in OpenGL: internal format, upload format and type, texel or block
// size, and its kind (depth, stencil, block-compressed, integer). Formats OpenGL lacks have no
// entry and are reported unsupported.
#pragma once

#include <epoxy/gl.h>

#include "platform/d3d/dxgi.h"

namespace ZeRad {

struct GL_FORMAT_INFO {
  DXGI_FORMAT dxgi;
  GLenum internalFormat;
  GLenum format;
  GLenum type;
  UINT bytes;  // per texel, or per 4 x 4 block
  bool block;
  bool depth;
  bool stencil;
  bool alphaOne;  // an X channel: reads as 1
  bool integer;
  int needs;  // 0 core, 1 the S3TC extension, 2 BPTC
  GLint vertexSize;  // components as a vertex input (GL_BGRA for the BGRA byte order), 0 none
  bool vertexNormalized;
};

// The entry of a format, null when OpenGL has none. A typeless format bound as depth takes the
// depth format of the same size (asDepth).
const GL_FORMAT_INFO* GlFormat_Find(DXGI_FORMAT format, bool asDepth = false);
// Bytes of one row of texels (or of 4 x 4 blocks) and the number of such rows for a size.
UINT GlFormat_RowBytes(const GL_FORMAT_INFO& info, UINT width);
UINT GlFormat_Rows(const GL_FORMAT_INFO& info, UINT height);

}  // namespace ZeRad
