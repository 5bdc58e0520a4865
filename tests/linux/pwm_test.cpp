// The backlight PWM: which sysfs channel drives GPIO 18, the value mapping,
// and the files written, on a fake /sys.
#include "fake_tree.h"
#include "linux/linux_backend.h"
#include "platform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace lh = lcdkit::linux_hw;

namespace {

// Checks the backlight's PWM in three steps: the duty time for a value, the choice of the chip and
// channel that reach GPIO 18, and the sysfs files written by the pin calls. The first two are
// tables run through functions that take all their input as arguments. For the third, the PwmSysfs
// fixture lays out chips in a fake /sys, use() points the backend at it, and the test reads back
// what pinMode, pwmWrite and digitalWrite left in the files.
struct DutyCase {
    int value;
    // Rounded down: 512 of 1024 steps of a 1706667 ns period is 853333.5, expected as 853333.
    std::uint64_t duty_ns;
};
void PrintTo(const DutyCase &c, std::ostream *os) { *os << "value " << c.value; }

class PwmDuty : public testing::TestWithParam<DutyCase> {};

TEST_P(PwmDuty, MapsTheValueOverARangeOf1024)
{
    EXPECT_EQ(lh::pwm_duty_ns(GetParam().value), GetParam().duty_ns);
}

// Values below 0 give no duty and values above 1024 the whole period. The full period belongs to
// 1024, so 1023 still falls a little short of it, at 1705000.
INSTANTIATE_TEST_SUITE_P(Values, PwmDuty,
                         testing::Values(DutyCase{INT_MIN, 0}, DutyCase{-1, 0}, DutyCase{0, 0},
                                         DutyCase{1, 1666}, DutyCase{512, 853333},
                                         DutyCase{1023, 1705000}, DutyCase{1024, lh::kPwmPeriodNs},
                                         DutyCase{1025, lh::kPwmPeriodNs},
                                         DutyCase{INT_MAX, lh::kPwmPeriodNs}));

// The device name matters here because it carries the block's address, by which otherwise equal
// blocks are told apart. gpio stays empty for chips without a gpios property.
lh::PwmChip chip(const char *device, std::vector<std::string> compatible, unsigned npwm,
                 std::optional<unsigned> gpio = std::nullopt)
{
    return {std::string("/sys/class/pwm/") + device, device, std::move(compatible), npwm, gpio};
}

struct ChannelCase {
    const char *name;
    std::vector<lh::PwmChip> chips;
    // Index into chips. When it is nullopt the channel beside it is not compared, and its 0 is
    // only a filler.
    std::optional<std::size_t> chip;
    unsigned channel;
};
void PrintTo(const ChannelCase &c, std::ostream *os) { *os << c.name; }

// Neither the address nor the compatible string is enough alone: the brcm,bcm7038-pwm block at a
// matching address is refused, and so is the second rp1-pwm block at 1f0009c000. The RP1 block
// that does match needs more than two channels, as channel 2 is the one used. A pwm-pio chip
// counts only if its gpio value is 18; the 18 in its device name does not help.
const ChannelCase kChannelCases[] = {
    {"Pi4", {chip("fe20c000.pwm", {"brcm,bcm2835-pwm"}, 2)}, 0, 0},
    {"Pi4AudioBlockFirst",
     {chip("fe20c800.pwm", {"brcm,bcm2835-pwm"}, 2), chip("fe20c000.pwm", {"brcm,bcm2835-pwm"}, 2)},
     1,
     0},
    {"PiZero", {chip("2020c000.pwm", {"brcm,bcm2835-pwm"}, 2)}, 0, 0},
    {"Pi5FanOnly", {chip("1f0009c000.pwm", {"raspberrypi,rp1-pwm"}, 4)}, std::nullopt, 0},
    {"Pi5WithOverlay",
     {chip("1f0009c000.pwm", {"raspberrypi,rp1-pwm"}, 4),
      chip("1f00098000.pwm", {"raspberrypi,rp1-pwm"}, 4)},
     1,
     2},
    {"RP1TooFewChannels", {chip("1f00098000.pwm", {"raspberrypi,rp1-pwm"}, 2)}, std::nullopt, 0},
    {"OtherBlockAtTheAddress", {chip("fe20c000.pwm", {"brcm,bcm7038-pwm"}, 2)}, std::nullopt, 0},
    {"SecondCompatibleCounts",
     {chip("3f20c000.pwm", {"vendor,board-pwm", "brcm,bcm2835-pwm"}, 2)},
     0,
     0},
    {"Pi5PwmPioOnGpio18", {chip("pwm_pio@18", {"raspberrypi,pwm-pio-rp1"}, 1, 18)}, 0, 0},
    {"Pi5PwmPioBeforeTheFan",
     {chip("1f0009c000.pwm", {"raspberrypi,rp1-pwm"}, 4),
      chip("pwm_pio@18", {"raspberrypi,pwm-pio-rp1"}, 1, 18)},
     1,
     0},
    {"PwmPioOnAnotherPin",
     {chip("pwm_pio@12", {"raspberrypi,pwm-pio-rp1"}, 1, 12)},
     std::nullopt,
     0},
    {"PwmPioWithoutItsPin", {chip("pwm_pio@18", {"raspberrypi,pwm-pio-rp1"}, 1)}, std::nullopt, 0},
    {"NoChips", {}, std::nullopt, 0},
};

class PwmChannelSelection : public testing::TestWithParam<ChannelCase> {};

TEST_P(PwmChannelSelection, FindsTheChannelOfGpio18)
{
    const auto selected = lh::select_pwm_channel(GetParam().chips);
    // Must stop the test on a mismatch, because the checks below dereference the expected index as
    // soon as a chip was selected.
    ASSERT_EQ(selected.has_value(), GetParam().chip.has_value());
    if (selected) {
        EXPECT_EQ(selected->chip, *GetParam().chip);
        EXPECT_EQ(selected->channel, GetParam().channel);
    }
}

INSTANTIATE_TEST_SUITE_P(Boards, PwmChannelSelection, testing::ValuesIn(kChannelCases),
                         [](const auto &info) { return std::string(info.param.name); });

// A /sys with PWM chips laid out as the kernel shows them; the channel
// directories exist already, as after the export.
class PwmSysfs : public testing::Test {
protected:
    // gpios: the device tree's gpios property (pwm-pio's pin), if any.
    void add_chip(int number, const std::string &device, const std::string &compatible,
                  unsigned npwm, const std::string &gpios = "")
    {
        const std::string chip = "class/pwm/pwmchip" + std::to_string(number);
        // A device tree string list ends each entry with a NUL byte, so the fake property needs
        // one too.
        sys_.file("devices/platform/soc/" + device + "/of_node/compatible",
                  compatible + std::string(1, '\0'));
        if (!gpios.empty())
            sys_.file("devices/platform/soc/" + device + "/of_node/gpios", gpios);
        // A relative link is resolved from the directory that holds it. Three steps up from
        // class/pwm/pwmchipN is the root of the fake tree, so the link stays inside it.
        sys_.symlink("../../../devices/platform/soc/" + device, chip + "/device");
        sys_.file(chip + "/npwm", std::to_string(npwm) + "\n");
        // Starts out empty, so a test can tell which channel was exported, or that none was.
        sys_.file(chip + "/export");
        // The starting text has a newline, as sysfs shows it, while the values the tests expect
        // after a write have none. That is how "0\n" means untouched and "0" means written.
        for (unsigned c = 0; c < npwm; ++c) {
            for (const char *attr : {"period", "duty_cycle", "enable"})
                sys_.file(chip + "/pwm" + std::to_string(c) + "/" + attr, "0\n");
        }
    }
    // Call it before any pin call, or the backend looks for the chips under other roots.
    void use() { lh::set_roots(dev_.path(), sys_.path()); }
    std::string attr(int chip, unsigned channel, const char *name)
    {
        return sys_.read("class/pwm/pwmchip" + std::to_string(chip) + "/pwm" +
                         std::to_string(channel) + "/" + name);
    }

    // Stays empty, so GPIO 18 has to work in these tests without any GPIO chip.
    FakeTree dev_;
    FakeTree sys_;
};

TEST_F(PwmSysfs, PwmModeExportsAndEnablesTheChannelThenTakesValues)
{
    add_chip(0, "fe20c000.pwm", "brcm,bcm2835-pwm", 2);
    use();
    testing::internal::CaptureStderr();
    // A plain file shows the last value written but not the order of the writes, so the checks
    // below cover the end state only.
    pinMode(18, PWM_OUTPUT);
    EXPECT_EQ(sys_.read("class/pwm/pwmchip0/export"), "0");
    EXPECT_EQ(attr(0, 0, "period"), "1706667");
    EXPECT_EQ(attr(0, 0, "duty_cycle"), "0");
    EXPECT_EQ(attr(0, 0, "enable"), "1");
    pwmWrite(18, 512);
    EXPECT_EQ(attr(0, 0, "duty_cycle"), "853333");
    // Beyond the range of 1024, so the duty is held at the whole period. A duty longer than the
    // period would be invalid.
    pwmWrite(18, 4000);
    EXPECT_EQ(attr(0, 0, "duty_cycle"), "1706667");
    EXPECT_EQ(attr(0, 1, "enable"), "0\n");  // the other channel is left alone
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(PwmSysfs, Pi5UsesChannel2OfTheRP1sFirstBlock)
{
    add_chip(0, "1f0009c000.pwm", "raspberrypi,rp1-pwm", 4);
    add_chip(1, "1f00098000.pwm", "raspberrypi,rp1-pwm", 4);
    use();
    pinMode(18, PWM_OUTPUT);
    // 256 is a quarter of the range: 1706667 / 4 is 426666.75, cut to 426666.
    pwmWrite(18, 256);
    // Still empty: the first chip, at the other RP1 address, must not be exported.
    EXPECT_EQ(sys_.read("class/pwm/pwmchip0/export"), "");
    EXPECT_EQ(sys_.read("class/pwm/pwmchip1/export"), "2");
    EXPECT_EQ(attr(1, 2, "duty_cycle"), "426666");
    EXPECT_EQ(attr(1, 2, "enable"), "1");
}

// The start-up order: output, high, then PWM; the pin stays on the PWM
// channel throughout and output levels are full or no duty.
// dtoverlay=pwm-pio,gpio=18: one channel, its pin in gpios (phandle, 18, 0).
TEST_F(PwmSysfs, Pi5PwmPioOnGpio18IsTheBacklight)
{
    // The property is three big-endian 32-bit cells, and the second, 0x12, is pin 18. The length
    // 12 has to be passed because the text begins with a NUL byte, at which a plain C string would
    // end.
    add_chip(0, "pwm_pio@18", "raspberrypi,pwm-pio-rp1", 1,
             std::string("\0\0\0\x05\0\0\0\x12\0\0\0\0", 12));
    use();
    testing::internal::CaptureStderr();
    pinMode(18, PWM_OUTPUT);
    pwmWrite(18, 512);
    EXPECT_EQ(sys_.read("class/pwm/pwmchip0/export"), "0");
    EXPECT_EQ(attr(0, 0, "period"), "1706667");
    EXPECT_EQ(attr(0, 0, "duty_cycle"), "853333");
    EXPECT_EQ(attr(0, 0, "enable"), "1");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Without CAP_DAC_OVERRIDE in this thread's effective set, so that root too
// is refused a read-only file; the capability comes back at the end.
class FilePermissionsApply {
public:
    FilePermissionsApply()
    {
        ::syscall(SYS_capget, &header_, saved_);
        // Version 3 of the interface splits the capability sets over two structures of 32 bits
        // each, and CAP_DAC_OVERRIDE lies in the first. Only the effective set is lowered: the
        // permitted set keeps the bit, without which the destructor could not raise it again.
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        lowered[0].effective &= ~(1u << CAP_DAC_OVERRIDE);
        ::syscall(SYS_capset, &header_, lowered);
    }
    ~FilePermissionsApply() { ::syscall(SYS_capset, &header_, saved_); }
    // A copy would restore the saved sets a second time, at a moment of its own.
    FilePermissionsApply(const FilePermissionsApply &) = delete;
    FilePermissionsApply &operator=(const FilePermissionsApply &) = delete;

private:
    // The pid 0 means the calling thread, so the object must be destroyed on the thread that
    // created it.
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
};

// Right after the export udev reaches the channel's files one at a time,
// here in the order opposite to the one they are written in.
TEST_F(PwmSysfs, ChannelFilesThatBecomeWritableOneAtATimeAreAllWritten)
{
    add_chip(0, "fe20c000.pwm", "brcm,bcm2835-pwm", 2);
    const char *files[] = {"enable", "period", "duty_cycle"};
    for (const char *file : files)
        ASSERT_EQ(::chmod(sys_.path(std::string("class/pwm/pwmchip0/pwm0/") + file).c_str(), 0444),
                  0);
    use();
    // Opens the files to writing about 50, 100 and 150 ms after the start: enable, then period,
    // then duty_cycle. pinMode has to keep trying past the last of these, since a single early
    // attempt would be refused.
    std::thread udev([&] {
        for (const char *file : files) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ::chmod(sys_.path(std::string("class/pwm/pwmchip0/pwm0/") + file).c_str(), 0644);
        }
    });
    testing::internal::CaptureStderr();
    {
        // The inner scope gives the capability back as soon as pinMode returns, before the results
        // are read.
        const FilePermissionsApply permissions;
        pinMode(18, PWM_OUTPUT);
    }
    udev.join();
    // Refusals met while the files were still read-only must not be reported once the writes
    // succeed.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(attr(0, 0, "period"), "1706667");
    EXPECT_EQ(attr(0, 0, "duty_cycle"), "0");
    EXPECT_EQ(attr(0, 0, "enable"), "1");
}

TEST_F(PwmSysfs, OutputLevelsBeforePwmModeGoThroughTheChannel)
{
    add_chip(0, "fe20c000.pwm", "brcm,bcm2835-pwm", 2);
    use();
    // Plain output mode already exports and enables the channel, with no duty until a level is
    // written. Level 1 is then a duty as long as the period, 1706667 of 1706667 ns.
    pinMode(18, OUTPUT);
    EXPECT_EQ(attr(0, 0, "enable"), "1");
    EXPECT_EQ(attr(0, 0, "duty_cycle"), "0");
    digitalWrite(18, 1);
    EXPECT_EQ(attr(0, 0, "duty_cycle"), "1706667");
    // The tree holds no GPIO chip, so the level read back cannot come from a GPIO line.
    EXPECT_EQ(digitalRead(18), 1);
    pwmWrite(18, 100);  // not in PWM mode yet: no effect, as on the chip
    EXPECT_EQ(attr(0, 0, "duty_cycle"), "1706667");
    pinMode(18, PWM_OUTPUT);
    pwmWrite(18, 512);
    EXPECT_EQ(attr(0, 0, "duty_cycle"), "853333");
    digitalWrite(18, 0);  // a level written to a PWM pin changes nothing
    EXPECT_EQ(attr(0, 0, "duty_cycle"), "853333");
}

TEST_F(PwmSysfs, WithoutAChipOneLineSaysHowToEnableTheOverlay)
{
    use();
    testing::internal::CaptureStderr();
    // Each of these four calls concerns the missing channel, yet only one line may appear.
    pinMode(18, OUTPUT);
    digitalWrite(18, 1);
    pinMode(18, PWM_OUTPUT);
    pwmWrite(18, 512);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "lcdkit: " + sys_.path("class/pwm") +
                  ": no PWM channel for GPIO 18, so the backlight stays fully on: No such file or "
                  "directory; for "
                  "backlight dimming add dtoverlay=pwm,pin=18,func=2 to config.txt and reboot\n");
}

TEST_F(PwmSysfs, RefusedExportIsReportedWithItsPathOnce)
{
    add_chip(0, "fe20c000.pwm", "brcm,bcm2835-pwm", 2);
    // The directory takes the place of the file that add_chip made, so the file has to be removed
    // first.
    std::filesystem::remove(sys_.path("class/pwm/pwmchip0/export"));
    sys_.dir("class/pwm/pwmchip0/export");  // writing to it fails with EISDIR
    use();
    testing::internal::CaptureStderr();
    pinMode(18, OUTPUT);
    pinMode(18, PWM_OUTPUT);
    pwmWrite(18, 512);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "lcdkit: " + sys_.path("class/pwm/pwmchip0/export") +
                  ": cannot export channel 0: Is a directory; see the kernel log (dmesg) for the "
                  "driver's own "
                  "message\n");
    // The newline is still there, so enable was never written after the refused export.
    EXPECT_EQ(attr(0, 0, "enable"), "0\n");
}

}  // namespace
