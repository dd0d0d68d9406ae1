// libjpeg loader and writer. Fatal libjpeg errors jump back to a setjmp point in functions that
// hold only plain pointers; the source manager supplies an end-of-image marker when the data runs
// out so that a cut-off file still finishes; libjpeg's messages are not printed.
#include "library/image/jpeg.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

extern "C" {
#include <jerror.h>
#include <jpeglib.h>
}

#include "library/image/block_compression.h"
#include "library/image/color_pack.h"
#include "library/image/image_file_write.h"
#include "library/image/image_memory.h"

namespace ZeRad {
namespace {

// Decodes JPEG bytes into a BASEIMAGE and encodes one back by plugging callbacks into libjpeg: a
// source that reads from memory and a destination that grows a vector. The public functions
// allocate a zeroed state block, run DecodeWithLibjpeg or EncodeWithLibjpeg on it, then release
// what the block records. That split matters because a fatal error lands in the inner function by
// longjmp, so whatever must be released afterwards is reached through the block or held by the
// outer function. Each callback casts libjpeg's manager pointer back to the struct around it,
// which works only while manager is the first member.
struct JpegError {
  jpeg_error_mgr manager;
  jmp_buf jump;
};

// libjpeg does not expect this callback to return, so it jumps to the setjmp of the function now
// running. That function must still be active, so no libjpeg call that can fail may run outside
// it.
void JpegErrorExit(j_common_ptr cinfo) {
  auto* error = reinterpret_cast<JpegError*>(cinfo->err);
  longjmp(error->jump, 1);
}

void JpegSilentMessage(j_common_ptr) {}

struct JpegSource {
  jpeg_source_mgr manager;
  const uint8_t* data;
  size_t size;
  int startOfFile;
  int supplied;  // 1 once the whole data has been handed over
};

const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

// Runs when the header read starts. The flag lets SourceFill tell a file with no data, which is
// fatal, from one that ends early.
void SourceInit(j_decompress_ptr cinfo) {
  reinterpret_cast<JpegSource*>(cinfo->src)->startOfFile = 1;
}

// The first call hands over the whole file at once. Each later call means the data ran out and
// supplies the two marker bytes again, so the decoder is never left waiting.
boolean SourceFill(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<JpegSource*>(cinfo->src);
  if (!src->supplied && src->size != 0) {
    src->manager.next_input_byte = src->data;
    src->manager.bytes_in_buffer = src->size;
    src->supplied = 1;
  } else {
    if (src->startOfFile) ERREXIT(cinfo, JERR_INPUT_EMPTY);
    WARNMS(cinfo, JWRN_JPEG_EOF);
    src->manager.next_input_byte = kEndOfImage;
    src->manager.bytes_in_buffer = 2;
  }
  src->startOfFile = 0;
  return TRUE;
}

// A skip may run past the end of the data. With 4 bytes left and a count of 10, the loop leaves 6,
// then takes the two-byte marker until 2 remain, and those empty the buffer. It ends because
// SourceFill leaves at least one byte or raises a fatal error.
void SourceSkip(j_decompress_ptr cinfo, long count) {
  auto* src = reinterpret_cast<JpegSource*>(cinfo->src);
  if (count <= 0) return;
  while (static_cast<size_t>(count) > src->manager.bytes_in_buffer) {
    count -= static_cast<long>(src->manager.bytes_in_buffer);
    SourceFill(cinfo);
  }
  src->manager.next_input_byte += count;
  src->manager.bytes_in_buffer -= static_cast<size_t>(count);
}

void SourceTerm(j_decompress_ptr) {}

// Lives on the heap, not in locals, because a local changed after setjmp has no dependable value
// after longjmp. pixels and created tell the caller what to release.
struct JpegDecodeState {
  jpeg_decompress_struct cinfo;
  JpegError error;
  JpegSource source;
  uint8_t* pixels;
  int created;
};

int DecodeWithLibjpeg(JpegDecodeState* s, BASEIMAGE* image, int formatOnly) {
  s->cinfo.err = jpeg_std_error(&s->error.manager);
  s->error.manager.error_exit = JpegErrorExit;
  s->error.manager.output_message = JpegSilentMessage;
  // Must come before the create call, which can itself raise a fatal error.
  if (setjmp(s->error.jump)) return -1;
  jpeg_create_decompress(&s->cinfo);
  s->created = 1;
  // The source is attached only after creation, because creating the decompressor clears its
  // struct except for the error manager.
  s->source.manager.init_source = SourceInit;
  s->source.manager.fill_input_buffer = SourceFill;
  s->source.manager.skip_input_data = SourceSkip;
  s->source.manager.resync_to_restart = jpeg_resync_to_restart;
  s->source.manager.term_source = SourceTerm;
  s->source.manager.next_input_byte = nullptr;
  s->source.manager.bytes_in_buffer = 0;
  s->cinfo.src = &s->source.manager;
  jpeg_read_header(&s->cinfo, TRUE);
  if (s->cinfo.image_width > kBaseImageMaxSide || s->cinfo.image_height > kBaseImageMaxSide) return -1;
  // libjpeg's own buffers grow with the image (a progressive image keeps every coefficient):
  // refuse sizes whose pixels would not fit the cap before it allocates them.
  if (static_cast<uint64_t>(s->cinfo.image_width) * s->cinfo.image_height *
          static_cast<uint64_t>(s->cinfo.num_components) > ImageMem_Limit()) {
    return -1;
  }
  if (formatOnly) {
    // A format-only call stops after the header: just the size is written, and no pixels are
    // decoded.
    image->Width = static_cast<int32_t>(s->cinfo.image_width);
    image->Height = static_cast<int32_t>(s->cinfo.image_height);
    return 0;
  }
  jpeg_start_decompress(&s->cinfo);
  const int components = s->cinfo.output_components;
  // Four-component images are stored as three bytes a pixel and grey as one; two-component images
  // are refused.
  const int n = components == 4 ? 3 : components;
  if (n != 1 && n != 3) return -1;
  const uint64_t width = s->cinfo.output_width;
  const uint64_t height = s->cinfo.output_height;
  const uint64_t pitch = width * static_cast<uint64_t>(n);
  // The row belongs to libjpeg's image pool and goes away with it, so it has no free here.
  JSAMPARRAY row = (*s->cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&s->cinfo), JPOOL_IMAGE,
                                                 static_cast<JDIMENSION>(width * components), 1);
  s->pixels = static_cast<uint8_t*>(ImageMem_AllocZeroed(pitch * height));
  if (s->pixels == nullptr) return -1;
  while (s->cinfo.output_scanline < s->cinfo.output_height) {
    // Taken before the read, because jpeg_read_scanlines advances output_scanline.
    uint8_t* out = s->pixels + pitch * s->cinfo.output_scanline;
    if (jpeg_read_scanlines(&s->cinfo, row, 1) != 1) break;
    const uint8_t* in = row[0];
    if (components == 1) {
      std::memcpy(out, in, static_cast<size_t>(width));
    } else if (components == 3) {
      for (uint64_t x = 0; x < width; ++x, in += 3, out += 3) {
        // libjpeg delivers red first, while the image stores blue first.
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
      }
    } else {
      for (uint64_t x = 0; x < width; ++x, in += 4, out += 3) {
        // The four samples are read as inverted inks, 255 meaning none, so each colour is scaled
        // by the black sample: 200 with black 128 gives 200 * 128 / 255 = 100.
        out[0] = static_cast<uint8_t>(in[2] * in[3] / 255);
        out[1] = static_cast<uint8_t>(in[1] * in[3] / 255);
        out[2] = static_cast<uint8_t>(in[0] * in[3] / 255);
      }
    }
  }
  // This call can still jump, and does so if the loop stopped early. The image is filled in only
  // after it, so a failure leaves no half-described image.
  jpeg_finish_decompress(&s->cinfo);
  if (n == 1) {
    SetupGrayColorFormat(&image->ColorFormat);
  } else {
    SetupFullColorFormat(&image->ColorFormat);
  }
  image->Width = static_cast<int32_t>(width);
  image->Height = static_cast<int32_t>(height);
  image->Pitch = static_cast<int32_t>(pitch);
  return 0;
}

struct JpegDest {
  jpeg_destination_mgr manager;
  std::vector<uint8_t>* out;
  JOCTET buffer[4096];
};

void DestInit(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<JpegDest*>(cinfo->dest);
  d->manager.next_output_byte = d->buffer;
  d->manager.free_in_buffer = sizeof(d->buffer);
}

// Appends to the output vector; out of memory becomes a libjpeg fatal error.
void DestAppend(j_compress_ptr cinfo, size_t count) {
  auto* d = reinterpret_cast<JpegDest*>(cinfo->dest);
  // An exception must not unwind through libjpeg's C frames, so it is caught here. The fatal error
  // is raised after the handler has ended, because jumping out of the handler would skip the
  // exception's cleanup.
  bool failed = false;
  try {
    d->out->insert(d->out->end(), d->buffer, d->buffer + count);
  } catch (...) {
    failed = true;
  }
  if (failed) ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
}

// libjpeg asks for the whole buffer to be written here whatever free_in_buffer says, so the count
// is the full size.
boolean DestEmpty(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<JpegDest*>(cinfo->dest);
  DestAppend(cinfo, sizeof(d->buffer));
  d->manager.next_output_byte = d->buffer;
  d->manager.free_in_buffer = sizeof(d->buffer);
  return TRUE;
}

// Writes the used part of the last buffer: with 4000 bytes free, 96 are appended. It runs from
// jpeg_finish_compress, so without that call the tail is lost.
void DestTerm(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<JpegDest*>(cinfo->dest);
  DestAppend(cinfo, sizeof(d->buffer) - d->manager.free_in_buffer);
}

struct JpegEncodeState {
  jpeg_compress_struct cinfo;
  JpegError error;
  JpegDest dest;
  int created;
};

int EncodeWithLibjpeg(JpegEncodeState* s, const BASEIMAGE* image, int quality, JSAMPARRAY rows) {
  s->cinfo.err = jpeg_std_error(&s->error.manager);
  s->error.manager.error_exit = JpegErrorExit;
  s->error.manager.output_message = JpegSilentMessage;
  if (setjmp(s->error.jump)) return -1;
  jpeg_create_compress(&s->cinfo);
  s->created = 1;
  s->dest.manager.init_destination = DestInit;
  s->dest.manager.empty_output_buffer = DestEmpty;
  s->dest.manager.term_destination = DestTerm;
  s->cinfo.dest = &s->dest.manager;
  s->cinfo.image_width = static_cast<JDIMENSION>(image->Width);
  s->cinfo.image_height = static_cast<JDIMENSION>(image->Height);
  s->cinfo.input_components = 3;
  s->cinfo.in_color_space = JCS_RGB;
  // The defaults depend on in_color_space, so that is set first. They also install quantization
  // tables, so the quality must follow.
  jpeg_set_defaults(&s->cinfo);
  jpeg_set_quality(&s->cinfo, quality, TRUE);
  jpeg_start_compress(&s->cinfo, TRUE);
  // One call takes all the rows because DestEmpty always returns TRUE and so never suspends the
  // compressor.
  jpeg_write_scanlines(&s->cinfo, rows, static_cast<JDIMENSION>(image->Height));
  jpeg_finish_compress(&s->cinfo);
  return 0;
}

}  // namespace

// On success the caller owns image->Pixels. Once decoding has been tried, a failure clears the
// whole image; the earlier refusals leave it untouched. The source keeps only a pointer, so file
// must stay valid during the call.
int BaseImage_Decode_Jpeg(std::span<const uint8_t> file, BASEIMAGE* image, int formatOnly) {
  if (file.empty() || file[0] != 0xFF) return -1;
  auto* state = static_cast<JpegDecodeState*>(ImageMem_AllocZeroed(sizeof(JpegDecodeState)));
  if (state == nullptr) return -1;
  state->source.data = file.data();
  state->source.size = file.size();
  const int result = DecodeWithLibjpeg(state, image, formatOnly);
  // Must precede freeing state, since the libjpeg struct lies inside it.
  if (state->created) jpeg_destroy_decompress(&state->cinfo);
  if (result == 0 && !formatOnly) {
    image->Pixels = state->pixels;
  } else {
    ImageMem_Free(state->pixels);
    if (result != 0) std::memset(image, 0, sizeof(*image));
  }
  ImageMem_Free(state);
  return result;
}

int BaseImage_Encode_Jpeg(const BASEIMAGE* source, int quality, std::vector<uint8_t>* out) {
  BASEIMAGE image = *source;
  if (image.Width <= 0 || image.Height <= 0 || image.Pixels == nullptr) return -1;
  // A block-compressed image is read through a decoded copy, leaving the caller's image as it was.
  if (image.ColorFormat.Format != 0 && DecompressBaseImage(&image, 0) != 0) return -1;
  const DecodedCopy decoded(image, *source);
  const uint64_t rowBytes = static_cast<uint64_t>(image.Width) * 3;
  auto* rows = static_cast<JSAMPROW*>(ImageMem_AllocZeroed(sizeof(JSAMPROW) * static_cast<uint64_t>(image.Height)));
  auto* block = static_cast<uint8_t*>(ImageMem_Alloc(rowBytes * image.Height));
  auto* state = static_cast<JpegEncodeState*>(ImageMem_AllocZeroed(sizeof(JpegEncodeState)));
  int result = -1;
  // The three allocations are tested together so that every outcome passes through the same frees
  // below.
  if (rows != nullptr && block != nullptr && state != nullptr) {
    for (int y = 0; y < image.Height; ++y) {
      rows[y] = block + rowBytes * y;
      for (int x = 0; x < image.Width; ++x) {
        int r = 0, g = 0, b = 0;
        GetBaseImagePixel(&image, x, y, &r, &g, &b, nullptr);
        rows[y][3 * x] = static_cast<JSAMPLE>(r);
        rows[y][3 * x + 1] = static_cast<JSAMPLE>(g);
        rows[y][3 * x + 2] = static_cast<JSAMPLE>(b);
      }
    }
    // Cleared only now, so an earlier failure leaves the vector's old contents. A failure inside
    // libjpeg can leave part of a file in it, so the bytes count only when the result is 0.
    out->clear();
    state->dest.out = out;
    result = EncodeWithLibjpeg(state, &image, quality, rows);
    if (state->created) jpeg_destroy_compress(&state->cinfo);
  }
  ImageMem_Free(state);
  ImageMem_Free(rows);
  ImageMem_Free(block);
  return result;
}

int BaseImage_Save_Jpeg(const char16_t* widePath, const char* narrowPath, const BASEIMAGE* image,
                        int quality, int /*option*/) {
  // The chosen path may point into this buffer, so it has to live until the write is done.
  char16_t converted[512];
  const char16_t* path = ImageFile_ChoosePath(widePath, narrowPath, converted);
  if (path == nullptr) return -1;
  std::vector<uint8_t> bytes;
  // Encoding finishes in memory first, so a failed encode never reaches the file.
  if (BaseImage_Encode_Jpeg(image, quality, &bytes) != 0) return -1;
  return ImageFile_WriteAll(path, bytes);
}

int SaveBaseImageToJpeg(const char16_t* path, const BASEIMAGE* image, int quality, int option) {
  return BaseImage_Save_Jpeg(path, nullptr, image, quality, option);
}

}  // namespace ZeRad
