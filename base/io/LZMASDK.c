/* The LZMA SDK ships as C sources (Debian's lzma-dev); they are compiled into the engine
   here, single-threaded, the way LzmaLib builds them. Included through the system path
   so that the SDK's own code keeps its warnings to itself. */
#define _7ZIP_ST
#include <lzma/LzFind.c>
#include <lzma/LzmaDec.c>
#include <lzma/LzmaEnc.c>
