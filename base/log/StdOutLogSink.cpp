#include "base/log/StdOutLogSink.h"

void StdOutLogSink::write(FILE* stream, const char* text, uint32_t length)
{
    fwrite(text, 1, length, stream);
    fflush(stream);
}
