#pragma once

#include <memory>

#include "app/screens/base/BaseViewController.h"
#include "ui/Bars.h"
#include "ui/Controls.h"
#include "ui/ScrollView.h"
#include "ui/TextInput.h"

namespace ridenear::app {

// The about screen: a short text about the app, its store page, sharing
// the app, the contact address, and whose data the app shows.
class InfoViewController : public BaseViewController {
  public:
    static constexpr double kInfoLineSpacing = 10;

    // --- User actions ---
    void visitStore(ui::Object* sender);
    // The share sheet with the app's share text (on the desktop: copied).
    void share(ui::Object* sender);
    // Mail to the contact address through the desktop's mail program (a
    // "mailto:" address); without one, an alert says so.
    void contactUs(ui::Object* sender);
    void close(ui::Object* sender);

    void loadView() override;
    void viewDidLoad() override;

    // --- Outlets ---
    std::shared_ptr<ui::TextView> textViewInfo;
    std::shared_ptr<ui::BarButtonItem> barButtonClose;
    std::shared_ptr<ui::BarButtonItem> barButtonShare;
    std::shared_ptr<ui::View> viewTableFooter;
    std::shared_ptr<ui::Button> buttonContactUs;
    std::shared_ptr<ui::Button> buttonStore;
    std::shared_ptr<ui::ImageView> imageViewLogo;
    // Whose data the app shows, under which licences.
    std::shared_ptr<ui::Label> labelCredits;

  private:
    void layoutContent();

    std::shared_ptr<ui::ScrollView> _scrollView;
};

}  // namespace ridenear::app
