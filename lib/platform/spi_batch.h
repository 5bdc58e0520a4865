/*
 * How spidev takes write-only transfers batched into one SPI_IOC_MESSAGE:
 * the rules the Linux backend sends by and the emulator's bus-time model
 * charges by, so that both count the same ioctls, and spidev's bufsiz as
 * every backend reads it. C++ only; not installed.
 */
#ifndef LCDKIT_SPI_BATCH_H
#define LCDKIT_SPI_BATCH_H

#include <charconv>
#include <cstddef>
#include <optional>
#include <string_view>
#include <sys/utsname.h>

#include "pi_bus.h"

namespace lcdkit::spi_batch {

// spidev's bufsiz: its default, and where under /sys the module shows it.
constexpr std::size_t kDefaultBufsiz = pi_bus::kSpidevDefaultBufsiz;
constexpr char kBufsizUnderSys[] = "/module/spidev/parameters/bufsiz";

// The text of that file: a positive whole number, perhaps with a newline.
// Anything else ("-1", "0", "4k", empty) is no bufsiz.
inline std::optional<std::size_t> parse_bufsiz(std::string_view text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.remove_suffix(1);
    std::size_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || value == 0)
        return std::nullopt;
    return value;
}

// Since Linux 5.9 spidev reserves each transfer's length rounded up to
// ARCH_DMA_MINALIGN of its bufsiz: 64 bytes on 32-bit kernels (32 on
// ARMv6-only ones, for which 64 is safe), 128 on 64-bit ones.
constexpr std::size_t kAlign32BitKernel = 64;
constexpr std::size_t kAlign64BitKernel = 128;

constexpr std::size_t transfer_align(int kernel_bits)
{
    return kernel_bits == 32 ? kAlign32BitKernel : kAlign64BitKernel;
}

// The kernel's word size from uname's machine: a 32-bit program on a 64-bit
// kernel sees aarch64 (or armv8l under linux32), a 32-bit Pi kernel armv6l
// or armv7l. Only those are taken as 32-bit: the larger alignment is safe on
// either.
constexpr int kernel_bits(std::string_view machine)
{
    return machine.starts_with("armv6") || machine.starts_with("armv7") ? 32 : 64;
}

// The word size of the kernel this program runs on.
inline int running_kernel_bits()
{
    utsname name{};
    return kernel_bits(::uname(&name) == 0 ? name.machine : "");
}

// SPI_IOC_MESSAGE(n)'s size field has 14 bits: 511 records of 32 bytes.
constexpr std::size_t kMaxTransfers = 511;

constexpr std::size_t reserved(std::size_t len, std::size_t align)
{
    return (len + align - 1) / align * align;
}

// The largest transfer spidev takes with that bufsiz (at least 1 byte, so
// that a caller's loop always moves on; below the alignment spidev refuses
// them all).
constexpr std::size_t max_transfer(std::size_t bufsiz, std::size_t align)
{
    const std::size_t whole = bufsiz / align * align;
    return whole > 0 ? whole : 1;
}

// The transfers of one message as they are queued.
class Batch {
public:
    bool empty() const { return count_ == 0; }
    std::size_t count() const { return count_; }
    // Whether one more transfer of len bytes fits the same message.
    bool fits(std::size_t len, std::size_t bufsiz, std::size_t align) const
    {
        return count_ < kMaxTransfers && reserved_ + reserved(len, align) <= bufsiz;
    }
    void add(std::size_t len, std::size_t align)
    {
        ++count_;
        reserved_ += reserved(len, align);
    }
    void clear() { *this = Batch{}; }

private:
    std::size_t count_ = 0;
    std::size_t reserved_ = 0;
};

}  // namespace lcdkit::spi_batch

#endif
