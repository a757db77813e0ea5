// Whole-file writing shared by the libraries that save files.
#pragma once

#include <cstddef>

namespace qorstd {

class FileIO {
public:
    // Writes size bytes to a temporary file beside path and renames it over
    // path only once everything was written, flushed and closed, so a failed
    // write never leaves a truncated file where the caller's file was. The
    // new file gets the usual mode of a new file (0666 less the umask).
    // False on any failure; the temporary file is then removed.
    static bool WriteAtomic(const char* path, const void* data, size_t size);
};

}  // namespace qorstd
