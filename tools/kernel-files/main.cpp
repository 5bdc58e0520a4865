// lcdkit-kernel-files: writes the kernel route's files for the module (see
// kernel_files.h) into a directory and prints how to install them.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "kernel_files.h"

extern char **environ;

namespace {

constexpr std::string_view kUsage =
    "Usage: lcdkit-kernel-files [--rotation 0|90|180|270] [--speed HZ] [--name NAME]\n"
    "                           [--output DIR]\n"
    "Writes the files that let the kernel drive the module: NAME.bin (the panel's\n"
    "init sequence for panel-mipi-dbi, into /lib/firmware), NAME-touch.dts and,\n"
    "with dtc, NAME-touch.dtbo (the touch controller for edt-ft5x06), the lines for\n"
    "config.txt in NAME-config.txt and the install steps in NAME-install.txt.\n"
    "  --rotation  the picture's rotation, as Paint's (default 0: 320 x 480)\n"
    "  --speed     SPI clock in Hz (default 32000000)\n"
    "  --name      file names and the panel's compatible (default lcdkit-st7796)\n"
    "  --output    directory to write into, made if missing (default .)\n";

// A mistake in the command line: the message, then the usage, status 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A file that could not be written whole (a full disk, a file size limit):
// the file and the reason, status 3.
struct WriteError : std::runtime_error {
    WriteError(const std::filesystem::path &path, const std::string &reason)
        : std::runtime_error("cannot write " + path.string() + ": " + reason)
    {
    }
};

struct Options {
    kernel_files::Settings settings;
    std::filesystem::path output = ".";
    bool help = false;
};

long whole_number(std::string_view option, std::string_view text)
{
    long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        throw UsageError(std::string(option) + " takes a whole number, not '" + std::string(text) +
                         "'");
    return value;
}

Options parse(int argc, char **argv)
{
    Options o{{*kernel_files::find_rotation(0), kernel_files::kDefaultSpeedHz,
               std::string(kernel_files::kDefaultName)}};
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            o.help = true;
            continue;
        }
        std::string_view value;
        const std::size_t equals = arg.find('=');
        if (equals != std::string_view::npos) {
            value = arg.substr(equals + 1);
            arg = arg.substr(0, equals);
        } else if (arg.starts_with("--") && i + 1 < argc) {
            value = argv[++i];
        } else if (arg.starts_with("--")) {
            throw UsageError(std::string(arg) + " needs a value");
        } else {
            throw UsageError("unexpected argument '" + std::string(arg) + "'");
        }

        if (arg == "--rotation") {
            const auto rotation = kernel_files::find_rotation(whole_number(arg, value));
            if (!rotation)
                throw UsageError("--rotation must be 0, 90, 180 or 270, not " + std::string(value));
            o.settings.rotation = *rotation;
        } else if (arg == "--speed") {
            const long hz = whole_number(arg, value);
            if (hz < 1 || hz > long{kernel_files::kMaxSpeedHz})
                throw UsageError("--speed must lie between 1 and " +
                                 std::to_string(kernel_files::kMaxSpeedHz) + " Hz, not " +
                                 std::string(value));
            o.settings.speed_hz = static_cast<uint32_t>(hz);
        } else if (arg == "--name") {
            o.settings.name = value;
            const std::string problem = kernel_files::name_problem(value);
            if (!problem.empty())
                throw UsageError("--name '" + std::string(value) + "': " + problem);
        } else if (arg == "--output") {
            if (value.empty())
                throw UsageError("--output needs a directory");
            o.output = value;
        } else {
            throw UsageError("unknown option " + std::string(arg));
        }
    }
    return o;
}

// A new file beside path, for the whole content to be renamed into place:
// a failed write leaves the old file or none, never a part.
class TempFile {
public:
    explicit TempFile(const std::filesystem::path &target) : target_(target)
    {
        std::string name = (target.parent_path() / ("." + target.filename().string())).string();
        name += ".XXXXXX";
        fd_ = mkstemp(name.data());
        if (fd_ < 0)
            throw WriteError(target, std::strerror(errno));
        path_ = name;
    }
    ~TempFile()
    {
        if (fd_ >= 0)
            close(fd_);
        if (!path_.empty())
            unlink(path_.c_str());
    }
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;

    const std::string &path() const { return path_; }
    int fd() const { return fd_; }

    // Closes the file and puts it in the target's place.
    void commit()
    {
        // mkstemp makes it 0600: the mode a new file would get instead.
        const mode_t mask = umask(0);
        umask(mask);
        const int fd = fd_;
        fd_ = -1;
        const int mode_error = fchmod(fd, 0666 & ~mask) == 0 ? 0 : errno;
        if (close(fd) != 0)  // a write the file system deferred can fail here
            throw WriteError(target_, std::strerror(errno));
        if (mode_error != 0)
            throw WriteError(target_, std::strerror(mode_error));
        if (rename(path_.c_str(), target_.c_str()) != 0)
            throw WriteError(target_, std::strerror(errno));
        path_.clear();
    }

private:
    std::filesystem::path target_;
    std::string path_;
    int fd_ = -1;
};

void write_file(const std::filesystem::path &path, std::string_view bytes)
{
    TempFile file(path);
    while (!bytes.empty()) {
        const ssize_t n = write(file.fd(), bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw WriteError(path, n < 0 ? std::strerror(errno) : "nothing written");
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    file.commit();
    std::cout << "wrote " << path.string() << "\n";
}

// A path that dtc cannot take for an option, whatever its first character.
std::string as_operand(const std::filesystem::path &path)
{
    return path.is_absolute() ? path.string() : "./" + path.string();
}

// The program's path on PATH; empty when it is not there. Looked up here,
// not by posix_spawnp: under an emulator a failed exec shows only as an
// exit status.
std::string find_on_path(std::string_view program)
{
    const char *path = std::getenv("PATH");
    std::string_view dirs = path != nullptr ? path : "";
    while (!dirs.empty()) {
        const std::size_t colon = dirs.find(':');
        const std::string_view dir = dirs.substr(0, colon);
        const std::string candidate =
            (dir.empty() ? std::string(".") : std::string(dir)) + "/" + std::string(program);
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        dirs = colon == std::string_view::npos ? "" : dirs.substr(colon + 1);
    }
    return "";
}

// Compiles the overlay with dtc; false when there is no dtc.
bool compile_overlay(const std::filesystem::path &source, const std::filesystem::path &dtbo)
{
    const std::string dtc = find_on_path("dtc");
    if (dtc.empty())
        return false;
    TempFile file(dtbo);
    const std::string out = as_operand(file.path()), in = as_operand(source);
    const char *args[] = {"dtc", "-@", "-q",        "-I", "dts",      "-O",
                          "dtb", "-o", out.c_str(), "--", in.c_str(), nullptr};
    // dtc gets the signal's default back, as it would from a shell.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGXFSZ);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, dtc.c_str(), nullptr, &attributes, const_cast<char **>(args), environ);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0)
        throw std::runtime_error("cannot run " + dtc + ": " + std::strerror(spawned));
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ)
        throw WriteError(dtbo, "dtc ended by SIGXFSZ (the file size limit, ulimit -f)");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("dtc could not compile " + source.string() +
                                 " (see its message above)");
    // dtc's word alone is not enough: the overlay must be there, and whole.
    struct stat written {};
    if (fstat(file.fd(), &written) != 0 || written.st_size == 0)
        throw WriteError(dtbo, "dtc reported success but wrote nothing");
    file.commit();
    std::cout << "wrote " << dtbo.string() << "\n";
    return true;
}

void write_all(const Options &o)
{
    namespace kf = kernel_files;
    const kf::Settings &s = o.settings;
    std::error_code error;
    std::filesystem::create_directories(o.output, error);
    if (error)
        throw std::runtime_error("cannot make the directory " + o.output.string() + ": " +
                                 error.message());

    const std::vector<uint8_t> firmware = kf::firmware(s.rotation);
    write_file(o.output / kf::firmware_file(s),
               {reinterpret_cast<const char *>(firmware.data()), firmware.size()});
    write_file(o.output / kf::overlay_source_file(s), kf::touch_overlay_source(s));
    const bool have_dtbo =
        compile_overlay(o.output / kf::overlay_source_file(s), o.output / kf::overlay_file(s));
    if (!have_dtbo)
        std::cout << "no dtc here (package device-tree-compiler): " << kf::overlay_file(s)
                  << " is made on the Pi, as the steps say\n";
    write_file(o.output / kf::config_file(s), kf::config_txt(s));
    const std::string steps = kf::install_steps(s, o.output.string(), have_dtbo);
    write_file(o.output / kf::steps_file(s), steps);
    std::cout << "\n" << steps << "\nThe lines for config.txt:\n" << kf::config_txt(s);
}

}  // namespace

int main(int argc, char **argv)
{
    // Past a file size limit a write then fails with EFBIG, which is
    // reported, instead of the signal ending the program without a word.
    std::signal(SIGXFSZ, SIG_IGN);
    try {
        const Options options = parse(argc, argv);
        if (options.help) {
            std::cout << kUsage;
            return 0;
        }
        write_all(options);
        return 0;
    } catch (const UsageError &e) {
        std::cerr << "lcdkit-kernel-files: " << e.what() << "\n" << kUsage;
        return 2;
    } catch (const WriteError &e) {
        std::cerr << "lcdkit-kernel-files: " << e.what() << "\n";
        return 3;
    } catch (const std::exception &e) {
        std::cerr << "lcdkit-kernel-files: " << e.what() << "\n";
        return 1;
    }
}
