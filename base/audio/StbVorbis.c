/* stb_vorbis from Debian's libstb-dev: its one header carries the decoder's implementation
 * as well, compiled here once for the engine (the push-mode and in-memory decoders). The
 * library's own code is left as it is, so its warnings are not the engine's (see
 * base/CMakeLists.txt). */
#include <stb/stb_vorbis.h>
