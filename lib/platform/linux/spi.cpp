// SPI through spidev: mode 0, 8-bit words. A full-duplex transfer goes
// out at once, one message per bufsiz bytes; write-only transfers are
// queued and sent as one SPI_IOC_MESSAGE(n) before anything else reaches
// a device, so n transfers cost one ioctl.
#include "backend_internal.h"
#include "linux_backend.h"
#include "platform.h"
#include "platform_ext.h"
#include "spi_batch.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/spi/spidev.h>
#include <mutex>
#include <sys/ioctl.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace lcdkit::linux_hw {

std::size_t parse_spi_bufsiz(std::string_view text)
{
    return spi_batch::parse_bufsiz(text).value_or(kDefaultSpiBufsiz);
}

std::size_t spi_bufsiz()
{
    const auto text = read_file(sys_dir() + spi_batch::kBufsizUnderSys);
    return text ? parse_spi_bufsiz(*text) : kDefaultSpiBufsiz;
}

namespace {
int g_kernel_bits = 0;  // 0: not asked yet
}  // namespace

int kernel_bits()
{
    if (g_kernel_bits == 0)
        g_kernel_bits = spi_batch::running_kernel_bits();
    return g_kernel_bits;
}

void set_kernel_bits(int bits) { g_kernel_bits = bits; }

namespace {

namespace batch = spi_batch;

// Write-only transfers waiting for one message. Their bytes are copied, as
// the caller may reuse its buffer at once; the copy is allocated once, at
// set-up, with room for all that spidev takes in one message.
struct Queue {
    std::vector<unsigned char> bytes;
    std::size_t used = 0;
    std::array<spi_ioc_transfer, batch::kMaxTransfers> transfers{};
    batch::Batch batch;
    bool failed = false;  // a queued transfer failed: the next write or flush says so
};

struct Channel {
    int fd = -1;
    std::uint32_t speed_hz = 0;
    std::size_t bufsiz = kDefaultSpiBufsiz;
    std::size_t align = spi_batch::kAlign64BitKernel;  // of each transfer in bufsiz
    // Lowered to kNoDmaTransfer by a transfer that timed out, until the
    // next set-up.
    std::size_t transfer_cap = SIZE_MAX;
    std::string path;
    ReportOnce report_failure;
    Queue queue;
};
std::array<Channel, 2> g_channels;  // chip selects 0 and 1 of SPI0
// The interrupt thread's I2C calls send the queue too.
std::mutex g_queue_mutex;
thread_local bool t_holds_queue = false;

// The queue's lock. A signal handler that interrupts its holder on the same
// thread (Ctrl-C during a flush, the handler calling DEV_ModuleExit) would
// wait for it for ever: it goes without the queue instead, and what the
// interrupted call was sending is not sent from the handler.
class QueueAccess {
public:
    QueueAccess() : interrupted_(t_holds_queue)
    {
        if (!interrupted_) {
            g_queue_mutex.lock();
            t_holds_queue = true;
        }
    }
    ~QueueAccess()
    {
        if (!interrupted_) {
            t_holds_queue = false;
            g_queue_mutex.unlock();
        }
    }
    QueueAccess(const QueueAccess &) = delete;
    QueueAccess &operator=(const QueueAccess &) = delete;
    bool interrupted() const { return interrupted_; }

private:
    bool interrupted_;
};

// SPI0 has chip selects 0 and 1 only; another number is refused, not folded onto them.
bool known(int channel) { return channel == 0 || channel == 1; }

Channel &channel_of(int channel) { return g_channels[static_cast<std::size_t>(channel)]; }

// Pi 5 kernels before mid-2024 time out every DMA transfer, which their
// SPI driver uses above its 64-byte FIFO; shorter ones still go out.
constexpr std::size_t kNoDmaTransfer = 64;

std::size_t transfer_limit(const Channel &ch)
{
    return std::min(batch::max_transfer(ch.bufsiz, ch.align), ch.transfer_cap);
}

bool message(Channel &ch, spi_ioc_transfer *transfers, std::size_t count)
{
    const auto request = _IOC(_IOC_WRITE, SPI_IOC_MAGIC, 0, SPI_MSGSIZE(count));
    if (::ioctl(ch.fd, request, transfers) >= 0)
        return true;
    const int err = errno;
    if (err == ETIMEDOUT && ch.transfer_cap > kNoDmaTransfer) {
        ch.transfer_cap = kNoDmaTransfer;
        report(Device::spi, ch.path,
               "transfer timed out; sending at most 64 bytes per transfer from now on (not "
               "reported again)",
               err);
        return false;
    }
    ch.report_failure(Device::spi, ch.path, "transfer failed (not reported again)", err);
    return false;
}

// One message of one transfer; rx null for a write-only transfer.
bool transfer_once(Channel &ch, const unsigned char *tx, unsigned char *rx, std::size_t len,
                   bool keep_selected)
{
    spi_ioc_transfer transfer{};
    transfer.tx_buf = reinterpret_cast<std::uintptr_t>(tx);
    transfer.rx_buf = reinterpret_cast<std::uintptr_t>(rx);
    transfer.len = static_cast<std::uint32_t>(len);
    transfer.speed_hz = ch.speed_hz;
    transfer.bits_per_word = 8;
    transfer.cs_change = keep_selected;
    return message(ch, &transfer, 1);
}

// Chip select stays asserted from the first queued transfer to the last
// (cs_change 0): releasing it between them would cost the SPI core's
// 10 us each, and the panel takes the bytes the same either way.
void send(Channel &ch)
{
    Queue &q = ch.queue;
    if (q.batch.empty())
        return;
    if (!message(ch, q.transfers.data(), q.batch.count()))
        q.failed = true;
    q.batch.clear();
    q.used = 0;
}

void send_all()
{
    const QueueAccess access;
    if (access.interrupted())
        return;
    for (Channel &ch : g_channels)
        send(ch);
}

}  // namespace

void spi_send_queued() { send_all(); }

}  // namespace lcdkit::linux_hw

using namespace lcdkit::linux_hw;

extern "C" int wiringPiSPISetup(int channel, int speed)
{
    spi_send_queued();
    const std::string path = dev_dir() + "/spidev0." + std::to_string(channel);
    if (!known(channel)) {
        report(path, "no such SPI channel", EINVAL, "use channel 0 or 1 (chip select 0 or 1)");
        return -1;
    }
    Channel &ch = channel_of(channel);
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        report(Device::spi, path, "cannot open", errno);
        return -1;
    }
    std::uint8_t mode = SPI_MODE_0;
    std::uint8_t bits = 8;
    auto speed_hz = static_cast<std::uint32_t>(speed);
    const char *failed =
        ::ioctl(fd, SPI_IOC_WR_MODE, &mode) < 0               ? "cannot set mode 0"
        : ::ioctl(fd, SPI_IOC_WR_BITS_PER_WORD, &bits) < 0    ? "cannot set 8-bit words"
        : ::ioctl(fd, SPI_IOC_WR_MAX_SPEED_HZ, &speed_hz) < 0 ? "cannot set the clock"
                                                              : nullptr;
    if (failed) {
        report(Device::spi, path, failed, errno);
        ::close(fd);
        return -1;
    }
    const QueueAccess access;
    if (access.interrupted()) {
        ::close(fd);
        return -1;
    }
    if (ch.fd >= 0)
        ::close(ch.fd);
    ch.fd = fd;
    ch.speed_hz = speed_hz;
    ch.bufsiz = spi_bufsiz();
    ch.align = batch::transfer_align(kernel_bits());
    ch.path = path;
    ch.report_failure = {};
    ch.transfer_cap = SIZE_MAX;
    ch.queue.bytes.assign(ch.bufsiz, 0);
    ch.queue.failed = false;
    // What a program leaves queued when it returns from main goes out too.
    static const bool sent_at_exit = std::atexit(send_all) == 0;
    (void)sent_at_exit;
    return fd;
}

extern "C" int wiringPiSPIDataRW(int channel, unsigned char *data, int len)
{
    spi_send_queued();
    if (!known(channel) || len < 0)
        return -1;
    Channel &ch = channel_of(channel);
    if (ch.fd < 0)
        return -1;
    // Its receive and its send buffer each reserve the length in bufsiz.
    const std::size_t limit = transfer_limit(ch);
    const auto total = static_cast<std::size_t>(len);
    const std::size_t count = spi_message_count(total, limit);
    for (std::size_t i = 0; i < count; ++i) {
        const SpiMessage message = spi_message(total, limit, i);
        // Keeps the chip selected into the next message, so the whole
        // buffer is one selection as the caller asked.
        unsigned char *part = data + message.offset;
        if (!transfer_once(ch, part, part, message.length, i + 1 < count))
            return -1;
    }
    return len;
}

extern "C" size_t lcdkit_spi_max_transfer(int channel)
{
    if (!known(channel))
        return 0;
    const Channel &ch = channel_of(channel);
    if (ch.fd >= 0)
        return transfer_limit(ch);
    return batch::max_transfer(spi_bufsiz(), batch::transfer_align(kernel_bits()));
}

extern "C" int lcdkit_spi_write(int channel, const unsigned char *data, size_t len)
{
    if (!known(channel))
        return -1;
    const QueueAccess access;
    Channel &ch = channel_of(channel);
    if (access.interrupted() || ch.fd < 0 || len > batch::max_transfer(ch.bufsiz, ch.align) ||
        (len > 0 && data == nullptr))
        return -1;
    Queue &q = ch.queue;
    // A caller that asked for the limit before a timeout lowered it is cut
    // to the new one here.
    for (std::size_t done = 0; done < len;) {
        std::size_t piece = std::min(len - done, ch.transfer_cap);
        if (!q.batch.fits(piece, ch.bufsiz, ch.align)) {
            send(ch);
            piece = std::min(piece, ch.transfer_cap);  // that message may have timed out
        }
        std::memcpy(q.bytes.data() + q.used, data + done, piece);
        spi_ioc_transfer &transfer = q.transfers[q.batch.count()];
        transfer = spi_ioc_transfer{};
        transfer.tx_buf = reinterpret_cast<std::uintptr_t>(q.bytes.data() + q.used);
        transfer.len = static_cast<std::uint32_t>(piece);
        transfer.speed_hz = ch.speed_hz;
        transfer.bits_per_word = 8;
        q.batch.add(piece, ch.align);
        q.used += piece;
        done += piece;
    }
    if (std::exchange(q.failed, false))
        return -1;
    return static_cast<int>(len);
}

extern "C" int lcdkit_spi_flush(int channel)
{
    if (!known(channel))
        return -1;
    const QueueAccess access;
    Channel &ch = channel_of(channel);
    if (access.interrupted() || ch.fd < 0)
        return -1;
    send(ch);
    return std::exchange(ch.queue.failed, false) ? -1 : 0;
}
