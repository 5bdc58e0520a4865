// The glass as an 8-bit RGB PNG; RGB565 is widened by bit replication so
// that full intensity stays full (31 -> 255, 63 -> 255).
//
// A picture replaces a file only once it is complete: it is written beside
// the file and renamed over it, so a failure or a signal on the way leaves
// the old picture as it was. A path that is no regular file (/dev/stdout, a
// pipe) is written directly.
#include "error_text.h"
#include "sim_internal.h"

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace lcdsim {
namespace detail {
namespace {

std::vector<uint8_t> glass_rgb()
{
    const std::vector<uint16_t> glass = glass_frame();
    std::vector<uint8_t> rgb(glass.size() * 3);
    for (size_t i = 0; i < glass.size(); ++i) {
        const unsigned r = glass[i] >> 11, g = glass[i] >> 5 & 0x3F, b = glass[i] & 0x1F;
        rgb[3 * i] = static_cast<uint8_t>(r << 3 | r >> 2);
        rgb[3 * i + 1] = static_cast<uint8_t>(g << 2 | g >> 4);
        rgb[3 * i + 2] = static_cast<uint8_t>(b << 3 | b >> 2);
    }
    return rgb;
}

// The PNG into an open file, which it closes; the error names what failed.
bool write_to(std::FILE *file, const std::vector<uint8_t> &rgb, std::string *error)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = kPanelWidth;
    image.height = kPanelHeight;
    image.format = PNG_FORMAT_RGB;
    errno = 0;
    const bool written =
        png_image_write_to_stdio(&image, file, 0, rgb.data(), 0, nullptr) && std::fflush(file) == 0;
    const int written_errno = errno;
    const bool closed = std::fclose(file) == 0;
    if (written && closed)
        return true;
    // The system's reason where there is one (a full disk), else libpng's.
    const int reason = written ? errno : written_errno;
    *error = reason != 0 ? lcdkit::error_text(reason) : image.message;
    png_image_free(&image);
    return false;
}

std::string directory_of(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The longest file name the directory takes.
size_t name_max(const std::string &directory)
{
    const long max = pathconf(directory.c_str(), _PC_NAME_MAX);
    return max > 0 ? static_cast<size_t>(max) : NAME_MAX;
}

constexpr char kTemporarySuffix[] = ".XXXXXX";

// The new picture's name beside the target: the target's name and a
// random suffix, the name cut short where the whole would be too long.
std::string temporary_for(const std::string &target)
{
    const std::string directory = directory_of(target);
    const size_t room = name_max(directory) - (sizeof kTemporarySuffix - 1);
    return directory + "/" + name_of(target).substr(0, room) + kTemporarySuffix;
}

struct Target {
    std::string path;    // the file a path names, through its symbolic links
    bool replace;        // written beside and renamed over, else written in place
    mode_t type = 0;     // S_IFDIR, S_IFIFO ... of what it names; 0 while there is none
    bool given = false;  // a descriptor the process was given (/dev/stdout), through /proc
};

// A link stays a link: its target is replaced. A regular file, or one still
// to be made, is replaced whole; a device, a pipe, and a descriptor of the
// process (/dev/stdout, which leads through /proc) are written in place.
Target target_of(const std::string &path)
{
    Target t{path, true};
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (lstat(t.path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            break;
        char link[PATH_MAX];
        const ssize_t length = readlink(t.path.c_str(), link, sizeof link - 1);
        if (length <= 0)
            break;
        const std::string next(link, static_cast<size_t>(length));
        t.path = next.front() == '/' ? next : directory_of(t.path) + "/" + next;
        if (t.path.rfind("/proc/", 0) == 0) {
            t.replace = false;
            t.given = true;
        }
    }
    struct stat st;
    const bool exists = stat(path.c_str(), &st) == 0;
    if (exists ? !S_ISREG(st.st_mode) : errno != ENOENT)
        t.replace = false;
    if (exists)
        t.type = st.st_mode & S_IFMT;
    return t;
}

// Why the picture could never be written there, or "".
std::string never_writable(const Target &t)
{
    if (t.type == S_IFDIR)
        return lcdkit::error_text(EISDIR);
    // A named pipe waits at the end of the run for a reader that may never
    // come; a pipe the program was given (/dev/stdout) has one.
    if (t.type == S_IFIFO && !t.given)
        return "a named pipe (give a file, or /dev/stdout to pipe the picture on)";
    if (name_of(t.path).size() > name_max(directory_of(t.path)))
        return lcdkit::error_text(ENAMETOOLONG);
    return "";
}

}  // namespace

bool png_writable(const std::string &path, std::string *error)
{
    const Target target = target_of(path);
    if (const std::string kind = never_writable(target); !kind.empty()) {
        *error = "cannot write " + printable_path(path) + ": " + kind;
        return false;
    }
    const bool ok = target.replace ? access(directory_of(target.path).c_str(), W_OK | X_OK) == 0
                                   : access(path.c_str(), W_OK) == 0;
    if (!ok)
        *error = "cannot write " + printable_path(path) + ": " + lcdkit::error_text(errno);
    return ok;
}

void ignore_file_size_signal()
{
    struct sigaction action {};
    if (sigaction(SIGXFSZ, nullptr, &action) == 0 && action.sa_handler == SIG_DFL)
        std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace detail

bool write_png(const std::string &path, std::string *error)
{
    using namespace detail;
    const std::vector<uint8_t> rgb = glass_rgb();
    std::string why;
    const Target t = target_of(path);
    ignore_file_size_signal();
    if (const std::string kind = never_writable(t); !kind.empty()) {
        why = kind;
    } else if (!t.replace) {
        // Appended: what the program printed to the same file stays.
        std::FILE *file = std::fopen(path.c_str(), "ab");
        if (file && write_to(file, rgb, &why))
            return true;
        if (!file)
            why = lcdkit::error_text(errno);
    } else {
        const std::string &target = t.path;
        std::string temporary = temporary_for(target);
        const int fd = mkstemp(temporary.data());
        std::FILE *file = fd >= 0 ? fdopen(fd, "wb") : nullptr;
        const int open_errno = errno;  // before stat() below sets it
        // As a new file would be created: the umask's permissions, or the old file's.
        struct stat old;
        const mode_t mask = umask(0);
        umask(mask);
        const mode_t mode = stat(target.c_str(), &old) == 0 ? old.st_mode & 07777 : 0666 & ~mask;
        if (!file) {
            why = lcdkit::error_text(open_errno);
            if (fd >= 0)
                close(fd);
        } else if (fchmod(fd, mode) != 0) {
            why = lcdkit::error_text(errno);
            std::fclose(file);
        } else if (write_to(file, rgb, &why)) {
            if (std::rename(temporary.c_str(), target.c_str()) == 0)
                return true;
            why = lcdkit::error_text(errno);
        }
        if (fd >= 0)
            unlink(temporary.c_str());
    }
    if (error)
        *error = "cannot write " + printable_path(path) + ": " + why;
    return false;
}

}  // namespace lcdsim
