/*
 * Drives container controllers, gestures and pickers through the fake services and TestDriver, and
 * checks what reaches app code. Page appends its appearance callbacks to a shared Log, so tests
 * can assert the exact order in which containers forward willAppear, didAppear and didDisappear.
 * Holder embeds a pager through an embed segue: it wires itself in as data source in
 * prepareForSegue and changes the pager's scroll view in viewDidLoad, which relies on the segue
 * having run first. Other tests cover pan translation resets, recognizer enabling, picker
 * clamping, date limits, the image picker's delegate path and the process-wide Appearance, which
 * Runtime::reset restores.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/fake/TestServices.h"
#include "ui/Appearance.h"
#include "ui/Containers.h"
#include "ui/Runtime.h"
#include "ui/ScrollView.h"
#include "ui/Storyboard.h"
#include "ui/TestDriver.h"

namespace ridenear::ui {
namespace {

using Log = std::vector<std::string>;

class Page : public ViewController {
  public:
    // The log is shared with the test, so several pages append to one ordered record.
    Page(std::string name, std::shared_ptr<Log> log) : name_(std::move(name)), log_(std::move(log)) {}
    void viewWillAppear(bool) override { log_->push_back(name_ + ".willAppear"); }
    void viewDidAppear(bool) override { log_->push_back(name_ + ".didAppear"); }
    void viewDidDisappear(bool) override { log_->push_back(name_ + ".didDisappear"); }

  private:
    std::string name_;
    std::shared_ptr<Log> log_;
};

// A screen holding a one-page pager, as the app's root screen does.
class Holder : public ViewController, public PageViewControllerDataSource {
  public:
    explicit Holder(std::shared_ptr<Log> log) : log_(std::move(log)) {
        // The factory builds the pager when the segue runs; viewDidLoad below reads pager, so it
        // needs prepareForSegue to have set it first.
        addSegue(SegueTemplate::embed("embedPager", [] { return std::make_shared<PageViewController>(); }));
    }
    void prepareForSegue(StoryboardSegue& segue, Object*) override {
        // Only the embedPager segue is handled; for any other identifier pager stays unset.
        if (segue.identifier() == "embedPager") {
            pager = std::dynamic_pointer_cast<PageViewController>(segue.destinationViewController());
            // sharedAs<Holder>() gives a shared pointer to this holder, cast to the data source
            // interface the pager takes.
            pager->setDataSource(std::dynamic_pointer_cast<PageViewControllerDataSource>(sharedAs<Holder>()));
            page = std::make_shared<Page>("page", log_);
            // Exactly one page, set without animation; with both neighbour callbacks returning
            // null, it has no neighbours.
            pager->setViewControllers({page}, PageDirection::Forward, false);
        }
    }
    void viewDidLoad() override {
        // Scans only the pager view's direct subviews, turning off bouncing on each scroll view
        // found and counting it; the test expects exactly one.
        for (const auto& sub : pager->view()->subviews()) {
            if (auto scroll = std::dynamic_pointer_cast<ScrollView>(sub)) {
                scroll->setBounces(false);
                ++scrollViews;
            }
        }
    }
    // Null before and after means no neighbouring page, so a swipe has nowhere to go.
    std::shared_ptr<ViewController> pageViewControllerViewControllerBeforeViewController(
        PageViewController&, ViewController&) override {
        return nullptr;
    }
    std::shared_ptr<ViewController> pageViewControllerViewControllerAfterViewController(
        PageViewController&, ViewController&) override {
        return nullptr;
    }

    std::shared_ptr<PageViewController> pager;
    std::shared_ptr<Page> page;
    // How many scroll views viewDidLoad found and changed.
    int scrollViews = 0;

  private:
    std::shared_ptr<Log> log_;
};

class ContainersGesturesTest : public ::testing::Test {
  protected:
    platform::fake::TestServices services;
    TestDriver driver{services.loop()};
    std::shared_ptr<Log> log = std::make_shared<Log>();
};

TEST_F(ContainersGesturesTest, AnEmbeddedPagerForwardsAppearanceToItsPage) {
    auto holder = std::make_shared<Holder>(log);
    driver.showRoot(holder);
    // showRoot has loaded the holder's view, so the segue and viewDidLoad have both already run.
    EXPECT_EQ(holder->scrollViews, 1);
    EXPECT_FALSE(holder->pager->scrollView()->bounces());
    // The page's appearance calls reach the log through the pager, willAppear before didAppear.
    EXPECT_EQ(*log, (Log{"page.willAppear", "page.didAppear"}));
    // The page's parent is the pager, not the holder.
    EXPECT_EQ(holder->page->parentViewController(), holder->pager);
    // One page only: swiping goes nowhere.
    EXPECT_FALSE(driver.swipePage(*holder->pager, PageDirection::Forward));
    // Covering the holder makes the page disappear too.
    holder->presentViewController(std::make_shared<ViewController>(), false);
    // Presentation finishes on the loop, so it runs until idle before the last log entry is read.
    driver.runUntilIdle();
    EXPECT_EQ(log->back(), "page.didDisappear");
}

TEST_F(ContainersGesturesTest, TabsShowTheSelectedScreen) {
    auto one = std::make_shared<Page>("one", log);
    auto two = std::make_shared<Page>("two", log);
    auto tabs = std::make_shared<TabBarController>();
    tabs->setViewControllers({one, two});
    driver.showRoot(tabs);
    tabs->setSelectedIndex(1);
    driver.runUntilIdle();
    // Switching tabs interleaves the calls: two is told it will appear before one has disappeared,
    // and two's didAppear comes last.
    EXPECT_EQ(*log, (Log{"one.willAppear", "one.didAppear", "two.willAppear", "one.didDisappear",
                         "two.didAppear"}));
    EXPECT_EQ(driver.topViewController(), two);
    tabs->setSelectedIndex(7);  // no such tab
    EXPECT_EQ(tabs->selectedIndex(), 1u);
}

TEST_F(ContainersGesturesTest, PanReportsTheMoveSinceTheLastReset) {
    auto root = std::make_shared<ViewController>();
    driver.showRoot(root);
    auto coin = std::make_shared<View>(Rect{0, 0, 40, 40});
    root->view()->addSubview(coin);
    std::vector<double> moves;
    std::vector<GestureState> states;
    auto pan = std::make_shared<PanGestureRecognizer>();
    // The handler reads the move since the last reset and then resets it to zero, so each entry in
    // moves is one step, not a running total.
    pan->addAction([&](Object* sender) {
        auto* g = dynamic_cast<PanGestureRecognizer*>(sender);
        states.push_back(g->state());
        moves.push_back(g->translationInView(root->view().get()).x);
        g->setTranslation({0, 0}, root->view().get());
        if (g->state() == GestureState::Ended) {
            g->setEnabled(false);  // as the slide-to-pay coin does at its end
        }
    });
    coin->addGestureRecognizer(pan);
    EXPECT_EQ(pan->view(), coin);
    // drag reports whether the recognizer took the drag; after it disables itself at Ended, the
    // next drag is refused.
    EXPECT_TRUE(driver.drag(*pan, {{10, 0}, {5, 3}, {-2, 0}}));
    // Traced: Began reports 0, each Changed reports only its own step (10, 5, -2), and Ended
    // reports 0 because nothing moved after the last reset.
    EXPECT_EQ(moves, (std::vector<double>{0, 10, 5, -2, 0}));
    EXPECT_EQ(states,
              (std::vector<GestureState>{GestureState::Began, GestureState::Changed, GestureState::Changed,
                                         GestureState::Changed, GestureState::Ended}));
    EXPECT_FALSE(driver.drag(*pan, {{1, 0}}));  // disabled now
    auto tap = std::make_shared<TapGestureRecognizer>();
    int taps = 0;
    tap->addAction([&](Object*) { ++taps; });
    coin->addGestureRecognizer(tap);
    EXPECT_TRUE(driver.tapView(*coin));
    // Turning off user interaction on the view blocks its tap recognizer too, so only the first
    // tap counts.
    coin->setUserInteractionEnabled(false);
    EXPECT_FALSE(driver.tapView(*coin));
    EXPECT_EQ(taps, 1);
}

TEST_F(ContainersGesturesTest, PickersChooseWithinTheirRange) {
    // One object acts as both data source and delegate: one component of two rows, with every row
    // the delegate is told about recorded in chosen.
    struct Choices : PickerViewDataSource, PickerViewDelegate {
        int numberOfComponentsInPickerView(PickerView&) override { return 1; }
        int pickerViewNumberOfRowsInComponent(PickerView&, int) override { return 2; }
        std::optional<std::string> pickerViewTitleForRow(PickerView&, int row, int) override {
            return row == 0 ? "male" : "female";
        }
        void pickerViewDidSelectRow(PickerView&, int row, int) override { chosen.push_back(row); }
        std::vector<int> chosen;
    };
    auto choices = std::make_shared<Choices>();
    auto picker = std::make_shared<PickerView>();
    picker->setDataSource(choices);
    picker->setDelegate(choices);
    picker->selectRow(5, 0);  // clamped, delegate not told
    // With two rows, row 5 clamps to the last index, 1.
    EXPECT_EQ(picker->selectedRowInComponent(0), 1);
    EXPECT_TRUE(choices->chosen.empty());
    // choose acts as the user: row 0 exists and reaches the delegate, while row 2 is past the end,
    // is refused and causes no callback.
    EXPECT_TRUE(driver.choose(*picker, 0));
    EXPECT_FALSE(driver.choose(*picker, 2));
    EXPECT_EQ(choices->chosen, (std::vector<int>{0}));
    EXPECT_EQ(picker->titleForRow(1, 0), "female");

    auto date = std::make_shared<DatePicker>();
    const auto now = services.loop().now();
    date->setMaximumDate(now);
    int changes = 0;
    date->addAction(ControlEvent::ValueChanged, [&](Object*) { ++changes; });
    // The date chosen is one day past the maximum; the picker holds it at the maximum but still
    // fires one value-changed action.
    EXPECT_TRUE(driver.choose(*date, now + std::chrono::hours(24)));
    EXPECT_EQ(date->date(), now);
    EXPECT_EQ(changes, 1);
}

TEST_F(ContainersGesturesTest, ImagePickerHandsThePictureToItsDelegate) {
    struct Owner : ImagePickerControllerDelegate {
        void imagePickerControllerDidFinishPickingImage(ImagePickerController& picker,
                                                        const Image& image) override {
            picked = image;
            picker.dismissViewControllerAnimated(true);
        }
        Image picked;
    };
    EXPECT_FALSE(ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType::Camera));
    EXPECT_TRUE(ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType::PhotoLibrary));
    // Before this line the fake device reports no camera source but a photo library; with the
    // capabilities set here, the front camera counts as available.
    Device::currentDevice().setCapabilities(true, true, false);
    EXPECT_TRUE(ImagePickerController::isCameraDeviceAvailable(ImagePickerCameraDevice::Front));
    auto root = std::make_shared<ViewController>();
    driver.showRoot(root);
    auto owner = std::make_shared<Owner>();
    auto picker = std::make_shared<ImagePickerController>();
    picker->setSourceType(ImagePickerSourceType::Camera);
    picker->setPickerDelegate(owner);
    root->presentViewController(picker, true);
    // settle lets the animated presentation finish before the user picks.
    driver.settle();
    const Image photo = Image::withSize({3264, 2448}, 1);
    // The delegate stores the photo and dismisses the picker; the next settle completes that
    // animated dismissal, so nothing is left presented.
    picker->pickByUser(photo);
    saveImageToPhotosAlbum(photo);
    driver.settle();
    EXPECT_EQ(owner->picked, photo);
    // savedPhotos counts what saveImageToPhotosAlbum stored, one photo here.
    EXPECT_EQ(savedPhotos().size(), 1u);
    EXPECT_TRUE(driver.presentedStack().empty());
}

}  // namespace
}  // namespace ridenear::ui

namespace ridenear::ui {
namespace {

// Appearance is process-wide: values set here reach objects created afterwards, until
// Runtime::reset returns to the platform look.
TEST(AppearanceTest, NewObjectsTakeTheDefaultLookAndThePickerItsOwn) {
    platform::fake::TestServices services;
    TestDriver driver{services.loop()};
    const Color blue{0, 0, 1, 1};
    const Color grey = Color::white(250.0 / 255);
    Appearance& look = Appearance::shared();
    look.switchOnTint = blue;
    look.navigationBar.barTintColor = grey;
    look.navigationBar.titleTextAttributes = {Font{"HaasGrotDisp-55Roman", 16}, Color::black()};
    // The image picker's bar has its own entry; nullopt gives that bar no tint even though
    // ordinary navigation bars get grey.
    look.navigationBarInImagePicker.barTintColor = std::nullopt;
    // Only the Disabled state gets attributes, so Normal stays unset, as checked below.
    look.barButtonTitleAttributes[ControlState::Disabled] = {std::nullopt, Color::black().withAlpha(0.5)};
    EXPECT_EQ(std::make_shared<Switch>()->onTintColor(), blue);
    auto nav = NavigationController::withRoot(std::make_shared<ViewController>());
    // The view is loaded before the bar's look is read.
    nav->view();
    EXPECT_EQ(nav->navigationBar().barTintColor(), grey);
    EXPECT_EQ(nav->navigationBar().titleTextAttributes().font->pointSize, 16);
    auto picker = std::make_shared<ImagePickerController>();
    picker->view();
    EXPECT_EQ(picker->navigationBar().barTintColor(), std::nullopt);
    auto item = BarButtonItem::withTitle("Done", BarButtonItemStyle::Done);
    EXPECT_EQ(item->titleTextAttributes(ControlState::Disabled)->color, Color::black().withAlpha(0.5));
    EXPECT_EQ(item->titleTextAttributes(ControlState::Normal), std::nullopt);
    // A fresh kit starts from the platform's look again.
    Runtime::reset();
    EXPECT_EQ(std::make_shared<Switch>()->onTintColor(), std::nullopt);
}

}  // namespace
}  // namespace ridenear::ui
