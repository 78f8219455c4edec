// LumOsUtils: zlib compression of memory buffers.
//
// zlib leaves a partial length behind on failure (a destination too small,
// damaged input), which a caller without the status could not tell from a
// result; a failure therefore reports the length 0. A compressed stream is
// never empty, and only an empty original decompresses to 0 bytes.
#include <zlib.h>

#include "lum_os_utils.h"

void LumOsUtils::Compress(char* destination, unsigned int* length, const char* source, unsigned int sourceLength) {
  uLongf produced = *length;
  const int status = compress(reinterpret_cast<Bytef*>(destination), &produced,
                              reinterpret_cast<const Bytef*>(source), sourceLength);
  *length = status == Z_OK ? static_cast<unsigned int>(produced) : 0;
}

void LumOsUtils::Uncompress(char* destination, unsigned int* length, const char* source,
                            unsigned int sourceLength) {
  uLongf produced = *length;
  const int status = uncompress(reinterpret_cast<Bytef*>(destination), &produced,
                                reinterpret_cast<const Bytef*>(source), sourceLength);
  *length = status == Z_OK ? static_cast<unsigned int>(produced) : 0;
}
