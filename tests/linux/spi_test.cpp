// SPI: how long transfers are cut at spidev's bufsiz, and open failures.
#include "fake_tree.h"
#include "linux/linux_backend.h"
#include "platform.h"
#include "platform_ext.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace lh = lcdkit::linux_hw;

namespace {

// Checks how data is cut into messages of at most spidev's bufsiz, how that limit is parsed, read
// and rounded to whole reservations, and how the SPI calls fail on a channel that is invalid,
// missing or not set up. Cutting and parsing are tables run through functions without outside
// input. The other tests put a bufsiz parameter or device files into a fake tree, point the
// backend at it with set_roots, then call the SPI functions and compare results and error text.
struct SplitCase {
    std::size_t len;
    std::size_t bufsiz;
    std::vector<std::pair<std::size_t, std::size_t>> messages;  // offset, length
};
void PrintTo(const SplitCase &c, std::ostream *os)
{
    *os << c.len << " bytes, bufsiz " << c.bufsiz;
}

class SpiSplit : public testing::TestWithParam<SplitCase> {};

TEST_P(SpiSplit, CutsIntoConsecutiveMessagesOfAtMostBufsiz)
{
    const SplitCase &c = GetParam();
    std::vector<std::pair<std::size_t, std::size_t>> plan;
    // Collecting the whole plan lets one comparison cover the number of messages, their order,
    // offsets and lengths.
    for (std::size_t i = 0; i < lh::spi_message_count(c.len, c.bufsiz); ++i) {
        const lh::SpiMessage m = lh::spi_message(c.len, c.bufsiz, i);
        plan.emplace_back(m.offset, m.length);
    }
    EXPECT_EQ(plan, c.messages);
}

// No data means no message at all, and a bufsiz of 0 is taken as 4096, so 5000 bytes become 4096
// and 904. For 10000 bytes two full messages end at 8192 and leave 1808.
INSTANTIATE_TEST_SUITE_P(
    Lengths, SpiSplit,
    testing::Values(SplitCase{0, 4096, {}}, SplitCase{1, 4096, {{0, 1}}},
                    SplitCase{640, 4096, {{0, 640}}}, SplitCase{4095, 4096, {{0, 4095}}},
                    SplitCase{4096, 4096, {{0, 4096}}},
                    SplitCase{4097, 4096, {{0, 4096}, {4096, 1}}},
                    SplitCase{10000, 4096, {{0, 4096}, {4096, 4096}, {8192, 1808}}},
                    SplitCase{5, 2, {{0, 2}, {2, 2}, {4, 1}}},
                    SplitCase{5000, 0, {{0, 4096}, {4096, 904}}},
                    SplitCase{640, 65536, {{0, 640}}}));

TEST(SpiSplit, FullFrameIs75MessagesAtTheDefault)
{
    // 307200 bytes are exactly 75 times 4096, so the last message, index 74, is a full one. The
    // checks run at compile time, which requires both functions to stay constexpr.
    constexpr std::size_t frame = 320 * 480 * 2;
    static_assert(lh::spi_message_count(frame, lh::kDefaultSpiBufsiz) == 75);
    static_assert(lh::spi_message(frame, lh::kDefaultSpiBufsiz, 74).offset == frame - 4096);
    static_assert(lh::spi_message(frame, lh::kDefaultSpiBufsiz, 74).length == 4096);
}

struct BufsizCase {
    const char *text;
    std::size_t bufsiz;
};
void PrintTo(const BufsizCase &c, std::ostream *os)
{
    *os << testing::PrintToString(std::string(c.text));
}

class SpiBufsizText : public testing::TestWithParam<BufsizCase> {};

TEST_P(SpiBufsizText, ParsesOrFallsBackToTheDefault)
{
    EXPECT_EQ(lh::parse_spi_bufsiz(GetParam().text), GetParam().bufsiz);
}

// The text has to be one positive number, with or without the final newline. Zero, a sign, a
// second number, other words or nothing at all give 4096.
INSTANTIATE_TEST_SUITE_P(Texts, SpiBufsizText,
                         testing::Values(BufsizCase{"4096\n", 4096}, BufsizCase{"65536\n", 65536},
                                         BufsizCase{"160", 160}, BufsizCase{"0\n", 4096},
                                         BufsizCase{"", 4096}, BufsizCase{"-1\n", 4096},
                                         BufsizCase{"12 34\n", 4096}, BufsizCase{"big\n", 4096}));

struct MachineCase {
    const char *machine;  // uname's
    int kernel_bits;
    // 4050 rounded down to the alignment: 63 * 64 = 4032 on a 32-bit kernel, 31 * 128 = 3968 on a
    // 64-bit one.
    std::size_t largest;  // transfer at bufsiz 4050
};

TEST(SpiKernel, TransfersAreAlignedToTheKernelsWordSize)
{
    // armv8l is what a 32-bit process sees on a 64-bit ARM kernel, so it counts as 64. An empty
    // name counts as 64 too, and the larger alignment that follows is also a multiple of the
    // smaller.
    const MachineCase cases[] = {
        {"armv6l", 32, 4032}, {"armv7l", 32, 4032}, {"aarch64", 64, 3968},
        {"armv8l", 64, 3968}, {"x86_64", 64, 3968}, {"", 64, 3968},
    };
    for (const MachineCase &c : cases) {
        EXPECT_EQ(lcdkit::spi_batch::kernel_bits(c.machine), c.kernel_bits) << c.machine;
        const std::size_t align = lcdkit::spi_batch::transfer_align(c.kernel_bits);
        EXPECT_EQ(lcdkit::spi_batch::max_transfer(4050, align), c.largest) << c.machine;
    }
    // 4000 bytes hold 62 transfers of 64 reserved on a 32-bit kernel, 31 of 128 on a 64-bit one.
    lcdkit::spi_batch::Batch batch;
    // Each transfer carries one byte but takes up its whole reservation, so the reservation sets
    // the limit: 62 * 64 = 3968 fits in 4000, and a 63rd would need 4032.
    int fitted = 0;
    for (; batch.fits(1, 4000, 64); ++fitted)
        batch.add(1, 64);
    EXPECT_EQ(fitted, 62);
    // Without this the first 62 reservations would still count against the second run.
    batch.clear();
    for (fitted = 0; batch.fits(1, 4000, 128); ++fitted)
        batch.add(1, 128);
    EXPECT_EQ(fitted, 31);
}

TEST(SpiBufsiz, IsReadFromTheModuleParameter)
{
    FakeTree sys;
    sys.file("module/spidev/parameters/bufsiz", "65536\n");
    lh::set_roots("/dev", sys.path());
    EXPECT_EQ(lh::spi_bufsiz(), 65536u);
}

TEST(SpiBufsiz, DefaultsWhenSpidevIsNotLoaded)
{
    FakeTree sys;
    lh::set_roots("/dev", sys.path());
    // The tree has no bufsiz file, and that must give the default, not an error.
    EXPECT_EQ(lh::spi_bufsiz(), lh::kDefaultSpiBufsiz);
}

// Does nothing, but has to be installed: the default action of SIGUSR1 would end the process, and
// an ignored signal would not interrupt the read.
void caught(int) {}

// A signal that interrupts the read (a handler installed without
// SA_RESTART, as many programs install theirs) is no failure to read.
TEST(SpiBufsiz, ReadInterruptedByASignalIsReadOn)
{
    FakeTree sys;
    sys.dir("module/spidev/parameters");
    const std::string fifo = sys.path("module/spidev/parameters/bufsiz");
    // A FIFO in place of the parameter file makes the read wait until the test writes, which
    // leaves time for signals to hit it.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    lh::set_roots("/dev", sys.path());
    struct sigaction action {
    }, old{};
    // The braces above zeroed sa_flags, so SA_RESTART is off and an interrupted read returns EINTR
    // to its caller.
    action.sa_handler = caught;
    ASSERT_EQ(sigaction(SIGUSR1, &action, &old), 0);
    signal(SIGPIPE, SIG_IGN);  // a reader that gave up fails the write, not the test

    // Starts at 0, which is neither the default nor the expected size, so a reader that stored
    // nothing is noticed.
    std::atomic<std::size_t> bufsiz{0};
    std::thread reader([&] { bufsiz = lh::spi_bufsiz(); });
    // Opening the FIFO waits for the reader's open; then it waits in read.
    const int fd = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The test cannot see when the reader is inside read, so it sends signals over some 20 ms
    // instead of relying on one.
    for (int i = 0; i < 20; ++i) {
        pthread_kill(reader.native_handle(), SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const ssize_t written = write(fd, "65536\n", 6);
    close(fd);
    reader.join();
    EXPECT_EQ(written, 6);
    // Only after the join: a signal still pending for the reader would otherwise meet the restored
    // action.
    sigaction(SIGUSR1, &old, nullptr);
    EXPECT_EQ(bufsiz, 65536u);
}

// SPI0 has chip selects 0 and 1: another channel opens nothing (not
// spidev0.0 or 0.1 for its lowest bit) and every call on it fails.
TEST(SpiSetup, ChannelsOtherThanZeroAndOneAreRefused)
{
    FakeTree dev;
    dev.file("spidev0.0");
    dev.file("spidev0.1");
    lh::set_roots(dev.path(), dev.path());
    // Both device files exist, so a refusal here cannot come from a missing file. 2 and -2 have a
    // lowest bit of 0, and 3 and -1 one of 1.
    for (const int channel : {2, 3, -1, -2, 1000}) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(wiringPiSPISetup(channel, 40000000), -1) << channel;
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "lcdkit: " + dev.path("spidev0." + std::to_string(channel)) +
                      ": no such SPI channel: Invalid argument; use channel 0 or 1 (chip select "
                      "0 or 1)\n")
            << channel;
        unsigned char data[2] = {1, 2};
        EXPECT_EQ(wiringPiSPIDataRW(channel, data, 2), -1) << channel;
        EXPECT_EQ(lcdkit_spi_write(channel, data, 2), -1) << channel;
        EXPECT_EQ(lcdkit_spi_flush(channel), -1) << channel;
        // An invalid channel has a limit of 0, unlike a valid one that was not set up, which still
        // reports spidev's limit.
        EXPECT_EQ(lcdkit_spi_max_transfer(channel), 0u) << channel;
    }
}

TEST(SpiSetup, MissingDeviceSaysHowToEnableSpi)
{
    FakeTree dev;
    lh::set_roots(dev.path(), dev.path());
    testing::internal::CaptureStderr();
    EXPECT_EQ(wiringPiSPISetup(0, 40000000), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "lcdkit: " + dev.path("spidev0.0") +
                  ": cannot open: No such file or directory; enable SPI: dtparam=spi=on in "
                  "config.txt (or "
                  "raspi-config, Interface Options, SPI) and reboot\n");
}

TEST(SpiSetup, DeviceThatIsNoSpidevIsRefused)
{
    FakeTree dev;
    // A plain file opens without error, so the failure comes from the first SPI setting made on
    // it, the mode.
    dev.file("spidev0.0");
    lh::set_roots(dev.path(), dev.path());
    testing::internal::CaptureStderr();
    EXPECT_EQ(wiringPiSPISetup(0, 40000000), -1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("lcdkit: " + dev.path("spidev0.0") + ": cannot set mode 0: ", 0), 0u)
        << err;
}

TEST(SpiTransfer, WithoutSetupFailsAndLeavesTheBuffer)
{
    unsigned char data[3] = {1, 2, 3};
    // The call sends from and receives into the same buffer, so a failed one must leave the
    // caller's bytes as they were.
    EXPECT_EQ(wiringPiSPIDataRW(0, data, 3), -1);
    EXPECT_EQ(data[0], 1);
    EXPECT_EQ(data[1], 2);
    EXPECT_EQ(data[2], 3);
}

TEST(SpiWrite, WithoutSetupFailsAndTheLimitIsSpidevs)
{
    FakeTree sys;
    sys.file("module/spidev/parameters/bufsiz", "65536\n");
    lh::set_roots("/dev", sys.path());
    const unsigned char data[2] = {1, 2};
    // The set-ups of channel 0 in these tests all fail, so it is not open here whichever test ran
    // before.
    EXPECT_EQ(lcdkit_spi_write(0, data, 2), -1);
    EXPECT_EQ(lcdkit_spi_flush(0), -1);
    // The limit comes from the module parameter and needs no open device. 65536 is 512 * 128, so
    // rounding to reservations leaves it unchanged.
    EXPECT_EQ(lcdkit_spi_max_transfer(0), 65536u);
}

// Since Linux 5.9 each transfer reserves its length rounded up to 128 bytes
// of bufsiz, so a bufsiz that is no multiple of 128 takes less in one.
TEST(SpiWrite, LimitIsBufsizInWholeReservations)
{
    FakeTree sys;
    sys.file("module/spidev/parameters/bufsiz", "4000\n");
    lh::set_roots("/dev", sys.path());
    // 4000 holds 31 whole reservations of 128 bytes, which is 3968. With 64 bytes it is 62 of them
    // and the same total, so the result does not depend on the kernel's word size.
    EXPECT_EQ(lcdkit_spi_max_transfer(0), 3968u);
}

}  // namespace
