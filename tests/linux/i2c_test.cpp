// I2C: one transaction per call (a SOCK_SEQPACKET pair keeps the message
// boundaries that i2c-dev turns into transactions), and open failures.
#include "fake_tree.h"
#include "linux/linux_backend.h"
#include "platform.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace lh = lcdkit::linux_hw;

namespace {

// Checks the I2C calls over a socket pair that stands in for the bus, and the error text for a bus
// that cannot be opened or a device that cannot be addressed. The fixture hands one end to the
// wiringPiI2C calls as their handle and plays the device on the other, so a message received there
// is one write by the code under test. The set-up tests use a fake tree and captured standard
// error instead. The last group compares the advice given for an address and an errno value.
class I2cTransactions : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds_), 0); }
    void TearDown() override
    {
        // Skips -1, which both entries hold if socketpair failed and which device_goes_away leaves
        // in the second.
        for (int fd : fds_)
            if (fd >= 0)
                ::close(fd);
    }
    int handle() const { return fds_[0]; }
    std::vector<unsigned char> next_message()
    {
        unsigned char buf[16];
        // MSG_DONTWAIT makes recv fail at once when nothing is queued, and the caller gets an
        // empty vector instead of a test that hangs.
        const ssize_t n = ::recv(fds_[1], buf, sizeof buf, MSG_DONTWAIT);
        return n < 0 ? std::vector<unsigned char>{} : std::vector<unsigned char>(buf, buf + n);
    }
    void device_sends(std::vector<unsigned char> bytes)
    {
        ASSERT_EQ(::send(fds_[1], bytes.data(), bytes.size(), 0),
                  static_cast<ssize_t>(bytes.size()));
    }
    // With the peer closed, a read on the handle comes back without data instead of waiting for
    // some.
    void device_goes_away()
    {
        ::close(fds_[1]);
        fds_[1] = -1;
    }

private:
    // Entry 0 is the end the code under test uses, entry 1 the device's.
    int fds_[2] = {-1, -1};
};

TEST_F(I2cTransactions, WritesAreOneTransactionEach)
{
    EXPECT_EQ(wiringPiI2CWrite(handle(), 0xA8), 0);
    EXPECT_EQ(wiringPiI2CWrite(handle(), 0x102), 0);  // only the low byte goes out
    EXPECT_EQ(wiringPiI2CWriteReg8(handle(), 0x12, 0x34), 0);
    // The three messages were queued in order. Had two writes been merged, this first one would
    // hold more than one byte.
    EXPECT_EQ(next_message(), (std::vector<unsigned char>{0xA8}));
    EXPECT_EQ(next_message(), (std::vector<unsigned char>{0x02}));
    EXPECT_EQ(next_message(), (std::vector<unsigned char>{0x12, 0x34}));
    // An empty result means that no fourth message was sent.
    EXPECT_EQ(next_message(), (std::vector<unsigned char>{}));
}

TEST_F(I2cTransactions, ReadTakesOneByteAndGivesItUnsigned)
{
    // A SOCK_SEQPACKET read drops the part of a message that it did not ask for, so 0x77 is gone
    // and the next read starts with 0xFF.
    device_sends({0x5A, 0x77});  // a read transaction asks for one byte only
    device_sends({0xFF});
    EXPECT_EQ(wiringPiI2CRead(handle()), 0x5A);
    // 0xFF must come back as 255: sign-extended it would be -1, the value that stands for failure.
    EXPECT_EQ(wiringPiI2CRead(handle()), 0xFF);
}

TEST_F(I2cTransactions, FailedReadsAreNegativeAndReportedOnce)
{
    device_goes_away();
    testing::internal::CaptureStderr();
    EXPECT_EQ(wiringPiI2CRead(handle()), -1);
    EXPECT_EQ(wiringPiI2CRead(handle()), -1);
    // Two failed reads give one line. The handle is a socket, so the device path in the text does
    // not come from the descriptor.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "lcdkit: /dev/i2c-1: read failed (not reported again): Input/output error; the touch "
              "controller does "
              "not answer; check its wiring and power (i2cdetect -y 1 should show 38)\n");
}

TEST(I2cSetup, MissingBusSaysHowToEnableI2c)
{
    FakeTree dev;
    lh::set_roots(dev.path(), dev.path());
    testing::internal::CaptureStderr();
    EXPECT_LT(wiringPiI2CSetup(0x38), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "lcdkit: " + dev.path("i2c-1") +
                  ": cannot open: No such file or directory; enable I2C: dtparam=i2c_arm=on in "
                  "config.txt (or "
                  "raspi-config, Interface Options, I2C) and reboot\n");
}

TEST(I2cSetup, BusThatIsNoI2cDeviceIsRefused)
{
    FakeTree dev;
    // A plain file can be opened but takes no slave address, so the failure moves from the open to
    // the addressing step.
    dev.file("i2c-1");
    lh::set_roots(dev.path(), dev.path());
    testing::internal::CaptureStderr();
    EXPECT_LT(wiringPiI2CSetup(0x38), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("lcdkit: " + dev.path("i2c-1") + ": cannot address device 0x38: ", 0), 0u)
        << err;
}

struct AddressFixCase {
    int address;
    int err;
    std::string fix;
};
// std::hex stays in force on the stream, so std::dec is needed before the errno value: 0x38 with
// EBUSY prints as errno 16, not errno 10.
void PrintTo(const AddressFixCase &c, std::ostream *os)
{
    *os << "0x" << std::hex << c.address << " errno " << std::dec << c.err;
}

class I2cAddressFix : public testing::TestWithParam<AddressFixCase> {};

// I2C_SLAVE's EBUSY: a kernel touch driver from an overlay is bound to the
// address, and the start-up cannot go on until the overlay goes.
TEST_P(I2cAddressFix, NamesTheHolderOfABusyAddress)
{
    EXPECT_EQ(lh::i2c_address_fix(GetParam().address, GetParam().err), GetParam().fix);
}

// The 0x05 case checks that the address keeps two digits, the form that i2cdetect uses. For errors
// other than EBUSY the advice is the general one for I2C devices and does not mention the address.
INSTANTIATE_TEST_SUITE_P(
    Errors, I2cAddressFix,
    testing::Values(AddressFixCase{0x38, EBUSY,
                                   "a kernel driver holds 0x38 (i2cdetect -y 1 shows UU there): "
                                   "remove the dtoverlay line that loads it from config.txt and "
                                   "reboot"},
                    AddressFixCase{0x05, EBUSY,
                                   "a kernel driver holds 0x05 (i2cdetect -y 1 shows UU there): "
                                   "remove the dtoverlay line that loads it from config.txt and "
                                   "reboot"},
                    AddressFixCase{0x38, ENXIO, std::string(lh::fix_for(lh::Device::i2c, ENXIO))},
                    AddressFixCase{0x38, EACCES,
                                   std::string(lh::fix_for(lh::Device::i2c, EACCES))}));

}  // namespace
