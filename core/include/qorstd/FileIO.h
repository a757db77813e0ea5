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

    // The first `size` bytes of an open regular file mapped privately and
    // read-write, followed in the same block by at least `room` bytes of
    // fresh memory: the bytes are read where the system keeps the file,
    // without a copy, and what this process writes stays its own. `capacity`
    // is the length of the whole block, which ReleaseMapped gives back.
    // Null when the file can't be mapped (the caller then reads it).
    // Another process that shortens the file while it is mapped makes reads
    // of the lost pages fail, as with any mapping.
    static unsigned char* MapPrivate(int fd, size_t size, size_t room, size_t& capacity);
    static void ReleaseMapped(void* data, size_t capacity);
};

}  // namespace qorstd
