// The module on one backend: compiled once against the Linux backend
// (_panel_linux) and once against the emulated module (_panel_sim, which
// adds the emulator's controls). The C library does the work; this file
// only carries images, touches and errors across.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <Python.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "DEV_Config.h"
#include "capture.h"
#include "errors.h"
#include "ft6336u.h"
#include "pixels.h"
#include "platform.h"
#include "st7796.h"
#include "touch_events.h"
#include "touch_gestures.h"
#include "touch_paint.h"

#ifdef LCDKIT_PYTHON_SIM
#include <sys/wait.h>
#include <unistd.h>

#include "lcdsim.h"
#endif

namespace py = pybind11;
using namespace lcdkit_py;

namespace {

constexpr uint32_t kWidth = ST7796_WIDTH;
constexpr uint32_t kHeight = ST7796_HEIGHT;
constexpr uint32_t kCells = kWidth * kHeight;
constexpr uint16_t kBacklightMax = 1024;  // wiringPi's PWM range

// The library's lines without their carriage returns, for a message.
std::string message_lines(const std::string &text)
{
    std::string out;
    for (const char c : text) {
        if (c != '\r')
            out += c;
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

Format format_of(const std::string &name)
{
    if (const std::optional<Format> format = format_named(name))
        return *format;
    raise("ImageError", "unknown pixel format \"" + name + "\"");
}

using OptionalBox = std::optional<std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>>;
using Event = std::tuple<std::string, uint16_t, uint16_t, uint32_t>;

// The one panel of the process: the C library keeps the module's state in
// globals, so there is one of these.
class Module {
public:
    void start(bool touch)
    {
        if (started_in_process)
            raise("ModuleError", "the module is already started in this process");
        uint8_t status = 0;
        const std::string printed = run_captured([&] {
            status = DEV_ModuleInit();
            if (status != 0) {
                DEV_ModuleExit();
                return;
            }
            st7796_init();
            if (touch)
                ft6336u_init();
        });
        if (status != 0)
            raise("ModuleError", message_lines(printed));
        started_ = started_in_process = true;
        touch_ = touch;
        shown_valid_ = false;
        touch_events_init(&events_);
        touch_gestures_init(&gestures_);
    }

    void stop()
    {
        if (started_)
            DEV_ModuleExit();
    }

    void set_rotation(uint32_t rotation)
    {
        if (rotation != 0 && rotation != 90 && rotation != 180 && rotation != 270)
            raise("ImageError", "rotation " + std::to_string(rotation) +
                                    ": use 0, 90, 180 or 270 (degrees clockwise)");
        rotation_ = rotation;
    }
    uint32_t rotation() const { return rotation_; }
    uint32_t width() const { return target().logical_width(); }
    uint32_t height() const { return target().logical_height(); }

    uint32_t show_buffer(const py::buffer &data, const std::string &format, uint32_t w, uint32_t h,
                         const OptionalBox &box, bool full)
    {
        const py::buffer_info info = data.request();
        Source source{format_of(format), w, h};
        source.data = static_cast<const uint8_t *>(info.ptr);
        source.stride = size_t{w} * bytes_per_pixel(source.format);
        const auto size = static_cast<size_t>(info.size * info.itemsize);
        if (size != source.stride * h)
            raise("ImageError", "an image of " + std::to_string(w) + " x " + std::to_string(h) +
                                    " pixels in " + format + " takes " +
                                    std::to_string(source.stride * h) + " bytes, got " +
                                    std::to_string(size));
        return show(source, box, full);
    }

    // A Canvas's cells: the panel's memory, drawn at the canvas's rotation.
    uint32_t show_memory(const py::buffer &data, uint32_t rotation, const OptionalBox &box,
                         bool full)
    {
        const py::buffer_info info = data.request();
        Source source{Format::cells, kWidth, kHeight, static_cast<const uint8_t *>(info.ptr),
                      size_t{kWidth} * 2};
        if (static_cast<size_t>(info.size * info.itemsize) != kCells * 2)
            raise("ImageError", "a Canvas shown on the panel has a 320 x 480 buffer "
                                "(Canvas(320, 480, rotation=...))");
        return show(source, box, full, rotation);
    }

    // Pillow's rows, as its image core lists them (4 bytes a pixel).
    uint32_t show_rows(uintptr_t rows, uint32_t w, uint32_t h, const OptionalBox &box, bool full)
    {
        Source source{Format::rgbx, w, h};
        source.rows = reinterpret_cast<const uint8_t *const *>(rows);
        return show(source, box, full);
    }

    void clear(uint16_t colour)
    {
        need_started();
        {
            py::gil_scoped_release unlocked;
            st7796_clear(colour);
            DEV_SPI_Flush();
        }
        std::fill(frame_.begin(), frame_.end(), cell_of(colour));
        shown_ = frame_;
        shown_valid_ = true;
    }

    void backlight(int level)
    {
        need_started();
        if (level < 0 || level > kBacklightMax)
            throw py::value_error("backlight level " + std::to_string(level) +
                                  ": use 0 (off) to 1024 (full)");
        DEV_SetBacklight(static_cast<uint16_t>(level));
    }

    // The panel's memory keeps the picture while asleep, so shown_ holds.
    void display_sleep()
    {
        need_started();
        py::gil_scoped_release unlocked;
        st7796_sleep();
    }

    void display_wake()
    {
        need_started();
        py::gil_scoped_release unlocked;
        st7796_wake();
    }

    // Events and gestures waiting now, in the image's axes.
    std::vector<Event> poll()
    {
        need_touch();
        std::vector<Event> out;
        PAINT axes = image_axes();
        touch_event_t event;
        for (;;) {
            bool got;
            {
                py::gil_scoped_release unlocked;
                got = touch_events_poll(&events_, &event);
            }
            if (!got)
                break;
            touch_to_image(&axes, event.x, event.y, &event.x, &event.y);
            touch_gestures_feed(&gestures_, &event);
            out.emplace_back(kEventNames[event.type], event.x, event.y, event.time_ms);
        }
        touch_gesture_t gesture;
        while (touch_gestures_next(&gestures_, millis(), &gesture))
            out.emplace_back(touch_gesture_name(gesture.kind), gesture.x, gesture.y,
                             gesture.time_ms);
        return out;
    }

    // One raw report of get_touch_data (panel axes), as the C demo reads it.
    std::optional<std::vector<std::pair<uint16_t, uint16_t>>> report()
    {
        need_touch();
        touch_data_t data{};
        bool got;
        {
            py::gil_scoped_release unlocked;
            got = get_touch_data(&data);
        }
        if (!got)
            return std::nullopt;
        std::vector<std::pair<uint16_t, uint16_t>> points;
        for (uint16_t i = 0; i < data.touch_num && i < 2; ++i)
            points.emplace_back(data.coords[i].x, data.coords[i].y);
        return points;
    }

    // A square filled on the panel as the C demo does it.
    void fill_rect(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1, uint16_t colour)
    {
        need_started();
        py::gil_scoped_release unlocked;
        st7796_draw_rectangle(x0, y0, x1, y1, colour);
        DEV_SPI_Flush();
        shown_valid_ = false;  // the panel changed behind shown's back
    }

    static uint32_t millis() { return ::millis(); }

    static void sleep_ms(uint32_t ms)
    {
        py::gil_scoped_release unlocked;
        DEV_Delay_ms(ms);
    }

    // The C flush of a frame already in the panel's byte order, for the
    // benchmark's baseline.
    void flush_cells(const py::buffer &data)
    {
        need_started();
        const py::buffer_info info = data.request();
        if (static_cast<size_t>(info.size * info.itemsize) != kCells * 2)
            raise("ImageError", "a frame of cells takes 307200 bytes");
        py::gil_scoped_release unlocked;
        st7796_flush(0, 0, kWidth - 1, kHeight - 1, static_cast<uint16_t *>(info.ptr));
        DEV_SPI_Flush();
    }

private:
    static constexpr const char *kEventNames[] = {"", "down", "move", "up"};

    Target target() const
    {
        return Target{const_cast<uint16_t *>(frame_.data()), kWidth, kHeight, rotation_};
    }

    PAINT image_axes() const
    {
        PAINT p{};
        p.Image = const_cast<uint16_t *>(frame_.data());
        p.WidthMemory = p.WidthByte = kWidth;
        p.HeightMemory = p.HeightByte = kHeight;
        p.Rotate = static_cast<uint16_t>(rotation_);
        p.Width = static_cast<uint16_t>(width());
        p.Height = static_cast<uint16_t>(height());
        p.Mirror = MIRROR_NONE;
        p.Depth = 16;
        return p;
    }

    void need_started() const
    {
        if (!started_)
            raise("ModuleError", "the module is not started: open the Panel first");
    }

    void need_touch() const
    {
        need_started();
        if (!touch_)
            raise("ModuleError", "the panel was opened without touch (Panel(touch=True))");
    }

    // memory_rotation set: source holds the panel's memory as it is (a
    // Canvas), and a box is given in the axes of that rotation.
    uint32_t show(const Source &source, const OptionalBox &box, bool full,
                  std::optional<uint32_t> memory_rotation = std::nullopt)
    {
        need_started();
        const Target t =
            memory_rotation ? Target{frame_.data(), kWidth, kHeight, *memory_rotation} : target();
        const uint32_t w = memory_rotation ? kWidth : t.logical_width();
        const uint32_t h = memory_rotation ? kHeight : t.logical_height();
        if (source.width != w || source.height != h)
            raise("ImageError", "the image is " + std::to_string(source.width) + " x " +
                                    std::to_string(source.height) + ", the panel at rotation " +
                                    std::to_string(rotation_) + " shows " + std::to_string(w) +
                                    " x " + std::to_string(h));
        Box b{0, 0, t.logical_width(), t.logical_height()};
        if (box) {
            const auto [l, top, r, bottom] = *box;
            if (l >= r || top >= bottom || r > b.right || bottom > b.bottom)
                raise("ImageError", "box (" + std::to_string(l) + ", " + std::to_string(top) +
                                        ", " + std::to_string(r) + ", " + std::to_string(bottom) +
                                        ") is not a non-empty part of the " +
                                        std::to_string(b.right) + " x " + std::to_string(b.bottom) +
                                        " image");
            b = {l, top, r, bottom};
        }
        const MemoryRect r = memory_rect(t, b);
        py::gil_scoped_release unlocked;
        if (memory_rotation)
            convert(source, Target{frame_.data(), kWidth, kHeight, 0},
                    Box{r.x0, r.y0, r.x1 + 1, r.y1 + 1});
        else
            convert(source, t, b);
        uint32_t sent;
        if (box) {
            const uint16_t *first = frame_.data() + r.y0 * kWidth + r.x0;
            st7796_flush_rect(static_cast<uint16_t>(r.x0), static_cast<uint16_t>(r.y0),
                              static_cast<uint16_t>(r.x1), static_cast<uint16_t>(r.y1), first,
                              kWidth);
            for (uint32_t y = r.y0; y <= r.y1; ++y)
                std::copy_n(frame_.data() + y * kWidth + r.x0, r.x1 - r.x0 + 1,
                            shown_.data() + y * kWidth + r.x0);
            sent = (r.x1 - r.x0 + 1) * (r.y1 - r.y0 + 1);
        } else if (full || !shown_valid_) {
            sent = st7796_update_full(frame_.data(), shown_.data());
            shown_valid_ = true;
        } else {
            sent = st7796_update(frame_.data(), shown_.data());
        }
        DEV_SPI_Flush();
        return sent;
    }

    std::vector<uint16_t> frame_ = std::vector<uint16_t>(kCells);
    std::vector<uint16_t> shown_ = std::vector<uint16_t>(kCells);
    static inline bool started_in_process = false;  // the library's state is global
    bool started_ = false;
    bool touch_ = false;
    bool shown_valid_ = false;
    uint32_t rotation_ = 0;
    touch_events_t events_{};
    touch_gestures_t gestures_{};
};

// The emulator's run end (LCDSIM_RUN_MS, the end of its script, the live
// window closed) ends the process with exit() inside a call: what Python
// had not yet written out is flushed on the way.
void flush_python_streams()
{
    // Python ends this way too, after its own flush.
    if (!Py_IsInitialized() || _Py_IsFinalizing())
        return;
    const PyGILState_STATE state = PyGILState_Ensure();
    for (const char *name : {"stdout", "stderr"}) {
        if (PyObject *stream = PySys_GetObject(name)) {
            if (PyObject *r = PyObject_CallMethod(stream, "flush", nullptr))
                Py_DECREF(r);
            else
                PyErr_Clear();
        }
    }
    PyGILState_Release(state);
}

#ifdef LCDKIT_PYTHON_SIM

py::array_t<uint16_t> as_array(const std::vector<uint16_t> &words)
{
    py::array_t<uint16_t> out({static_cast<py::ssize_t>(lcdsim::kPanelHeight),
                               static_cast<py::ssize_t>(lcdsim::kPanelWidth)});
    std::copy(words.begin(), words.end(), out.mutable_data());
    return out;
}

// The emulator reads its settings at its first call and ends the process
// with a message when one is wrong. That first call is made once in a child
// process first: its message becomes an exception here.
void check_environment()
{
    static bool checked = false;
    if (checked)
        return;
    int out[2];
    if (pipe(out) != 0)
        raise("EmulatorError", "cannot check the emulator's settings: no pipe");
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        close(out[0]);
        close(out[1]);
        raise("EmulatorError", "cannot check the emulator's settings: fork failed");
    }
    if (pid == 0) {
        close(out[0]);
        dup2(out[1], STDERR_FILENO);
        lcdsim::now_ms();
        _exit(0);
    }
    close(out[1]);
    std::string text;
    char buffer[1024];
    for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) != 0;) {
        if (got > 0)
            text.append(buffer, static_cast<size_t>(got));
        else if (errno != EINTR)
            break;
    }
    close(out[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        raise("EmulatorError",
              text.empty() ? "the emulated module did not start" : message_lines(text));
    // Warnings (a window asked of a build without one) still reach the user.
    if (!text.empty())
        std::fputs(text.c_str(), stderr);
    checked = true;
}

lcdsim::Board board_named(const std::string &name)
{
    static constexpr struct {
        const char *name;
        lcdsim::Board board;
    } kBoards[] = {{"none", lcdsim::Board::none},
                   {"pi3", lcdsim::Board::pi3},
                   {"pi4", lcdsim::Board::pi4},
                   {"pi5", lcdsim::Board::pi5}};
    for (const auto &b : kBoards) {
        if (name == b.name)
            return b.board;
    }
    throw py::value_error("board \"" + name + "\": use none, pi3, pi4 or pi5");
}

lcdsim::Fault fault_named(const std::string &name)
{
    static constexpr struct {
        const char *name;
        lcdsim::Fault fault;
    } kFaults[] = {{"gpio", lcdsim::Fault::gpio},
                   {"spi", lcdsim::Fault::spi},
                   {"i2c", lcdsim::Fault::i2c},
                   {"i2c-read", lcdsim::Fault::i2c_read},
                   {"isr", lcdsim::Fault::isr}};
    for (const auto &f : kFaults) {
        if (name == f.name)
            return f.fault;
    }
    throw py::value_error("fault \"" + name + "\": use gpio, spi, i2c, i2c-read or isr");
}

void add_emulator(py::module_ &m)
{
    m.def("check_environment", &check_environment,
          "Reads the LCDSIM_* settings; EmulatorError names a wrong one.");
    m.def(
        "set_program_default",
        [](std::string script, uint64_t run_ms) {
            lcdsim::set_program_default(std::move(script), run_ms);
        },
        "The touch script and run end used unless LCDSIM_TOUCHES and LCDSIM_RUN_MS say "
        "otherwise; call before the first call into the emulator.");
    m.def(
        "frame", [] { return as_array(lcdsim::frame()); }, "The frame memory, RGB565.");
    m.def(
        "glass", [] { return as_array(lcdsim::glass_frame()); }, "What a viewer sees, RGB565.");
    m.def(
        "load_touch_script",
        [](const std::string &text) {
            std::string error;
            if (!lcdsim::load_touch_script(text, &error))
                raise("EmulatorError", "touch script: " + error);
        },
        "Queues touches in the touch-script format.");
    m.def("now_ms", &lcdsim::now_ms);
    m.def("now_us", &lcdsim::now_us);
    m.def(
        "set_board",
        [](const std::string &name) {
            lcdsim::BusModel model = lcdsim::bus_model();
            model.board = board_named(name);
            lcdsim::set_bus_model(model);
        },
        "The board whose bus times the emulator charges (none, pi3, pi4, pi5).");
    m.def("board", [] {
        switch (lcdsim::bus_model().board) {
        case lcdsim::Board::pi3:
            return "pi3";
        case lcdsim::Board::pi4:
            return "pi4";
        case lcdsim::Board::pi5:
            return "pi5";
        default:
            return "none";
        }
    });
    m.def("trace", &lcdsim::trace);
    m.def("clear_trace", &lcdsim::clear_trace);
    m.def("commands", [] {
        std::vector<std::pair<uint8_t, py::bytes>> out;
        for (const lcdsim::Command &c : lcdsim::commands())
            out.emplace_back(
                c.cmd, py::bytes(reinterpret_cast<const char *>(c.params.data()), c.params.size()));
        return out;
    });
    m.def("faults", &lcdsim::fault_log);
    m.def("inject", [](const std::string &name) { lcdsim::inject(fault_named(name)); });
    m.def("refuse_pin", &lcdsim::refuse_pin);
    m.def("write_png", [](const std::string &path) {
        std::string error;
        if (!lcdsim::write_png(path, &error))
            raise("EmulatorError", "PNG: " + error);
    });
}
#endif

}  // namespace

PYBIND11_MODULE(LCDKIT_PYTHON_MODULE, m)
{
    m.doc() = "lcdkit on one backend; use the lcdkit package, not this module.";
    std::atexit(flush_python_streams);
    py::class_<Module>(m, "Module")
        .def(py::init<>())
        .def("start", &Module::start, py::arg("touch"))
        .def("stop", &Module::stop)
        .def_property("rotation", &Module::rotation, &Module::set_rotation)
        .def_property_readonly("width", &Module::width)
        .def_property_readonly("height", &Module::height)
        .def("show_buffer", &Module::show_buffer)
        .def("show_rows", &Module::show_rows)
        .def("show_memory", &Module::show_memory)
        .def("clear", &Module::clear)
        .def("backlight", &Module::backlight)
        .def("display_sleep", &Module::display_sleep)
        .def("display_wake", &Module::display_wake)
        .def("poll", &Module::poll)
        .def("report", &Module::report)
        .def("fill_rect", &Module::fill_rect)
        .def("flush_cells", &Module::flush_cells)
        .def_static("millis", &Module::millis)
        .def_static("sleep_ms", &Module::sleep_ms);
#ifdef LCDKIT_PYTHON_SIM
    add_emulator(m);
#endif
}
