#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "ui/Control.h"
#include "ui/Graphics.h"

namespace ridenear::ui {

// A row of stars that shows a rating and, when editable, lets the user
// choose one by tapping a star. Only whole stars: a rating is 0 (none) to
// the maximum. The star pictures are drawn as templates filled with the
// tint colour: the full star up to the rating, the empty one after it.
// ValueChanged is sent when the user changes the rating.
class RatingView : public Control {
  public:
    explicit RatingView(Rect frame = {});
    // A rating view ready for taps (a view takes its tap recogniser only
    // once it is owned).
    static std::shared_ptr<RatingView> make(Rect frame = {});

    const Image& notSelectedImage() const { return notSelected_; }
    void setNotSelectedImage(const Image& image);
    const Image& fullSelectedImage() const { return full_; }
    void setFullSelectedImage(const Image& image);
    int maxRating() const { return max_; }
    // At least 1; the rating is clamped to the new maximum.
    void setMaxRating(int max);
    double horizontalMargin() const { return margin_; }
    void setHorizontalMargin(double margin) { updateDisplayed(margin_, margin); }
    bool isEditable() const { return editable_; }
    void setEditable(bool editable) { editable_ = editable; }
    int rating() const { return rating_; }
    // Clamped to 0 ... the maximum; sends nothing.
    void setRating(int rating);

    // The frame of the star `index` (0 first), in the view's coordinates.
    Rect starFrame(int index) const;
    // The user touches the view at `location`: the rating becomes the star
    // under (or the nearest before) the touch. Nothing when not editable.
    void touchByUser(Point location);

    void draw(GraphicsContext& gc) const override;
    // "rating" and "<rating> of <maximum>".
    std::vector<AccessibleText> accessibleTexts() const override;

  private:
    void tapped(Object* sender);

    Image notSelected_;
    Image full_;
    int max_ = 5;
    double margin_ = 0;
    bool editable_ = false;
    int rating_ = 0;
};

}  // namespace ridenear::ui
