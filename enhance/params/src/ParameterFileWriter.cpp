#include "ParameterFileWriter.h"

#include <fcntl.h>
#include <qzrestore/QzCallbacks.h>
#include <qzrestore/QzStatus.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace vrk::qz {

namespace {

// The file a path stands for: a symbolic link is followed, so that the
// replacement lands where the link points and the link stays.
std::string storedFile(const char* path) {
    char resolved[PATH_MAX];
    return ::realpath(path, resolved) != nullptr ? std::string(resolved) : std::string(path);
}

// A new file beside target, under a name no other writer holds at the time.
int createBeside(const std::string& target, std::string& name) {
    static std::atomic<unsigned> serial{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Not std::to_string: its digit table is a unique symbol, which would
        // keep the library from being unloaded.
        char suffix[48];
        std::snprintf(suffix, sizeof suffix, ".new-%ld-%u", static_cast<long>(::getpid()),
                      serial++);
        name = target + suffix;
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    return -1;
}

bool writeAll(int fd, const void* bytes, size_t size) {
    const auto* at = static_cast<const unsigned char*>(bytes);
    while (size > 0) {
        const ssize_t written = ::write(fd, at, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        at += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// What became of a parameter file that was to be replaced.
enum class FileReplacement { Replaced, NotCreated, NotWritten };

FileReplacement writeStraight(const char* path, const void* bytes, size_t size) {
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        return FileReplacement::NotCreated;
    }
    const bool written = writeAll(fd, bytes, size);
    return ::close(fd) == 0 && written ? FileReplacement::Replaced : FileReplacement::NotWritten;
}

FileReplacement replaceParameterFile(const char* path, const void* bytes, size_t size) {
    const std::string target = storedFile(path);
    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode)) {
        return writeStraight(path, bytes, size);
    }
    std::string name;
    const int fd = createBeside(target, name);
    if (fd < 0) {
        return FileReplacement::NotCreated;
    }
    bool written = writeAll(fd, bytes, size);
    if (exists) {
        // The file keeps the permissions it had, as when written in place;
        // the new file is this process's own, so nothing can refuse it.
        ::fchmod(fd, old.st_mode & 07777);
    }
    written = ::close(fd) == 0 && written;
    if (!written || std::rename(name.c_str(), target.c_str()) != 0) {
        std::remove(name.c_str());
        return FileReplacement::NotWritten;
    }
    return FileReplacement::Replaced;
}

}  // namespace

int32_t writeParameterFile(const char* routine, const char* path, const void* bytes, size_t size) {
    // No path names no file: refused as the readers refuse it, not taken
    // into a string.
    if (path == nullptr) {
        QZ_LogMessage(routine, "Failed creating parameter file \"%s\"", "(null)");
        return kParameterFileCreateFailed;
    }
    switch (replaceParameterFile(path, bytes, size)) {
        case FileReplacement::NotCreated:
            QZ_LogMessage(routine, "Failed creating parameter file \"%s\"", path);
            return kParameterFileCreateFailed;
        case FileReplacement::NotWritten:
            QZ_LogMessage(routine, "Failed writing parameter file \"%s\"", path);
            return kParameterFileWriteFailed;
        case FileReplacement::Replaced:
            break;
    }
    return kSuccess;
}

}  // namespace vrk::qz
