// The framebuffer a KMS CRTC scans out: found through the connector,
// exported with PRIME, mapped, and polled row by row between
// DMA_BUF_IOCTL_SYNC calls. Reading another client's framebuffer needs
// CAP_SYS_ADMIN.
#include <drm_fourcc.h>
#include <fcntl.h>
#include <linux/dma-buf.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <xf86drm.h>
#include <xf86drmMode.h>

#include <cerrno>
#include <cstring>

#include "options.h"
#include "row_compare.h"
#include "sources.h"

namespace mirror {
namespace {

// open_drm_source tries card0 to card7.
constexpr int kCards = 8;

// Gives names such as HDMI-A-1. find_connector compares this text with --connector, so the option
// must match it exactly.
std::string connector_name(const drmModeConnector &connector)
{
    const char *type = drmModeGetConnectorTypeName(connector.connector_type);
    return std::string(type ? type : "Unknown") + "-" + std::to_string(connector.connector_type_id);
}

// The first character sits in the lowest byte, so the format is read from the low end up:
// DRM_FORMAT_XRGB8888 gives XR24.
std::string fourcc(uint32_t format)
{
    std::string text;
    for (int i = 0; i < 4; ++i)
        text += static_cast<char>(format >> (8 * i) & 0xFF);
    return text;
}

// The mapped framebuffer of one CRTC.
struct Mapped {
    // Tells which framebuffer the mapping belongs to; DrmSource::grab compares it with the one on
    // the CRTC.
    uint32_t fb_id = 0;
    // The exported dma-buf, -1 for none. It stays open beside the mapping because the sync calls
    // need it.
    int prime = -1;
    uint8_t *map = nullptr;
    std::size_t size = 0;
    FrameView view;

    // Mapped is copied freely and has no destructor, so just one of the copies may be released.
    // The reset to defaults makes a second call on the same object do nothing.
    void release()
    {
        if (map != nullptr)
            munmap(map, size);
        if (prime >= 0)
            close(prime);
        *this = Mapped{};
    }
};

// Maps framebuffer fb_id, or says why not.
bool map_framebuffer(int fd, uint32_t fb_id, Mapped *out, std::string *why)
{
    // *out is written only once the mapping stands; on failure it keeps what the caller had in it.
    drmModeFB2 *fb = drmModeGetFB2(fd, fb_id);
    if (fb == nullptr) {
        *why = std::string("cannot read framebuffer ") + std::to_string(fb_id) + ": " +
               std::strerror(errno);
        return false;
    }
    // Frees the description on every way out of the function, the early returns included.
    struct Free {
        drmModeFB2 *fb;
        ~Free() { drmModeFreeFB2(fb); }
    } free_fb{fb};
    // The kernel hands a caller without the rights the description with its handles set to 0, so
    // the call above succeeds and the lack shows only here.
    if (fb->handles[0] == 0) {
        *why = "reading the screen's framebuffer needs CAP_SYS_ADMIN: run it as root (sudo, or "
               "the lcdkit-mirror service)";
        return false;
    }
    PixelFormat format;
    if (fb->pixel_format == DRM_FORMAT_XRGB8888)
        format = PixelFormat::xrgb8888;
    else if (fb->pixel_format == DRM_FORMAT_ARGB8888)
        format = PixelFormat::argb8888;
    else if (fb->pixel_format == DRM_FORMAT_RGB565)
        format = PixelFormat::rgb565;
    else {
        *why = "the framebuffer's format " + fourcc(fb->pixel_format) +
               " is not read (XR24, AR24 or RG16)";
        return false;
    }
    // The modifier field counts only when the flag is set. A tiled buffer must be refused because
    // compare_rows finds row y at y times the stride.
    if ((fb->flags & DRM_MODE_FB_MODIFIERS) && fb->modifier != DRM_FORMAT_MOD_LINEAR) {
        char hex[24];
        std::snprintf(hex, sizeof hex, "0x%016llx", static_cast<unsigned long long>(fb->modifier));
        *why = std::string("the framebuffer's modifier ") + hex + " is not linear";
        return false;
    }
    Mapped mapped;
    mapped.fb_id = fb_id;
    if (drmPrimeHandleToFD(fd, fb->handles[0], O_RDONLY | O_CLOEXEC, &mapped.prime) != 0) {
        *why = std::string("cannot export the framebuffer (PRIME): ") + std::strerror(errno);
        return false;
    }
    // The mapping begins at the start of the buffer, so the offset of the pixels is part of the
    // size: offset 0, pitch 7680 and height 1080 make 8294400 bytes.
    mapped.size = std::size_t{fb->offsets[0]} + std::size_t{fb->pitches[0]} * fb->height;
    void *map = mmap(nullptr, mapped.size, PROT_READ, MAP_SHARED, mapped.prime, 0);
    if (map == MAP_FAILED) {
        *why = std::string("cannot map the framebuffer: ") + std::strerror(errno);
        close(mapped.prime);
        return false;
    }
    mapped.map = static_cast<uint8_t *>(map);
    mapped.view = {mapped.map + fb->offsets[0], static_cast<int>(fb->width),
                   static_cast<int>(fb->height), fb->pitches[0], format};
    *out = mapped;
    return true;
}

// Owns the card's descriptor and the mapping, and releases both in its destructor; a copy would
// release them twice, so copying is deleted. The frames it hands out point into last_, not into
// the mapped screen.
class DrmSource : public Source {
public:
    DrmSource(int fd, std::string card, std::string connector, uint32_t crtc_id, Mapped mapped)
        : fd_(fd), card_(std::move(card)), connector_(std::move(connector)), crtc_id_(crtc_id),
          mapped_(mapped)
    {
    }
    ~DrmSource() override
    {
        mapped_.release();
        close(fd_);
    }
    DrmSource(const DrmSource &) = delete;
    DrmSource &operator=(const DrmSource &) = delete;

    std::string name() const override { return "drm (" + card_ + ", " + connector_ + ")"; }
    int width() const override { return mapped_.view.width; }
    int height() const override { return mapped_.view.height; }

    Grab grab(Capture *capture) override
    {
        // A page flip scans out another framebuffer: follow it.
        drmModeCrtc *crtc = drmModeGetCrtc(fd_, crtc_id_);
        // A CRTC that cannot be read and one that shows nothing both count as 0, and the source
        // reports itself gone.
        const uint32_t fb_id = crtc != nullptr ? crtc->buffer_id : 0;
        drmModeFreeCrtc(crtc);
        if (fb_id == 0)
            return Grab::gone;
        if (fb_id != mapped_.fb_id) {
            // The new framebuffer is mapped before the old one is let go, so a failure leaves
            // mapped_ whole for the destructor.
            Mapped next;
            std::string why;
            if (!map_framebuffer(fd_, fb_id, &next, &why))
                return Grab::gone;
            // Compared before release, which resets the old width and height to defaults.
            const bool same_size =
                next.view.width == mapped_.view.width && next.view.height == mapped_.view.height;
            mapped_.release();
            mapped_ = next;
            if (!same_size)
                return Grab::gone;  // opened again with the new size
        }
        sync(DMA_BUF_SYNC_START);
        // last_ is kept across a page flip, so with an unchanged byte size only what differs
        // between the two buffers becomes damage, not the whole screen.
        std::vector<Rect> damage = compare_rows(mapped_.view, &last_);
        // Ends the access before the test for damage, so that both returns below leave it closed.
        sync(DMA_BUF_SYNC_END);
        if (damage.empty())
            return Grab::unchanged;
        const std::size_t bpp = bytes_per_pixel(mapped_.view.format);
        // The copy has no padding at the row ends, so its stride is width times bpp and not the
        // framebuffer's pitch.
        capture->frame = {last_.data(), mapped_.view.width, mapped_.view.height,
                          static_cast<std::size_t>(mapped_.view.width) * bpp, mapped_.view.format};
        capture->damage = std::move(damage);
        return Grab::frame;
    }

private:
    // Start and end must name the same direction, so the read flag is added here for both. It acts
    // on the buffer mapped at that moment.
    void sync(uint64_t flags)
    {
        dma_buf_sync sync{};
        sync.flags = flags | DMA_BUF_SYNC_READ;
        ioctl(mapped_.prime, DMA_BUF_IOCTL_SYNC, &sync);
    }

    int fd_;
    std::string card_, connector_;
    uint32_t crtc_id_;
    Mapped mapped_;
    std::vector<uint8_t> last_;
};

// The connected connector (the named one, else the first) with a CRTC on
// the card; empty crtc when there is none.
struct Found {
    std::string connector;
    uint32_t crtc_id = 0;
};

// Follows connector, encoder and CRTC, and stops at the first connector where the whole chain
// exists. The names of the connectors visited, also unsuitable ones, are added to *seen for the
// caller's error message.
Found find_connector(int fd, const std::string &wanted, std::vector<std::string> *seen)
{
    drmModeRes *resources = drmModeGetResources(fd);
    if (resources == nullptr)
        return {};
    Found found;
    for (int i = 0; i < resources->count_connectors && found.crtc_id == 0; ++i) {
        drmModeConnector *connector = drmModeGetConnector(fd, resources->connectors[i]);
        if (connector == nullptr)
            continue;
        const std::string name = connector_name(*connector);
        seen->push_back(name);
        // A screen can be plugged in without being driven; encoder_id is then 0 and the connector
        // is passed over.
        if (connector->connection == DRM_MODE_CONNECTED && connector->encoder_id != 0 &&
            (wanted.empty() || wanted == name)) {
            drmModeEncoder *encoder = drmModeGetEncoder(fd, connector->encoder_id);
            if (encoder != nullptr && encoder->crtc_id != 0)
                found = {name, encoder->crtc_id};
            drmModeFreeEncoder(encoder);
        }
        drmModeFreeConnector(connector);
    }
    drmModeFreeResources(resources);
    return found;
}

}  // namespace

// Takes the first card whose connector shows a framebuffer that can be mapped. When none does,
// *why gets the first concrete failure, else the list of connectors found.
std::unique_ptr<Source> open_drm_source(const Options &options, std::string *why)
{
    std::vector<std::string> seen;
    std::string first_why;
    bool any_card = false;
    for (int card = 0; card < kCards; ++card) {
        const std::string path = "/dev/dri/card" + std::to_string(card);
        const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            // A missing card number is no error, as the numbers can have gaps; a refusal, such as
            // missing permission, is worth reporting.
            if (errno != ENOENT && first_why.empty())
                first_why = "cannot open " + path + ": " + std::strerror(errno);
            continue;
        }
        any_card = true;
        const Found found = find_connector(fd, options.connector, &seen);
        drmModeCrtc *crtc = found.crtc_id ? drmModeGetCrtc(fd, found.crtc_id) : nullptr;
        const uint32_t fb_id = crtc != nullptr ? crtc->buffer_id : 0;
        drmModeFreeCrtc(crtc);
        Mapped mapped;
        std::string reason;
        // From here the source owns fd and the mapping; a card that fails closes its fd at the end
        // of the pass.
        if (fb_id != 0 && map_framebuffer(fd, fb_id, &mapped, &reason))
            return std::make_unique<DrmSource>(fd, path, found.connector, found.crtc_id, mapped);
        // A card without a suitable connector leaves no reason, because a later card may have one.
        if (first_why.empty() && found.crtc_id != 0)
            first_why =
                fb_id == 0 ? path + " " + found.connector + " shows no framebuffer" : reason;
        close(fd);
    }
    if (!first_why.empty()) {
        *why = first_why;
    } else if (!any_card) {
        *why = "no /dev/dri/card* (no KMS driver: on a Pi, dtoverlay=vc4-kms-v3d)";
    } else {
        // Reached only when at least one card opened and none gave a concrete reason. The names
        // come from all opened cards.
        std::string names;
        for (const std::string &name : seen)
            names += (names.empty() ? "" : ", ") + name;
        *why = (options.connector.empty() ? std::string("no connected connector with a CRTC")
                                          : "no connected connector " + options.connector) +
               " (there are: " + (names.empty() ? "none" : names) + ")";
    }
    return nullptr;
}

}  // namespace mirror
