// Textures and surfaces of the Direct3D 9 back end: each texture piece of a graph's source owns a
// GRAPHTEX_D3D9 (texture, level-0 face surfaces, multisample and depth surfaces); the transfer of
// image pixels into textures with or without mip levels; the two pools of system-memory staging
// objects that uploads and read-backs borrow; the colour formats of the Direct3D 9 formats; the
// graph services (fill, copy, read one pixel, resolve), the maximum-brightness volume texture and
// the shadow maps' textures. After a lost device the pools are emptied and every graph's and
// shadow map's textures are made again.
#pragma once

#include <cstdint>

#include "library/graphics/graph_handle.h"
#include "library/graphics/shadow_map.h"
#include "library/image/base_image.h"
#include "platform/d3d/d3d9.h"

namespace ZeRad {

struct GRAPHTEX_D3D9 {
  IDirect3DTexture9* texture;          // plain sources (first: the draws read it from here)
  IDirect3DCubeTexture9* cubeTexture;  // cube sources
  IDirect3DSurface9* surfaces[6];      // level 0 of each face (only [0] for a plain texture)
  IDirect3DSurface9* multisampleSurface;
  IDirect3DSurface9* depthSurface;
};

GRAPHTEX_D3D9* Graphics_D3D9_PieceRecord(const GRAPHTEXPIECE* piece);
IDirect3DTexture9* Graphics_D3D9_PieceTexture(const GRAPHTEXPIECE* piece);
IDirect3DBaseTexture9* Graphics_D3D9_PieceBaseTexture(const GRAPHTEXPIECE* piece);
// The format every texture and staging object of the source takes: the device's format for its
// image role (0: none). Sources carry no explicit Direct3D 9 format here, so the textures and
// their staging objects always agree.
D3DFORMAT Graphics_D3D9_SourceFormat(const GRAPHSOURCE* source);
// The managed-pool flag of a source's format description.
bool Graphics_D3D9_SourceIsManaged(const GRAPHSOURCE* source);

const COLORFORMAT* Graphics_D3D9_GetColorFormatOfD3DFormat(D3DFORMAT format);

int Graphics_D3D9_CreateSourceTextures(GRAPHSOURCE* source, int async);
int Graphics_D3D9_ReleaseSourceTextures(GRAPHSOURCE* source);

// What a transfer writes: the texture (its level 0 or levels), its size, and where the image
// rectangle goes in it.
struct D3D9UPLOAD {
  IDirect3DBaseTexture9* texture;
  int textureWidth, textureHeight;
  RECT imageRect;    // the part of the image
  RECT textureRect;  // where it goes in the texture
  int staging;       // through a system-memory surface and UpdateSurface
};
// keyFlag: pixels of the source's transparent colour become transparent; fillAlpha: the key's
// alpha applies here (the texture has alpha and no alpha image is given).
int Graphics_D3D9_UploadImage(const GRAPHSOURCE* source, const D3D9UPLOAD& upload, int usedWidth, int usedHeight,
                              const BASEIMAGE* rgb, const BASEIMAGE* alpha, const COLORFORMAT* textureFormat,
                              int keyFlag, int fillAlpha, int async);
int Graphics_D3D9_UploadImageMipmap(const GRAPHSOURCE* source, const D3D9UPLOAD& upload, const BASEIMAGE* rgb,
                                    const BASEIMAGE* alpha, const COLORFORMAT* textureFormat, int keyFlag,
                                    int fillAlpha, int async);
// Whether block-compressed images must be decompressed before they go into the source.
int Graphics_D3D9_GetImageDecompressFlags(const GRAPHSOURCE* source, int rgbKind, int* rgbFlag, int alphaKind,
                                          int* alphaFlag);

// Staging pools: entry index or -1 when none can be had now.
inline constexpr int kD3D9PoolEntries = 2048;
int Graphics_D3D9_MemSurfacePool_Get(int width, int height, D3DFORMAT format, int async);
int Graphics_D3D9_MemTexturePool_Get(int cube, int width, int height, int mipCount, D3DFORMAT format, int async);
int Graphics_D3D9_MemSurfacePool_Release(int index, int async);
int Graphics_D3D9_MemTexturePool_Release(int index, int async);
int Graphics_D3D9_MemSurfacePool_ReleaseAll(int keepInUse);
int Graphics_D3D9_MemTexturePool_ReleaseAll(int keepInUse);
int Graphics_D3D9_MemSurfacePool_Trim();
int Graphics_D3D9_MemTexturePool_Trim();
// Makes the object of a filled-in entry (Get, and the restore after a device reset); 0 / -1.
int Graphics_D3D9_MemSurfacePool_CreateSurface(int index);
int Graphics_D3D9_MemTexturePool_CreateTexture(int index);
IDirect3DSurface9* Graphics_D3D9_MemSurfacePool_Surface(int index);
IDirect3DBaseTexture9* Graphics_D3D9_MemTexturePool_Texture(int index);
// Counts of valid and in-use entries (tests and the failure dump).
int Graphics_D3D9_MemSurfacePool_Count(int* inUse);
int Graphics_D3D9_MemTexturePool_Count(int* inUse);

int Graphics_D3D9_CreateMaxBrightnessVolumeTexture();
// A shadow map's objects in its record's back-end part: [0] the render-target texture (one
// channel, 32-bit float), [1] its level-0 surface, [2] its depth-stencil surface. Made where
// missing; 0, or -1 (logged) when the device lacks the formats or refuses an object.
int Graphics_D3D9_CreateShadowMapTexture(SHADOWMAPHANDLEDATA* map, int async);

int Graphics_D3D9_FillGraph(GRAPHINFO* graph, int red, int green, int blue, int alpha, int async);
// One pixel of the draw target as 0xFF followed by its red, green and blue (-1 when it cannot be
// read, which an opaque white pixel also reads as); the colour alone, false when it cannot be read.
int Graphics_D3D9_ReadDrawTargetPixel(int x, int y);
bool Graphics_D3D9_ReadDrawTargetRgb(int x, int y, uint32_t* rgb);
int Graphics_D3D9_ResolveMultiSampleSurface(GRAPHTEX_D3D9* piece, int face);

}  // namespace ZeRad
