// The module on one backend: compiled once against the Linux backend
// (_panel_linux) and once against the emulated module (_panel_sim, which
// adds the emulator's controls). The C library does the work; this file
// only carries images, touches and errors across.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <Python.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "DEV_Config.h"
#include "buffers.h"
#include "capture.h"
#include "errors.h"
#include "ft6336u.h"
#include "pixels.h"
#include "platform.h"
#include "st7796.h"
#include "touch_events.h"
#include "touch_gestures.h"
#include "touch_paint.h"
#include "touch_time.h"

#ifdef LCDKIT_PYTHON_SIM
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
using Points = std::vector<std::pair<uint16_t, uint16_t>>;

// The one panel of the process: the C library keeps the module's state in
// globals, so one Module is open at a time. Every call that touches the bus
// or the frame copies holds the Module's lock (on_bus, or lock_module for a
// call that checks its arguments under it): one thread at a time on the
// bus, with the GIL released while it works, so other Python threads run.
class Module {
public:
    Module() = default;
    Module(const Module &) = delete;  // frame_ and shown_ point into cells_
    Module &operator=(const Module &) = delete;

    void start(bool touch)
    {
        const std::lock_guard guard(opening_);
        if (open_in_process_)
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
        started_ = open_in_process_ = true;
        process_ = getpid();
        touch_ = touch;
        shown_valid_ = resend_ = false;
        touch_events_init(&events_);
        touch_gestures_init(&gestures_);
    }

    // Sends what is queued and gives the module up: the next Panel may
    // start it again.
    void stop()
    {
        if (!started_ || process_ != getpid())
            return;
        const auto lock = lock_module();
        {
            py::gil_scoped_release unlocked;
            DEV_ModuleExit();
        }
        started_ = false;
        const std::lock_guard guard(opening_);
        open_in_process_ = false;
    }

    // The emulated module is reset to power-on: this Module is closed
    // without a word to it.
    void forget()
    {
        const auto lock = lock_held();
        const std::lock_guard guard(opening_);
        if (started_)
            open_in_process_ = false;
        started_ = false;
    }

    void set_rotation(uint32_t rotation)
    {
        if (rotation != 0 && rotation != 90 && rotation != 180 && rotation != 270)
            raise("ImageError", "rotation " + std::to_string(rotation) +
                                    ": use 0, 90, 180 or 270 (degrees clockwise)");
        const auto lock = lock_held();
        rotation_ = rotation;
    }
    uint32_t rotation() const { return rotation_; }
    uint32_t width() const { return target().logical_width(); }
    uint32_t height() const { return target().logical_height(); }

    // The sticky SPI status: false once a write has failed since the start.
    bool ok() const { return DEV_SPI_Ok(); }

    uint32_t show_buffer(const py::buffer &data, const std::string &format, uint32_t w, uint32_t h,
                         const OptionalBox &box, bool full)
    {
        const py::buffer_info info = data.request();
        return show(buffer_source(info, format_of(format), w, h, "the image"), box, full);
    }

    // A Canvas's cells: the panel's memory, drawn at the canvas's rotation
    // and mirroring, which must be the panel's rotation.
    uint32_t show_memory(const py::buffer &data, uint32_t memory_width, uint32_t memory_height,
                         uint32_t rotation, uint32_t mirror, const OptionalBox &box, bool full)
    {
        if (memory_width != kWidth || memory_height != kHeight)
            raise("ImageError", "the Canvas's buffer is " + std::to_string(memory_width) + " x " +
                                    std::to_string(memory_height) +
                                    "; the panel's is 320 x 480: Canvas(320, 480, rotation=...)");
        const py::buffer_info info = data.request();
        const Source source =
            buffer_source(info, Format::cells, kWidth, kHeight, "the Canvas's buffer");
        return show(source, box, full, Drawn{rotation, mirror});
    }

    // Pillow's rows, read from its image core in place (4 bytes a pixel).
    uint32_t show_rows(const py::object &core, const OptionalBox &box, bool full)
    {
        return show(pillow_source(core), box, full);
    }

    void clear(uint16_t colour)
    {
        on_bus([&] {
            st7796_clear(colour);
            DEV_SPI_Flush();
            std::fill(frame_.begin(), frame_.end(), cell_of(colour));
            std::copy(frame_.begin(), frame_.end(), shown_.begin());
            shown_valid_ = true;
        });
    }

    void backlight(int level)
    {
        if (level < 0 || level > kBacklightMax)
            throw py::value_error("backlight level " + std::to_string(level) +
                                  ": use 0 (off) to 1024 (full)");
        on_bus([&] { DEV_SetBacklight(static_cast<uint16_t>(level)); });
    }

    // The panel's memory keeps the picture while asleep, so shown_ holds.
    void display_sleep()
    {
        on_bus([] {
            st7796_sleep();
            DEV_SPI_Flush();
        });
    }

    void display_wake()
    {
        on_bus([] {
            st7796_wake();
            DEV_SPI_Flush();
        });
    }

    // Events and gestures waiting now, in the image's axes.
    std::vector<Event> poll()
    {
        need_touch();
        std::vector<Event> out;
        on_bus([&] {
            PAINT axes = image_axes();
            touch_event_t event;
            while (touch_events_poll(&events_, &event)) {
                touch_to_image(&axes, event.x, event.y, &event.x, &event.y);
                touch_gestures_feed(&gestures_, &event);
                out.emplace_back(kEventNames[event.type], event.x, event.y, event.time_ms);
            }
            touch_gesture_t gesture;
            while (touch_gestures_next(&gestures_, ::millis(), &gesture))
                out.emplace_back(touch_gesture_name(gesture.kind), gesture.x, gesture.y,
                                 gesture.time_ms);
        });
        return out;
    }

    // One raw report of get_touch_data (panel axes), as the C demo reads it.
    std::optional<Points> report()
    {
        need_touch();
        return on_bus([&]() -> std::optional<Points> {
            touch_data_t data{};
            if (!get_touch_data(&data))
                return std::nullopt;
            Points points;
            for (uint16_t i = 0; i < data.touch_num && i < 2; ++i)
                points.emplace_back(data.coords[i].x, data.coords[i].y);
            return points;
        });
    }

    // A square filled on the panel as the C demo does it.
    void fill_rect(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1, uint16_t colour)
    {
        on_bus([&] {
            st7796_draw_rectangle(x0, y0, x1, y1, colour);
            DEV_SPI_Flush();
            shown_valid_ = false;  // the panel changed behind shown's back
        });
    }

    uint32_t millis() const
    {
        need_open();
        return ::millis();
    }
    // now - since on millis()'s clock, right across its wrap at 2^32.
    static int32_t elapsed(uint32_t now, uint32_t since)
    {
        return lcdkit::touch::elapsed(now, since);
    }

    // Waits without the module's lock: other threads' calls go on meanwhile.
    void sleep_ms(uint32_t ms)
    {
        need_open();
        py::gil_scoped_release unlocked;
        DEV_Delay_ms(ms);
    }

    // The C flush of a frame already in the panel's byte order, for the
    // benchmark's baseline.
    void flush_cells(const py::buffer &data)
    {
        const py::buffer_info info = data.request();
        const Source cells = buffer_source(info, Format::cells, kWidth, kHeight, "the frame");
        on_bus([&] {
            st7796_flush(0, 0, kWidth - 1, kHeight - 1,
                         reinterpret_cast<uint16_t *>(const_cast<uint8_t *>(cells.data)));
            DEV_SPI_Flush();
        });
    }

private:
    static constexpr const char *kEventNames[] = {"", "down", "move", "up"};

    // How a Canvas was drawn into the memory it hands over.
    struct Drawn {
        uint32_t rotation, mirror;
    };

    using Lock = std::unique_lock<std::mutex>;

    // The module's lock, waited for without the GIL (a thread holding it
    // takes the GIL back at its end); then the module must be open.
    Lock lock_module()
    {
        need_open();
        Lock lock = lock_held();
        need_open();
        return lock;
    }

    Lock lock_held()
    {
        Lock lock(mutex_, std::defer_lock);
        py::gil_scoped_release unlocked;
        lock.lock();
        return lock;
    }

    // call (which raises nothing) under the lock, without the GIL; then
    // what its writes did.
    template <typename F>
    auto on_bus(F &&call) -> decltype(call())
    {
        const Lock lock = lock_module();
        const bool was_ok = DEV_SPI_Ok();
        const auto unlocked = [&] {
            py::gil_scoped_release released;
            return call();
        };
        if constexpr (std::is_void_v<decltype(call())>) {
            unlocked();
            check_writes(was_ok);
        } else {
            auto result = unlocked();
            check_writes(was_ok);
            return result;
        }
    }

    // A write that failed in this call: nothing shown is known for sure
    // any more, so the next show sends the whole frame.
    void check_writes(bool was_ok)
    {
        if (DEV_SPI_Ok())
            return;
        resend_ = true;
        if (was_ok)
            raise("ModuleError",
                  "an SPI write to the panel failed (on a Pi 5, a transfer that timed out); the "
                  "panel may miss part of this call's pixels. Panel.ok stays False from here "
                  "on and every show sends the whole frame");
    }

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

    void need_open() const
    {
        if (started_ && process_ != getpid())
            raise("ModuleError",
                  "this Panel was opened by process " + std::to_string(process_) +
                      "; a child made by fork() cannot drive it (open the Panel in the child "
                      "only, or use the parent's)");
        if (!started_)
            raise("ModuleError", "the panel is closed: open a new Panel");
    }

    void need_touch() const
    {
        need_open();
        if (!touch_)
            raise("ModuleError", "the panel was opened without touch (Panel(touch=True))");
    }

    // drawn set: source holds the panel's memory as it is (a Canvas), and a
    // box is given in the axes it was drawn in.
    uint32_t show(const Source &source, const OptionalBox &box, bool full,
                  std::optional<Drawn> drawn = std::nullopt)
    {
        const Lock lock = lock_module();
        if (drawn && drawn->rotation != rotation_)
            raise("ImageError",
                  "the Canvas is drawn at rotation " + std::to_string(drawn->rotation) +
                      ", the panel is at " + std::to_string(rotation_) +
                      ": make it Canvas(320, 480, rotation=" + std::to_string(rotation_) +
                      ") or set panel.rotation");
        const Target t = target();
        if (!drawn && (source.width != t.logical_width() || source.height != t.logical_height()))
            raise("ImageError", "the image is " + std::to_string(source.width) + " x " +
                                    std::to_string(source.height) + ", the panel at rotation " +
                                    std::to_string(rotation_) + " shows " +
                                    std::to_string(t.logical_width()) + " x " +
                                    std::to_string(t.logical_height()));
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
        const MemoryRect r =
            drawn ? mirrored(memory_rect(t, b), kWidth, kHeight, drawn->mirror) : memory_rect(t, b);
        const bool was_ok = DEV_SPI_Ok();
        uint32_t sent;
        {
            py::gil_scoped_release unlocked;
            if (drawn)
                convert(source, Target{frame_.data(), kWidth, kHeight, 0},
                        Box{r.x0, r.y0, r.x1 + 1, r.y1 + 1});
            else
                convert(source, t, b);
            // After a failed write what the panel shows is unknown: all again.
            const bool resend = resend_ || !DEV_SPI_Ok();
            if (box && !resend) {
                const uint16_t *first = frame_.data() + r.y0 * kWidth + r.x0;
                st7796_flush_rect(static_cast<uint16_t>(r.x0), static_cast<uint16_t>(r.y0),
                                  static_cast<uint16_t>(r.x1), static_cast<uint16_t>(r.y1), first,
                                  kWidth);
                for (uint32_t y = r.y0; y <= r.y1; ++y)
                    std::copy_n(frame_.data() + y * kWidth + r.x0, r.x1 - r.x0 + 1,
                                shown_.data() + y * kWidth + r.x0);
                sent = (r.x1 - r.x0 + 1) * (r.y1 - r.y0 + 1);
            } else if (full || !shown_valid_ || resend) {
                sent = st7796_update_full(frame_.data(), shown_.data());
                shown_valid_ = true;
                resend_ = false;
            } else {
                sent = st7796_update(frame_.data(), shown_.data());
            }
            DEV_SPI_Flush();
        }
        check_writes(was_ok);
        return sent;
    }

    static inline std::mutex opening_;            // start and stop of any Module
    static inline bool open_in_process_ = false;  // the library's state is global
    std::mutex mutex_;
    // Both in one block, shown half a page further from frame than a page
    // multiple: two heap blocks of this size side by side put shown 16 bytes
    // past frame modulo 4096, where glibc's memcpy of frame to shown runs
    // 1.4 to 1.6 times slower on the AMD EPYC we measured (4K aliasing).
    static constexpr size_t kShownGap = 2048 / sizeof(uint16_t);
    std::vector<uint16_t> cells_ = std::vector<uint16_t>(2 * kCells + kShownGap);
    std::span<uint16_t> frame_{cells_.data(), kCells};
    std::span<uint16_t> shown_{cells_.data() + kCells + kShownGap, kCells};
    bool started_ = false;
    pid_t process_ = 0;
    bool touch_ = false;
    bool shown_valid_ = false;
    bool resend_ = false;                // a write failed since the last whole frame
    std::atomic<uint32_t> rotation_{0};  // set under the lock; size() reads it without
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

// The emulator's settings, read in this process as its first call would
// read them, but a wrong one is an exception here, not an exit.
void start_emulator()
{
    std::string error;
    if (!lcdsim::start(&error))
        raise("EmulatorError", "lcdsim: " + error);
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
    m.def("start", &start_emulator,
          "Reads the LCDSIM_* settings and starts the module; EmulatorError names a wrong one.");
    m.def("reset", &lcdsim::reset, "Back to power-on, as a new process finds the module.");
    m.def("clear_faults", &lcdsim::clear_faults, "Ends every injected fault.");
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
        .def("forget", &Module::forget)
        .def_property_readonly("ok", &Module::ok)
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
        .def("millis", &Module::millis)
        .def_static("elapsed", &Module::elapsed)
        .def("sleep_ms", &Module::sleep_ms);
#ifdef LCDKIT_PYTHON_SIM
    add_emulator(m);
#endif
}
