// AddressSanitizer's defaults for every program of the sanitized build (the player, the tool,
// the test programs and the fuzz targets); ASAN_OPTIONS still adds to them. Empty elsewhere.
//
// intercept_tls_get_addr=0: with it on, the runtime records each dynamic thread-local block
// (those of modules loaded after the start, such as the OpenGL driver's) and takes the block's
// extent from a header that an old C library wrote before it whenever the block starts 16 bytes
// past a page boundary. This C library allocates the block with malloc, so those 16 bytes are the
// allocator's own chunk header: the leak check at exit then scans from an address read out of
// it and dies ("Tracer caught signal 11"), now and then, as malloc happens to place the block.
// The blocks need no record of their own: they are heap blocks, reached from the thread's block
// table, and scanned like any other.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PLAVO_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define PLAVO_ADDRESS_SANITIZER 1
#endif

#ifdef PLAVO_ADDRESS_SANITIZER
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
  return "intercept_tls_get_addr=0";
}
#endif
