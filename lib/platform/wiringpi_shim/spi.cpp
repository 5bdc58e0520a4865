// The SPI extensions on wiringPi: nothing is queued; each write is one
// wiringPiSPIDataRW of its own, sent from a copy because that call
// overwrites its buffer with the bytes received.
#include "platform.h"
#include "platform_ext.h"
#include "spi_batch.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

namespace batch = lcdkit::spi_batch;

std::size_t spidev_bufsiz()
{
    std::string text;
    if (std::FILE *file = std::fopen((std::string("/sys") + batch::kBufsizUnderSys).c_str(), "r")) {
        char buf[64];
        text.assign(buf, std::fread(buf, 1, sizeof buf, file));
        std::fclose(file);
    }
    return batch::parse_bufsiz(text).value_or(batch::kDefaultBufsiz);
}

std::size_t limit()
{
    // wiringPi sends and receives in one transfer: each reserves the length.
    static const std::size_t largest =
        batch::max_transfer(spidev_bufsiz(), batch::transfer_align(batch::running_kernel_bits()));
    return largest;
}

std::mutex g_mutex;
std::vector<unsigned char> g_copy;  // sized once, at the first write

}  // namespace

extern "C" size_t lcdkit_spi_max_transfer(int channel)
{
    (void)channel;
    return limit();
}

extern "C" int lcdkit_spi_write(int channel, const unsigned char *data, size_t len)
{
    if (len > limit() || (len > 0 && data == nullptr))
        return -1;
    std::lock_guard lock(g_mutex);
    if (g_copy.empty())
        g_copy.resize(limit());
    if (len > 0)
        std::memcpy(g_copy.data(), data, len);
    return wiringPiSPIDataRW(channel, g_copy.data(), static_cast<int>(len)) < 0
               ? -1
               : static_cast<int>(len);
}

extern "C" int lcdkit_spi_flush(int channel)
{
    (void)channel;
    return 0;
}
