/*
 * Keeps at most one image load per image view, in a map from the view's address to a slot that
 * every operation here shares and that is touched only on the main loop. setImage first ends the
 * view's previous load and prunes slots of destroyed views, then either shows a memory-cached
 * picture at once or starts a load. Each load carries a shared live flag; whichever of
 * cancellation, replacement or the answer first sets it false wins, so a completion runs at most
 * once and never after its load was replaced.
 */
#include "app/helpers/ImageViewLoader.h"

#include <unordered_map>

#include "platform/Services.h"
#include "ui/Application.h"

namespace ridenear::app {

namespace {

// The load running for one view. `live` turns false when the load is
// replaced, cancelled or done, so that a late answer changes nothing.
struct Slot {
    std::weak_ptr<ui::ImageView> view;
    std::shared_ptr<bool> live;
    base::Cancellable request;
};

// Main loop only.
std::unordered_map<const ui::ImageView*, Slot>& slots() {
    // Keyed by raw address; the weak view in each slot tells whether that address still belongs to
    // a live view.
    static std::unordered_map<const ui::ImageView*, Slot> instance;
    return instance;
}

// Ends the loads of views that have gone away.
void dropLoadsOfGoneViews() {
    // Requests are moved here and destroyed only when the function returns, after the map is no
    // longer being walked.
    std::vector<base::Cancellable> dropped;
    auto& all = slots();
    for (auto it = all.begin(); it != all.end();) {
        if (it->second.view.expired()) {
            *it->second.live = false;
            dropped.push_back(std::move(it->second.request));
            it = all.erase(it);
        } else {
            ++it;
        }
    }
}

// Erases the slot only if it still holds this load's flag, so a newer load for the same view keeps
// its slot.
void endSlot(const ui::ImageView* key, const std::shared_ptr<bool>& live) {
    base::Cancellable request;
    auto& all = slots();
    if (auto it = all.find(key); it != all.end() && it->second.live == live) {
        request = std::move(it->second.request);
        all.erase(it);
    }
}

// The orientations for which imageFromPixels swaps the width and height of the image's size.
bool isSideways(int orientation) {
    return orientation == 2 || orientation == 3 || orientation == 6 || orientation == 7;
}

}  // namespace

ui::Image ImageViewLoader::imageFromPixels(platform::DecodedImage pixels, double scale) {
    // Zero, negative or NaN scales fall back to 1, which keeps the division below finite.
    if (!(scale > 0)) {
        scale = 1;
    }
    auto bitmap = std::make_shared<ui::Bitmap>();
    bitmap->width = pixels.width;
    bitmap->height = pixels.height;
    bitmap->rgba = std::move(pixels.rgba);
    ui::Image::Data data;
    // Example: 300 by 200 pixels at scale 2 give 150 by 100 points, or 100 by 150 for a sideways
    // orientation.
    data.size = {pixels.width / scale, pixels.height / scale};
    if (isSideways(pixels.orientation)) {
        data.size = {data.size.height, data.size.width};
    }
    data.scale = scale;
    data.orientation = pixels.orientation;
    data.bitmap = std::move(bitmap);
    return ui::Image(std::move(data));
}

void ImageViewLoader::cancelImageLoad(const ui::ImageView& view) {
    base::Cancellable request;
    auto& all = slots();
    if (auto it = all.find(&view); it != all.end()) {
        *it->second.live = false;
        request = std::move(it->second.request);
        all.erase(it);
    }
}

bool ImageViewLoader::isLoading(const ui::ImageView& view) {
    auto it = slots().find(&view);
    // A slot whose view is gone counts as not loading even before it is pruned.
    return it != slots().end() && !it->second.view.expired();
}

void ImageViewLoader::setImage(const std::shared_ptr<ui::ImageView>& view, const std::string& url,
                               const ui::Image& placeholder, ImageLoadCompletion completion) {
    if (!view) {
        return;
    }
    // The previous load ends first, so its completion cannot run once this one has started.
    cancelImageLoad(*view);
    dropLoadsOfGoneViews();
    platform::ImageLoader& loader = platform::imageLoader();
    const ui::ImageView* key = view.get();
    std::weak_ptr<ui::ImageView> weakView = view;
    auto live = std::make_shared<bool>(true);

    // A memory-cache hit is shown synchronously; a slot with an empty request is stored only when
    // there is a completion, so a later setImage or cancel can still stop the posted call.
    if (auto hit = loader.cachedImage(url)) {
        ui::Image image = imageFromPixels(*hit, ui::Screen::mainScreen().scale());
        view->setImage(image);
        if (completion) {
            slots()[key] = Slot{weakView, live, base::Cancellable()};
            platform::mainLoop().post([key, weakView, live, image, completion = std::move(completion)] {
                if (!*live) {
                    return;
                }
                *live = false;
                endSlot(key, live);
                if (weakView.lock()) {
                    completion(image, std::nullopt);
                }
            });
        }
        return;
    }

    if (placeholder) {
        view->setImage(placeholder);
    }
    auto request = loader.load(url, [key, weakView, live, completion = std::move(completion)](
                                        std::shared_ptr<const platform::DecodedImage> pixels,
                                        std::optional<platform::ImageError> error) {
        if (!*live) {
            return;
        }
        *live = false;
        endSlot(key, live);
        // A destroyed view gets neither the picture nor the completion.
        auto shown = weakView.lock();
        if (!shown) {
            return;
        }
        ui::Image image;
        // With no pixels the view keeps what it shows, and the completion gets an empty image with
        // the error.
        if (pixels) {
            image = imageFromPixels(*pixels, ui::Screen::mainScreen().scale());
            shown->setImage(image);
        }
        if (completion) {
            completion(image, error);
        }
    });
    slots()[key] = Slot{weakView, live, std::move(request)};
}

}  // namespace ridenear::app
