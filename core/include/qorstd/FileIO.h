// Whole-file reading and writing shared by the libraries that load and save
// files.
#pragma once

#include <cstddef>
#include <string>

#include "qorstd/QORVector.h"

namespace qorstd {

class FileIO {
public:
    // Writes size bytes to a temporary file beside path and renames it over
    // path only once everything was written, flushed and closed, so a failed
    // write never leaves a truncated file where the caller's file was. The
    // temporary gets a random name no file has and is made exclusively, so
    // no other file (nor a link's target) is touched. A file that replaces
    // an existing output keeps its permission bits and, as far as the
    // process may set it, its owner and group; a new output gets the usual
    // mode of a new file (0666 less the umask), without the process's umask
    // ever being changed; a group that cannot be kept gets none of the old
    // group's bits. An existing path that is neither a regular file nor a
    // symbolic link (a FIFO, a device, a socket, a directory) is refused
    // before anything is made (EINVAL); a link is replaced, its target never
    // written. False on any failure (EFBIG past the file-size limit when the
    // process ignores SIGXFSZ), with the reason in `why` when given; the
    // temporary file is then removed.
    static bool WriteAtomic(const char* path, const void* data, size_t size, std::string* why = nullptr);

    enum class ReadResult { Ok, Failed, TooLarge };
    // Appends the whole file at path to `out`. A regular file's size is
    // checked against `limit` before anything is read, and `capacity(size)`
    // bytes (the size itself when null) are reserved for it; a pipe or a
    // device is read to its end and refused once past `limit`. The file is
    // read, never mapped: another process shortening a mapped file would
    // crash this one on the lost pages. On failure `out` is as it was.
    static ReadResult ReadWhole(const char* path, QORArray<unsigned char>& out, size_t limit,
                                size_t (*capacity)(size_t) = nullptr);

    enum class RegularResult { Ok, Unreadable, NotRegular, TooLarge };
    // For files that must be ordinary files of a bounded size (fonts, say):
    // a path that names anything but a regular file (a directory, a FIFO, a
    // device) is NotRegular and is never read nor waited on; a regular file
    // above `limit` bytes is TooLarge before anything is read. With `out`
    // null the path is only checked (it must open for reading); otherwise
    // the file is appended to `out`, which is as it was on failure. A file
    // that cannot be opened, or changes its size while read, is Unreadable.
    static RegularResult ReadRegular(const char* path, QORArray<unsigned char>* out, size_t limit);
};

}  // namespace qorstd
