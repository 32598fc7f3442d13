/*
 * Shows a picture through its layer's contents. An animation frame wins over the highlighted
 * image, which wins over the plain image. It can also load a per-path own picture asynchronously,
 * showing a placeholder meanwhile. Every change of image, highlight or frame goes through
 * showCurrent, which recomputes what the layer shows. Animations are a ticker on the shared
 * Animator that derives the frame from elapsed time. draw only adds the darkening tint over the
 * layer's picture.
 */
#include "platform/ui/ImageView.h"

#include <cairo.h>

#include <cmath>

namespace pw::ui {

ImageView::ImageView() {
    // Starts non-opaque and ignoring user interaction.
    setOpaque(false);
    setUserInteractionEnabled(false);
}

ImageView::ImageView(const gfx::Rect& frame) : ImageView() {
    setFrame(frame);
}

ImageView::ImageView(gfx::Image image) : ImageView() {
    setImage(std::move(image));
    // Sized to the image at the origin. A null image leaves the frame as it was.
    if (!m_image.isNull())
        setFrame({0, 0, m_image.size().width, m_image.size().height});
}

ImageView::~ImageView() {
    m_ownLoad.cancel();
    if (m_ticker)
        Animator::shared().removeTicker(m_ticker);
}

void ImageView::setImage(gfx::Image image) {
    // Setting an image directly cancels any own-picture load, so a later completion can't replace
    // it.
    dropOwnPicture();
    showImage(std::move(image));
}

void ImageView::showImage(gfx::Image image) {
    m_image = std::move(image);
    showCurrent();
}

void ImageView::dropOwnPicture() {
    m_ownLoad.cancel();
    m_ownLoad = {};
    m_ownPath.clear();
    m_ownShown = false;
}

void ImageView::setOwnPicture(const std::string& path, gfx::Image placeholder, std::function<void(bool)> shown,
                              gfx::OwnPictureLoads::Loader loader) {
    if (path.empty()) {
        setImage(std::move(placeholder));
        if (shown)
            shown(false);
        return;
    }
    // A cached picture shows at once, and shown(true) is called before this returns.
    if (auto kept = gfx::OwnPictureLoads::cached(path)) {
        dropOwnPicture();
        m_ownPath = path;
        m_ownShown = true;
        showImage(std::move(*kept));
        if (shown)
            shown(true);
        return;
    }
    // Asking again for the path already shown keeps that picture up while it reloads, instead of
    // flashing the placeholder.
    const bool keepShown = m_ownShown && m_ownPath == path;
    m_ownLoad.cancel();
    if (!keepShown) {
        // Copied, because the placeholder is still moved into the callback below.
        showImage(placeholder);
        m_ownShown = false;
    }
    m_ownPath = path;
    // The callback holds only a weak reference, so if the view is gone before the load finishes
    // the result is skipped.
    std::weak_ptr<View> weak = weak_from_this();
    m_ownLoad = gfx::OwnPictureLoads::load(
        path,
        [weak, placeholder = std::move(placeholder), shown = std::move(shown)](std::optional<gfx::Image> image) {
            auto self = std::static_pointer_cast<ImageView>(weak.lock());
            if (!self)
                return;
            self->m_ownLoad = {};
            if (image) {
                self->showImage(std::move(*image));
                self->m_ownShown = true;
            } else if (self->m_ownShown) {
                // The file holds no picture of ours any more.
                self->showImage(placeholder);
                self->m_ownShown = false;
            }
            if (shown)
                shown(self->m_ownShown);
        },
        std::move(loader));
}

void ImageView::setHighlightedImage(gfx::Image image) {
    m_highlightedImage = std::move(image);
    showCurrent();
}

void ImageView::setHighlighted(bool h) {
    m_highlighted = h;
    showCurrent();
}

void ImageView::setDarkened(bool d) {
    if (d == m_darkened)
        return;
    m_darkened = d;
    setNeedsDisplay();
}

void ImageView::setAnimationImages(std::vector<gfx::Image> frames) {
    m_frames = std::move(frames);
    if (m_frames.empty())
        stopAnimating();
}

void ImageView::startAnimating() {
    // Does nothing without frames or while a ticker already runs.
    if (m_frames.empty() || m_ticker)
        return;
    m_started = Animator::shared().now();
    m_frame = 0;
    showCurrent();
    std::weak_ptr<View> weak = weak_from_this();
    // The ticker captures this raw but checks the weak reference first, returning false before
    // touching members once the view has expired.
    auto ticker = [this, weak](double now) {
        if (weak.expired())
            return false;
        const size_t n = m_frames.size();
        if (n == 0)
            return false;
        // Without a set duration each frame lasts 1/30 s, so 12 frames make a 0.4 s cycle.
        const double cycle = m_duration > 0 ? m_duration : static_cast<double>(n) / 30.0;
        const double t = now - m_started;
        // With repeat count 2 and a 0.4 s cycle this stops at 0.8 s and goes back to the still
        // image. m_ticker is zeroed here because this ticker is ending itself.
        if (m_repeatCount > 0 && t >= cycle * m_repeatCount) {
            m_ticker = 0;
            m_frame = -1;
            showCurrent();
            return false;
        }
        // At t = 0.5 s with 12 frames over 0.4 s, fmod gives 0.1, a quarter of the cycle, so frame
        // 3. The final modulo keeps the index below n.
        const int frame = static_cast<int>(std::fmod(t, cycle) / cycle * static_cast<double>(n)) % static_cast<int>(n);
        if (frame != m_frame) {
            m_frame = frame;
            showCurrent();
        }
        return true;
    };
    // An endless animation only shows frames: unseen, it need not run. One that
    // ends runs its course whether seen or not, so it ends on time.
    if (m_repeatCount > 0)
        m_ticker = Animator::shared().addTicker(std::move(ticker));
    else
        m_ticker = Animator::shared().addTicker(std::move(ticker), std::weak_ptr<const View>(weak));
}

void ImageView::stopAnimating() {
    if (m_ticker)
        Animator::shared().removeTicker(m_ticker);
    m_ticker = 0;
    m_frame = -1;
    showCurrent();
}

void ImageView::showCurrent() {
    // A null highlighted image falls back to the plain one.
    gfx::Image shown = m_highlighted && !m_highlightedImage.isNull() ? m_highlightedImage : m_image;
    if (m_frame >= 0 && m_frame < static_cast<int>(m_frames.size()))
        shown = m_frames[static_cast<size_t>(m_frame)];
    m_layer->setContents(std::move(shown));
}

gfx::Size ImageView::sizeThatFits(gfx::Size) const {
    return m_image.isNull() ? gfx::Size{0, 0} : m_image.size();
}

void ImageView::draw(gfx::Context& ctx, const gfx::Rect&) {
    if (!m_darkened || m_layer->contents().isNull())
        return;
    // Darken only where the picture has ink: the picture itself is the mask.
    cairo_t* cr = ctx.cairo();
    const gfx::Rect b = bounds();
    const gfx::Image& img = m_layer->contents();
    cairo_save(cr);
    cairo_translate(cr, b.x(), b.y());
    // Fits the picture's surface to the bounds. A 100-wide bounds and a 50-wide image at scale 2
    // give 100/50/2 = 1, so each of its 100 surface pixels covers one unit.
    cairo_scale(cr, b.width() / img.size().width / img.scale(), b.height() / img.size().height / img.scale());
    // 45% black, applied only through the picture's alpha.
    cairo_set_source_rgba(cr, 0, 0, 0, 0.45);
    cairo_mask_surface(cr, img.surface(), 0, 0);
    cairo_restore(cr);
}

} // namespace pw::ui
