/*
 * Puts a stdio stream into binary mode and tells whether it is a terminal: on Windows through
 * _setmode and _isatty, elsewhere with isatty and nothing to do for binary mode.
 */
#include "io/stdio_binary.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

namespace fmhost {

#if defined(_WIN32)
void SetBinaryMode(FILE* stream) { _setmode(_fileno(stream), _O_BINARY); }
bool IsTerminal(FILE* stream) { return _isatty(_fileno(stream)) != 0; }
#else
void SetBinaryMode(FILE*) {}
bool IsTerminal(FILE* stream) { return isatty(fileno(stream)) == 1; }
#endif

}  // namespace fmhost
