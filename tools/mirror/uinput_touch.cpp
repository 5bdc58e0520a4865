/*
 * Turns lists of touch points into the events of a virtual touchscreen. open_uinput_touch() opens
 * the uinput node, set_up() declares the axes and creates the device, and a UinputTouch then owns
 * the descriptor. Each report() takes the full set of points now down; tracking_ remembers what
 * the slots held before, so a new touch, a move and a lift are told apart by comparing the two,
 * and one SYN_REPORT closes the set.
 */
#include "uinput_touch.h"

#include <fcntl.h>
#include <linux/input.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace mirror {
namespace {

constexpr int kSlots = 2;
constexpr char kDeviceName[] = "lcdkit touchscreen";

class UinputTouch : public TouchOut {
public:
    explicit UinputTouch(int fd) : fd_(fd) {}
    ~UinputTouch() override
    {
        // The device is destroyed while its descriptor is still open, since the request goes
        // through it.
        ioctl(fd_, UI_DEV_DESTROY);
        close(fd_);
    }
    UinputTouch(const UinputTouch &) = delete;
    UinputTouch &operator=(const UinputTouch &) = delete;

    void report(const std::vector<Point> &points) override
    {
        // A point's index is its slot number; a third point and those after it are left out.
        for (int slot = 0; slot < kSlots; ++slot) {
            const bool down = slot < static_cast<int>(points.size());
            auto &tracking = tracking_[static_cast<std::size_t>(slot)];
            // Not down now and not before: there is nothing to tell about this slot.
            if (!down && tracking < 0)
                continue;
            emit(EV_ABS, ABS_MT_SLOT, slot);
            if (!down) {
                // In the type B protocol an ID of -1 ends the slot's contact.
                emit(EV_ABS, ABS_MT_TRACKING_ID, -1);
                tracking = -1;
                continue;
            }
            if (tracking < 0) {
                // A new ID marks a new contact and then stays through its moves. IDs wrap within
                // the range that set_up() declares: after 65535 comes 0.
                tracking = next_id_++ & 0xFFFF;
                emit(EV_ABS, ABS_MT_TRACKING_ID, tracking);
            }
            const Point &p = points[static_cast<std::size_t>(slot)];
            emit(EV_ABS, ABS_MT_POSITION_X, p.x);
            emit(EV_ABS, ABS_MT_POSITION_Y, p.y);
        }
        const bool touching = !points.empty();
        if (touching != touching_)
            emit(EV_KEY, BTN_TOUCH, touching ? 1 : 0);
        touching_ = touching;
        if (touching) {
            // Single-touch axes for clients that read no slots.
            emit(EV_ABS, ABS_X, points[0].x);
            emit(EV_ABS, ABS_Y, points[0].y);
        }
        emit(EV_SYN, SYN_REPORT, 0);
    }

private:
    void emit(uint16_t type, uint16_t code, int value)
    {
        input_event event{};
        event.type = type;
        event.code = code;
        event.value = value;
        // A full queue drops the event, as a busy input device would.
        [[maybe_unused]] const ssize_t written = write(fd_, &event, sizeof event);
    }

    int fd_;
    // The ID last reported for each slot; -1 means that it holds no contact.
    std::array<int, kSlots> tracking_{-1, -1};
    int next_id_ = 0;
    bool touching_ = false;
};

// Stops at the first ioctl that fails and leaves errno for the caller to print. UI_DEV_CREATE
// comes last, because the event kinds, axes and name have to be declared before the device exists.
bool set_up(int fd, int width, int height)
{
    uinput_setup setup{};
    setup.id.bustype = BUS_VIRTUAL;
    std::snprintf(setup.name, sizeof setup.name, "%s", kDeviceName);
    // The maximum is inclusive, so a width of 800 gives 799 and two slots give 1.
    auto axis = [fd](uint16_t code, int max) {
        uinput_abs_setup abs{};
        abs.code = code;
        abs.absinfo.minimum = 0;
        abs.absinfo.maximum = max;
        return ioctl(fd, UI_ABS_SETUP, &abs) == 0;
    };
    return ioctl(fd, UI_SET_EVBIT, EV_KEY) == 0 && ioctl(fd, UI_SET_KEYBIT, BTN_TOUCH) == 0 &&
           ioctl(fd, UI_SET_EVBIT, EV_ABS) == 0 && ioctl(fd, UI_SET_ABSBIT, ABS_X) == 0 &&
           ioctl(fd, UI_SET_ABSBIT, ABS_Y) == 0 && ioctl(fd, UI_SET_ABSBIT, ABS_MT_SLOT) == 0 &&
           ioctl(fd, UI_SET_ABSBIT, ABS_MT_TRACKING_ID) == 0 &&
           ioctl(fd, UI_SET_ABSBIT, ABS_MT_POSITION_X) == 0 &&
           ioctl(fd, UI_SET_ABSBIT, ABS_MT_POSITION_Y) == 0 &&
           ioctl(fd, UI_SET_PROPBIT, INPUT_PROP_DIRECT) == 0 && axis(ABS_X, width - 1) &&
           axis(ABS_Y, height - 1) && axis(ABS_MT_SLOT, kSlots - 1) &&
           axis(ABS_MT_TRACKING_ID, 0xFFFF) && axis(ABS_MT_POSITION_X, width - 1) &&
           axis(ABS_MT_POSITION_Y, height - 1) && ioctl(fd, UI_DEV_SETUP, &setup) == 0 &&
           ioctl(fd, UI_DEV_CREATE) == 0;
}

}  // namespace

std::unique_ptr<TouchOut> open_uinput_touch(int output_width, int output_height,
                                            const std::string &path)
{
    // Opened without blocking, so that a write in emit() does not hold up the mirror.
    const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        std::printf("lcdkit-mirror: no touch: cannot open %s: %s (%s); mirroring without it\n",
                    path.c_str(), std::strerror(error),
                    error == ENOENT ? "load the uinput module: sudo modprobe uinput"
                                    : "run as root or give the user write access to it");
        return nullptr;
    }
    if (!set_up(fd, output_width, output_height)) {
        // Kept before close(), which may overwrite errno.
        const int error = errno;
        close(fd);
        std::printf("lcdkit-mirror: no touch: %s refused the device: %s; mirroring without it\n",
                    path.c_str(), std::strerror(error));
        return nullptr;
    }
    return std::make_unique<UinputTouch>(fd);
}

}  // namespace mirror
