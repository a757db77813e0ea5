#include "qorstd/FileIO.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace qorstd {

namespace {
bool WriteAll(int fd, const unsigned char* data, size_t size) {
    while (size != 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}
// Closes a descriptor on every way out.
struct Descriptor {
    explicit Descriptor(int descriptor) : fd(descriptor) {}
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int fd;
};

// Appends what a descriptor delivers until its end, or until more than
// `limit` bytes have come.
FileIO::ReadResult ReadToEnd(int fd, QORArray<unsigned char>& into, size_t start, size_t limit) {
    const size_t chunk = size_t(1) << 20;
    for (;;) {
        const size_t at = into.GetSize();
        if (at - start > limit) return FileIO::ReadResult::TooLarge;
        into.SetSize(at + chunk);
        ssize_t n;
        do {
            n = ::read(fd, into.GetData() + at, chunk);
        } while (n < 0 && errno == EINTR);
        into.SetSize(at + (n > 0 ? static_cast<size_t>(n) : 0));
        if (n < 0) return FileIO::ReadResult::Failed;
        if (n == 0) return into.GetSize() - start > limit ? FileIO::ReadResult::TooLarge : FileIO::ReadResult::Ok;
    }
}
// Fills `size` bytes from a descriptor that must then be at its end: a file
// that changed its size while being read is not the file that was sized.
bool ReadExactly(int fd, unsigned char* into, size_t size) {
    while (size != 0) {
        const ssize_t n = ::read(fd, into, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        into += n;
        size -= static_cast<size_t>(n);
    }
    unsigned char probe;
    ssize_t n;
    do {
        n = ::read(fd, &probe, 1);
    } while (n < 0 && errno == EINTR);
    return n == 0;
}
}  // namespace

FileIO::RegularResult FileIO::ReadRegular(const char* path, QORArray<unsigned char>* out, size_t limit) {
    if (path == nullptr || *path == '\0') return RegularResult::Unreadable;
    // Looked at before it is opened: opening a FIFO waits for a writer, and
    // opening a device may act on it.
    struct stat info;
    if (::stat(path, &info) != 0) return RegularResult::Unreadable;
    if (!S_ISREG(info.st_mode)) return RegularResult::NotRegular;
    // Opened without waiting, and looked at again, in case the name was
    // pointed elsewhere in between.
    Descriptor file(::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (file.fd < 0 || ::fstat(file.fd, &info) != 0) return RegularResult::Unreadable;
    if (!S_ISREG(info.st_mode)) return RegularResult::NotRegular;
    if (info.st_size < 0 || static_cast<unsigned long long>(info.st_size) > limit) return RegularResult::TooLarge;
    if (out == nullptr) return RegularResult::Ok;
    const size_t size = static_cast<size_t>(info.st_size), start = out->GetSize();
    if (size > static_cast<size_t>(-1) - start) return RegularResult::TooLarge;
    out->SetSize(start + size);
    if (ReadExactly(file.fd, out->GetData() + start, size)) return RegularResult::Ok;
    out->SetSize(start);
    return RegularResult::Unreadable;
}

FileIO::ReadResult FileIO::ReadWhole(const char* path, QORArray<unsigned char>& out, size_t limit,
                                     size_t (*capacity)(size_t)) {
    if (path == nullptr || *path == '\0') return ReadResult::Failed;
    Descriptor file(::open(path, O_RDONLY | O_CLOEXEC));
    struct stat info;
    if (file.fd < 0 || ::fstat(file.fd, &info) != 0) return ReadResult::Failed;
    const size_t start = out.GetSize();
    ReadResult result;
    if (!S_ISREG(info.st_mode)) {
        // A pipe or a device: its size is known only at its end.
        result = ReadToEnd(file.fd, out, start, limit);
    } else {
        // Sizes are checked before anything is read.
        if (info.st_size < 0 || static_cast<unsigned long long>(info.st_size) > limit) return ReadResult::TooLarge;
        const size_t size = static_cast<size_t>(info.st_size);
        if (size == 0) return ReadResult::Ok;
        const size_t room = capacity != nullptr ? capacity(size) : size;
        if (room > static_cast<size_t>(-1) - start) return ReadResult::TooLarge;
        out.Reserve(start + room);
        out.SetSize(start + size);
        result = ReadExactly(file.fd, out.GetData() + start, size) ? ReadResult::Ok : ReadResult::Failed;
    }
    if (result != ReadResult::Ok) out.SetSize(start);
    return result;
}

namespace {
// A new file beside path under a random name that no file has: made with
// O_EXCL, so never an existing file nor through a link planted under that
// name. It gets the mode of any new file (0666 less the umask, or what a
// default ACL says) from the kernel: the process-wide umask is never set,
// since files that other threads make meanwhile would get the mask set.
int CreateBeside(const char* path, std::string& temp) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[8];
        if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return -1;
        temp = std::string(path) + ".";
        for (unsigned char r : random) temp += letters[r % (sizeof letters - 1)];
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// What an existing output is when it is neither a regular file nor a
// symbolic link (a FIFO, a device, a socket, a directory): such a node is
// never replaced by a file. Null when the path may be written: nothing is
// there, a regular file, or a link (the link is replaced, its target never
// touched).
const char* RefusedKind(const char* path) {
    struct stat info;
    if (::lstat(path, &info) != 0) return nullptr;
    if (S_ISREG(info.st_mode) || S_ISLNK(info.st_mode)) return nullptr;
    if (S_ISFIFO(info.st_mode)) return "a FIFO";
    if (S_ISCHR(info.st_mode)) return "a character device";
    if (S_ISBLK(info.st_mode)) return "a block device";
    if (S_ISSOCK(info.st_mode)) return "a socket";
    if (S_ISDIR(info.st_mode)) return "a directory";
    return "not a file";
}

bool Refuse(const char* path, const char* kind, std::string* why) {
    if (why != nullptr) *why = std::string(path) + " is " + kind + ", not a regular file: it is not replaced";
    errno = EINVAL;
    return false;
}

// An existing output's owner and mode for the new file that replaces it:
// the owner as far as the process may give it (root any, a user a group of
// its own), the permission bits always. Before anything is written, so the
// content never shows under a wider mode than the output had. A group that
// could not be kept is another group (the process's): it gets none of the
// old group's bits, and the old group's members, now others, get no more
// than they had. An owner that could not be kept is the writing process's
// user, which holds the content anyway; the old owner, now in the group or
// the others, gets no more than it had. A path that names no regular file
// leaves the new file's mode as it was made.
bool KeepOwnersChoices(int fd, const char* path) {
    struct stat old;
    if (::lstat(path, &old) != 0 || !S_ISREG(old.st_mode)) return true;
    if (::fchown(fd, old.st_uid, old.st_gid) != 0 && ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
        // The process's own user and group, then.
    }
    struct stat now;
    if (::fstat(fd, &now) != 0) return false;
    mode_t owner = (old.st_mode >> 6) & 7, group = (old.st_mode >> 3) & 7, other = old.st_mode & 7;
    if (now.st_gid != old.st_gid) {
        other &= group;
        group = 0;
    }
    if (now.st_uid != old.st_uid) {
        group &= owner;
        other &= owner;
    }
    return ::fchmod(fd, static_cast<mode_t>(owner << 6 | group << 3 | other)) == 0;
}
}  // namespace

bool FileIO::WriteAtomic(const char* path, const void* data, size_t size, std::string* why) {
    if (why != nullptr) why->clear();
    if (path == nullptr || *path == '\0' || (data == nullptr && size != 0)) {
        errno = EINVAL;
        if (why != nullptr) *why = "no output path, or no data";
        return false;
    }
    // Refused before anything is made: renaming over a FIFO, a device or a
    // socket would replace the system's node with a file.
    if (const char* kind = RefusedKind(path)) return Refuse(path, kind, why);
    std::string temp;
    const int fd = CreateBeside(path, temp);
    if (fd < 0) {
        if (why != nullptr) *why = std::string("cannot create a file beside ") + path + ": " + std::strerror(errno);
        return false;
    }
    bool ok = KeepOwnersChoices(fd, path) && WriteAll(fd, static_cast<const unsigned char*>(data), size);
    ok = (::fsync(fd) == 0) && ok;
    ok = (::close(fd) == 0) && ok;
    int saved = errno;
    // Looked at again: the name may have been given to such a node meanwhile.
    const char* kind = ok ? RefusedKind(path) : nullptr;
    if (ok && kind == nullptr) {
        ok = ::rename(temp.c_str(), path) == 0;
        saved = errno;
    }
    if (ok) return true;
    ::unlink(temp.c_str());
    if (kind != nullptr) return Refuse(path, kind, why);
    if (why != nullptr) *why = std::string("cannot write ") + path + ": " + std::strerror(saved);
    errno = saved;
    return false;
}

}  // namespace qorstd
