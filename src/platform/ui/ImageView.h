#pragma once
// Shows a picture scaled by its content mode, or a sequence of pictures as an
// animation timed on the shared clock.
#include "platform/core/Cancelable.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/OwnPictureLoads.h"
#include "platform/ui/View.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pw::ui {

class ImageView : public View {
public:
    ~ImageView() override;

    const gfx::Image& image() const { return m_image; }
    // Supersedes a picture being loaded (setOwnPicture).
    void setImage(gfx::Image image);
    // Shows the picture of the program's own making in the file at `path`,
    // never decoded on the main thread (gfx::OwnPictureLoads): at once when
    // it is kept decoded, else `placeholder` until it has been loaded (and
    // for good when the file holds none). A picture shown from the same path
    // stays until the file's new one is loaded. setImage, or another
    // setOwnPicture, supersedes a load under way, so a reused cell never
    // shows a picture it was asked for before. `shown`, when given, is told
    // whether the file's picture is shown: at once when the answer is known
    // at once (kept, or no path), else on the main thread once loaded.
    void setOwnPicture(const std::string& path, gfx::Image placeholder, std::function<void(bool)> shown = {},
                       gfx::OwnPictureLoads::Loader loader = {});
    // The file whose picture is shown or being loaded (empty: none).
    const std::string& ownPicturePath() const { return m_ownPath; }
    // Whether a picture of setOwnPicture is still being loaded.
    bool isLoadingOwnPicture() const { return m_ownLoad.isValid() && !m_ownLoad.hasRun() && !m_ownLoad.isCancelled(); }
    void setHighlightedImage(gfx::Image image);
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool h);
    // Draws the picture darkened (a pressed button).
    void setDarkened(bool d);

    const std::vector<gfx::Image>& animationImages() const { return m_frames; }
    void setAnimationImages(std::vector<gfx::Image> frames);
    double animationDuration() const { return m_duration; }
    void setAnimationDuration(double d) { m_duration = d; }
    // 0 repeats for ever.
    void setAnimationRepeatCount(int n) { m_repeatCount = n; }
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return m_ticker != 0; }
    // The frame shown now (-1 when not animating).
    int currentFrameIndex() const { return m_frame; }

    gfx::Size sizeThatFits(gfx::Size) const override;
    void draw(gfx::Context& ctx, const gfx::Rect& rect) override;

protected:
    ImageView();
    explicit ImageView(gfx::Image image);
    explicit ImageView(const gfx::Rect& frame);
    friend class View;

private:
    void showCurrent();
    void showImage(gfx::Image image);
    void dropOwnPicture();
    gfx::Image m_image;
    std::string m_ownPath;
    bool m_ownShown = false; // the picture shown is the one of m_ownPath
    core::Cancelable m_ownLoad;
    gfx::Image m_highlightedImage;
    bool m_highlighted = false;
    bool m_darkened = false;
    std::vector<gfx::Image> m_frames;
    double m_duration = 0;
    int m_repeatCount = 0;
    uint64_t m_ticker = 0;
    double m_started = 0;
    int m_frame = -1;
};

} // namespace pw::ui
