/*
 * How spidev takes write-only transfers batched into one SPI_IOC_MESSAGE:
 * the rules the Linux backend sends by and the emulator's bus-time model
 * charges by, so that both count the same ioctls. C++ only; not installed.
 */
#ifndef LCDKIT_SPI_BATCH_H
#define LCDKIT_SPI_BATCH_H

#include <cstddef>

namespace lcdkit::spi_batch {

// Since Linux 5.9 spidev reserves each transfer's length rounded up to
// ARCH_DMA_MINALIGN of its bufsiz: 64 bytes on 32-bit kernels, 128 on
// 64-bit ones. A 32-bit program may run on either, so reserve the larger.
constexpr std::size_t kTransferAlign = 128;
// SPI_IOC_MESSAGE(n)'s size field has 14 bits: 511 records of 32 bytes.
constexpr std::size_t kMaxTransfers = 511;

constexpr std::size_t reserved(std::size_t len)
{
    return (len + kTransferAlign - 1) / kTransferAlign * kTransferAlign;
}

// The largest transfer spidev takes with that bufsiz (at least 1 byte, so
// that a caller's loop always moves on; below 128 spidev refuses them all).
constexpr std::size_t max_transfer(std::size_t bufsiz)
{
    const std::size_t whole = bufsiz / kTransferAlign * kTransferAlign;
    return whole > 0 ? whole : 1;
}

// The transfers of one message as they are queued.
class Batch {
public:
    bool empty() const { return count_ == 0; }
    std::size_t count() const { return count_; }
    // Whether one more transfer of len bytes fits the same message.
    bool fits(std::size_t len, std::size_t bufsiz) const
    {
        return count_ < kMaxTransfers && reserved_ + reserved(len) <= bufsiz;
    }
    void add(std::size_t len)
    {
        ++count_;
        reserved_ += reserved(len);
    }
    void clear() { *this = Batch{}; }

private:
    std::size_t count_ = 0;
    std::size_t reserved_ = 0;
};

}  // namespace lcdkit::spi_batch

#endif
