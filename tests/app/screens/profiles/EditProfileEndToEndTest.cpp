// The profile and vehicle editors against the seeded reference service:
// edits are saved and are there after a fresh start; bad input is told and
// kept; a failed save leaves the editor open with the edits.

#include <gtest/gtest.h>

#include <algorithm>

#include "ProfileFixture.h"
#include "app/helpers/FormatHelper.h"
#include "app/helpers/StyleHelper.h"
#include "app/screens/profiles/EditProfileViewController.h"
#include "app/screens/profiles/EditVehicleViewController.h"
#include "base/Localization.h"

namespace ridenear::app {
namespace {

using namespace testing;
using Editor = EditProfileViewController;

class EditProfileEndToEndTest : public ProfileFixture {
  protected:
    // An account with the details the editor needs before it saves.
    std::string completeAccount(const std::string& name) {
        // The returned key is the session key from signing in; the same key authorises the profile
        // update that follows.
        const std::string key = signInAs(name);
        // Sets every detail the editor needs before it allows a save, including a named home place
        // with coordinates, so a test built on this account starts with Done enabled.
        const auto envelope = service.call("updateuserprofile", {{"authkey", key},
                                                                 {"email", name + "@example.org"},
                                                                 {"gender", "female"},
                                                                 {"locationname", "Oslo"},
                                                                 {"locationlat", "59.9139"},
                                                                 {"locationlon", "10.7522"},
                                                                 {"visibility", "everyone"},
                                                                 {"isdriver", "0"},
                                                                 {"allowcontactbyemail", "0"},
                                                                 {"allowcontactbyphone", "1"}});
        // EXPECT rather than ASSERT, because gtest's fatal assertions can only be used in
        // functions returning void and this helper returns the key; on failure the serialized
        // envelope is printed.
        EXPECT_EQ(service::test::errorCode(envelope), 0) << json::serialize(envelope);
        return key;
    }

    std::shared_ptr<PersonViewController> openOwnProfile() {
        // EXPECT rather than ASSERT for the same reason: the helper returns a pointer. Callers
        // check that pointer themselves.
        EXPECT_TRUE(driver.tap(*root()->barButtonShowProfile));
        driver.settle();
        // The own profile is presented modally rather than pushed, so it is looked up among the
        // presented controllers; waitUntilIdle then lets its load finish.
        auto profile = presented<PersonViewController>();
        waitUntilIdle();
        return profile;
    }

    std::shared_ptr<Editor> openEditor(PersonViewController& profile) {
        EXPECT_TRUE(driver.tap(*profile.barButtonEditProfile));
        driver.settle();
        auto editor = presented<Editor>();
        waitUntilIdle();
        // The editor is only usable once it holds a profile and has finished asking for the
        // vehicle. Tests that edit vehicle rows depend on both being true here.
        EXPECT_TRUE(editor && editor->profile() && editor->hasRetrievedVehicle());
        return editor;
    }

    void type(Editor& editor, int tag, const std::string& text) {
        auto field = editor.textFieldWithTag(tag);
        // A fatal failure here returns from this helper only; the calling test goes on unless it
        // checks for the failure.
        ASSERT_TRUE(field);
        // Clearing first makes the typed text replace the field's content instead of adding to it.
        // Typing an empty string therefore leaves the field empty, which the empty-username case
        // relies on.
        driver.clearText(*field);
        ASSERT_TRUE(driver.typeText(*field, text));
        driver.dismissKeyboard();
    }

    void tapRow(Editor& editor, int section, int logicalRow) {
        // Rows are addressed by logical position. actualIndexPath maps that position to the
        // table's current index path, which moves as picker and driver rows open and close. A
        // logical row that is not shown has no actual path.
        ASSERT_TRUE(editor.cellForLogicalRow(section, logicalRow));
        ASSERT_TRUE(driver.selectRow(*editor.tableView(), *editor.actualIndexPath(section, logicalRow)));
        driver.runUntilIdle();
    }

    // The label text of a logical row and whether it shows in red.
    bool labelIsRed(Editor& editor, int section, int logicalRow) {
        auto cell = editor.cellForLogicalRow(section, logicalRow);
        // Red label text is how the editor marks a row whose value it will not accept. A missing
        // cell counts as not red.
        return cell && cell->textLabel().textColor() == StyleHelper::colorRed();
    }

    bool contains(const std::vector<std::string>& texts, const std::string& key) {
        // Problems are compared as localized text, so the key is localized before it is searched
        // for.
        return std::find(texts.begin(), texts.end(), base::localized(key)) != texts.end();
    }
};

TEST_F(EditProfileEndToEndTest, TheEditsOfProfileAndVehicleAreThereAfterAFreshStart) {
    // The account is completed before launch so that the first load already holds every required
    // detail.
    completeAccount("editor");
    launchAndLoad();
    auto profile = openOwnProfile();
    ASSERT_TRUE(profile && profile->hasLoaded());
    auto editor = openEditor(*profile);
    ASSERT_TRUE(editor);
    // Done starts enabled because the seeded account has no problems yet; every edit below must
    // keep it that way.
    EXPECT_TRUE(editor->barButtonDone->isEnabled());

    type(*editor, Editor::kTagFirstName, "Eva");
    type(*editor, Editor::kTagLastName, "Berg");
    type(*editor, Editor::kTagPhone, "+47 (22) 33-44");
    auto description = editor->descriptionCell()->textView;
    ASSERT_TRUE(driver.typeText(*description, "Often driving to Lillestrøm."));
    driver.dismissKeyboard();
    // Typing into the description hides its placeholder.
    EXPECT_TRUE(editor->descriptionCell()->placeholder->isHidden());
    // Gender: the picker opens under its row.
    tapRow(*editor, 3, 2);
    auto gender = std::dynamic_pointer_cast<PickerCell>(editor->cellForLogicalRow(3, 3));
    ASSERT_TRUE(gender);
    // The account was seeded as female, which the picker shows as row 1. Choosing row 0 turns the
    // profile's gender into "male" at once, without a save.
    EXPECT_EQ(gender->picker->selectedRowInComponent(0), 1) << "loaded as female";
    ASSERT_TRUE(driver.choose(*gender->picker, 0));
    EXPECT_EQ(editor->profile()->gender(), "male");
    // Opening the birthday closes the gender picker in the same update.
    tapRow(*editor, 3, 4);
    // The gender picker at logical (3, 3) now has no actual index path, so the two pickers are
    // never open together. The date picker therefore sits at logical (3, 5).
    EXPECT_FALSE(editor->actualIndexPath(3, 3));
    auto birthday = std::dynamic_pointer_cast<DatePickerCell>(editor->cellForLogicalRow(3, 5));
    ASSERT_TRUE(birthday);
    // 24 × 365 × 30 hours is 262800 hours, about thirty years ago when leap days are ignored. The
    // same value is formatted as an age after the restart.
    const base::WallTime born = platform::mainLoop().now() - std::chrono::hours(24 * 365 * 30);
    ASSERT_TRUE(driver.choose(*birthday->datePicker, born));
    EXPECT_TRUE(editor->profile()->dateOfBirth());

    // Becoming a driver shows the licence and vehicle rows; the vehicle editor opens.
    auto driverCell = std::dynamic_pointer_cast<SwitchCell>(editor->cellForLogicalRow(2, 0));
    ASSERT_TRUE(driverCell);
    // Switching the driver switch on shows the licence row (2, 1) and the vehicle row (2, 3),
    // which were hidden while the account was not a driver.
    ASSERT_TRUE(driver.toggle(*driverCell->switchControl));
    EXPECT_TRUE(editor->actualIndexPath(2, 1));
    EXPECT_TRUE(editor->actualIndexPath(2, 3));
    tapRow(*editor, 2, 3);
    driver.settle();
    // The vehicle editor is the top controller of the navigation controller presented last, so
    // both casts must succeed.
    auto vehicleEditor = std::dynamic_pointer_cast<EditVehicleViewController>(
        std::dynamic_pointer_cast<ui::NavigationController>(driver.presentedStack().back())
            ->topViewController());
    ASSERT_TRUE(vehicleEditor);
    // A vehicle that has just been created starts with 4 seats, so one decrement gives 3.
    EXPECT_EQ(vehicleEditor->vehicle()->numSeats(), 4) << "a new vehicle";
    ASSERT_TRUE(driver.typeText(*vehicleEditor->textFieldMake(), "Volvo"));
    ASSERT_TRUE(driver.typeText(*vehicleEditor->textFieldModel(), "V70"));
    ASSERT_TRUE(driver.decrement(*vehicleEditor->seatsCell()->stepper));
    EXPECT_EQ(vehicleEditor->seatsCell()->labelValue->text(), "3");
    ASSERT_TRUE(driver.typeText(*vehicleEditor->descriptionCell()->textView, "Room for skis"));
    driver.dismissKeyboard();
    // Going back hands the edited vehicle to the profile editor, which then reports make and model
    // joined by a space.
    ASSERT_TRUE(driver.tapBack());
    driver.settle();
    ASSERT_TRUE(editor->vehicle());
    EXPECT_EQ(editor->vehicle()->makeAndOrModel(), "Volvo V70");

    // If Done is disabled, the editor's list of problems is printed to show which check failed.
    ASSERT_TRUE(editor->barButtonDone->isEnabled()) << ::testing::PrintToString(editor->problems());
    ASSERT_TRUE(driver.tap(*editor->barButtonDone));
    waitUntilIdle();
    driver.settle();
    EXPECT_TRUE(alertTitles().empty()) << alertTitles().front();
    // After a save the profile is the presented controller again, so the editor has been
    // dismissed. The session's person is already a driver.
    EXPECT_EQ(presented<PersonViewController>(), profile) << "the editor has closed";
    EXPECT_TRUE(SessionStorage::getPerson()->isDriver());
    // The profile shows the saved data at once.
    waitUntilIdle();
    // The name label shows the first and last name in capitals.
    EXPECT_EQ(profile->labelName->text(), "EVA BERG");

    // A fresh start of the app: everything comes back from the service.
    closeApp();
    launchAndLoad();
    profile = openOwnProfile();
    ASSERT_TRUE(profile && profile->hasLoaded());
    EXPECT_EQ(profile->labelName->text(), "EVA BERG");
    EXPECT_EQ(profile->whichHeaderIsLoaded(), 1) << "now a driver";
    const auto rows = detailTexts(*profile);
    // Each saved value must appear among the profile's detail rows in its formatted form: the seat
    // count through formatNumSeats and the birthday as an age through formatAge.
    for (const std::string& expected :
         {std::string("Volvo V70"), FormatHelper::formatNumSeats(3), std::string("+47 (22) 33-44"),
          base::localized("person_details_text_gender_male"), FormatHelper::formatAge(born)}) {
        EXPECT_NE(std::find(rows.begin(), rows.end(), expected), rows.end()) << expected;
    }
    EXPECT_NE(profile->labelDescription->text().find("Often driving to Lillestrøm."), std::string::npos);
    editor = openEditor(*profile);
    ASSERT_TRUE(editor && editor->vehicle());
    // The vehicle description is not among the detail rows, so it is checked through a newly
    // opened editor.
    EXPECT_EQ(editor->vehicle()->description(), "Room for skis");
}

TEST_F(EditProfileEndToEndTest, BadInputIsToldAndKeptAndKeepsDoneOff) {
    completeAccount("careful");
    launchAndLoad();
    auto profile = openOwnProfile();
    ASSERT_TRUE(profile);
    auto editor = openEditor(*profile);
    ASSERT_TRUE(editor);
    ASSERT_TRUE(editor->barButtonDone->isEnabled());

    // In each case, enter makes one field invalid and undo makes it valid again. problemKey names
    // the message the editor must then list, and kept checks that the bad input was kept rather
    // than dropped.
    struct Case {
        const char* name;
        std::function<void()> enter;
        std::function<void()> undo;
        const char* problemKey;
        std::function<bool()> kept;
    };
    // One character more than the maximum, so the length check fails by exactly one.
    const std::string longText(Editor::kMaxDescriptionLength + 1, 'x');
    // 40 days ahead of the loop's current time.
    const base::WallTime future = platform::mainLoop().now() + std::chrono::hours(24 * 40);
    const std::vector<Case> cases = {
        {"phone with letters", [&] { type(*editor, Editor::kTagPhone, "+47 22 33 44 ab"); },
         [&] { type(*editor, Editor::kTagPhone, "+47 22 33 44"); }, "edit_profile_text_phone_invalid",
         [&] { return editor->textFieldWithTag(Editor::kTagPhone)->text() == "+47 22 33 44 ab"; }},
        {"e-mail without @", [&] { type(*editor, Editor::kTagEmail, "careful.example.org"); },
         [&] { type(*editor, Editor::kTagEmail, "careful@example.org"); }, "edit_profile_text_email_invalid",
         [&] { return editor->textFieldWithTag(Editor::kTagEmail)->text() == "careful.example.org"; }},
        {"empty username", [&] { type(*editor, Editor::kTagUsername, ""); },
         [&] { type(*editor, Editor::kTagUsername, "careful"); }, "edit_profile_text_username_missing",
         [&] { return editor->textFieldWithTag(Editor::kTagUsername)->text().empty(); }},
        {"birthday ahead",
         [&] {
             // Selecting the birthday row opens the date picker as logical row 5.
             tapRow(*editor, 3, 4);
             auto cell = std::dynamic_pointer_cast<DatePickerCell>(editor->cellForLogicalRow(3, 5));
             ASSERT_TRUE(cell);
             ASSERT_TRUE(driver.choose(*cell->datePicker, future));
         },
         [&] {
             auto cell = std::dynamic_pointer_cast<DatePickerCell>(editor->cellForLogicalRow(3, 5));
             ASSERT_TRUE(cell);
             // Twenty years of 365 days before the future date lies in the past, so the birthday
             // becomes valid again. Selecting the row once more then closes the picker, so the
             // next case starts from the same layout.
             ASSERT_TRUE(driver.choose(*cell->datePicker, future - std::chrono::hours(24 * 365 * 20)));
             tapRow(*editor, 3, 4);
         },
         "edit_profile_text_birthday_in_future", [&] { return editor->profile()->dateOfBirth() == future; }},
        {"description too long",
         [&] {
             // The text is pasted so that all of it arrives at once.
             ASSERT_TRUE(driver.pasteText(*editor->descriptionCell()->textView, longText));
             driver.dismissKeyboard();
         },
         [&] {
             ASSERT_TRUE(driver.clearText(*editor->descriptionCell()->textView));
             driver.dismissKeyboard();
         },
         "edit_profile_text_description_too_long",
         [&] { return editor->profile()->description() == longText; }},
    };
    // The cases run in order on one editor. Each undo must restore a valid value, because the next
    // case expects Done to turn off only because of its own input.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.enter();
        EXPECT_FALSE(editor->barButtonDone->isEnabled());
        const auto problems = editor->problems();
        // The description message takes the maximum length as a placeholder, so it is filled with
        // that number before the comparison; every other message is used as localized.
        const std::string wanted =
            c.problemKey == std::string("edit_profile_text_description_too_long")
                ? base::fillPlaceholders(base::localized(c.problemKey),
                                         {std::to_string(Editor::kMaxDescriptionLength)})
                : base::localized(c.problemKey);
        EXPECT_NE(std::find(problems.begin(), problems.end(), wanted), problems.end());
        EXPECT_TRUE(c.kept());
        c.undo();
        EXPECT_TRUE(editor->barButtonDone->isEnabled()) << ::testing::PrintToString(editor->problems());
    }
    // Invalid input is reported only in the editor's problem list; no alert opens for any case.
    EXPECT_TRUE(alertTitles().empty());
}

TEST_F(EditProfileEndToEndTest, AFailedSaveLeavesTheEditorOpenWithTheEdits) {
    // Another account already holds the username "taken", so the service refuses the save below.
    service.signUp("taken");
    completeAccount("mover");
    launchAndLoad();
    auto profile = openOwnProfile();
    ASSERT_TRUE(profile);
    auto editor = openEditor(*profile);
    ASSERT_TRUE(editor);
    type(*editor, Editor::kTagFirstName, "Mona");
    // The username is changed after the first name, so the failed save carries both edits.
    type(*editor, Editor::kTagUsername, "taken");
    ASSERT_TRUE(driver.tap(*editor->barButtonDone));
    waitUntilIdle();
    // The service's reason is shown; the editor stays with what was typed.
    ASSERT_EQ(ui::openAlerts().size(), 1u);
    EXPECT_EQ(presented<Editor>(), editor);
    // Once the save has failed, the editor is not saving any more and Done can be tapped again.
    EXPECT_FALSE(editor->isSaving());
    EXPECT_TRUE(editor->barButtonDone->isEnabled());
    EXPECT_EQ(editor->textFieldWithTag(Editor::kTagFirstName)->text(), "Mona");
    // Both the text field and the profile model still hold the rejected values after the failure.
    EXPECT_EQ(editor->profile()->username(), "taken");
    ASSERT_TRUE(driver.pressAlertButton(0));
    driver.settle();
    // Fixed, it saves.
    type(*editor, Editor::kTagUsername, "mover2");
    ASSERT_TRUE(driver.tap(*editor->barButtonDone));
    waitUntilIdle();
    EXPECT_TRUE(ui::openAlerts().empty());
    EXPECT_EQ(presented<PersonViewController>(), profile);
    // The service itself is asked for the stored account, so the check does not rest on the app's
    // cached person.
    const json::object self =
        service.call("getuserself", {{"authkey", *SessionStorage::getAuthKey()}}).at("result").as_object();
    EXPECT_EQ(jsonText(self.at("Username")), "mover2");
    EXPECT_EQ(jsonText(self.at("FirstName")), "Mona");
}

TEST_F(EditProfileEndToEndTest, TheVehicleEditorKeepsSeatsInRangeAndNamesAnEmptyMake) {
    completeAccount("seats");
    launchAndLoad();
    auto profile = openOwnProfile();
    ASSERT_TRUE(profile);
    // The own vehicle picture without a vehicle opens the editor on the vehicle editor.
    auto editor = openEditor(*profile);
    ASSERT_TRUE(editor);
    auto driverCell = std::dynamic_pointer_cast<SwitchCell>(editor->cellForLogicalRow(2, 0));
    ASSERT_TRUE(driver.toggle(*driverCell->switchControl));
    tapRow(*editor, 2, 3);
    driver.settle();
    auto vehicleEditor = std::dynamic_pointer_cast<EditVehicleViewController>(
        std::dynamic_pointer_cast<ui::NavigationController>(driver.presentedStack().back())
            ->topViewController());
    ASSERT_TRUE(vehicleEditor);
    auto& stepper = *vehicleEditor->seatsCell()->stepper;
    // Five decrements from the default 4 seats would pass below the minimum if the stepper were
    // not held at the lower bound.
    for (int i = 0; i < 5; ++i) {
        driver.decrement(stepper);
    }
    EXPECT_EQ(vehicleEditor->vehicle()->numSeats(), EditVehicleViewController::kMinSeats);
    // Setting the stepper straight to the maximum and then incrementing checks the upper bound:
    // the value stays at the maximum.
    stepper.setValue(EditVehicleViewController::kMaxSeats);
    driver.increment(stepper);
    EXPECT_EQ(stepper.value(), EditVehicleViewController::kMaxSeats);
    ASSERT_TRUE(driver.tapBack());
    driver.settle();
    // The make was never typed; going back gives the vehicle the default make instead of leaving
    // it empty.
    EXPECT_EQ(editor->vehicle()->make(), EditVehicleViewController::kDefaultMake);
    ASSERT_TRUE(driver.tap(*editor->barButtonDone));
    waitUntilIdle();
    EXPECT_TRUE(ui::openAlerts().empty());
    // The vehicle is read back from the service by the session person's pid. If the person has no
    // pid, an empty string is sent.
    const json::object vehicle =
        service
            .call("getvehicle", {{"userpid", SessionStorage::getPerson()->pid().value_or("")},
                                 {"authkey", *SessionStorage::getAuthKey()}})
            .at("result")
            .as_object();
    EXPECT_EQ(jsonText(vehicle.at("Make")), EditVehicleViewController::kDefaultMake);
    // The service stores the seat count clamped at the lower bound as 1.
    EXPECT_EQ(vehicle.at("NumSeats").as_int64(), 1);
}

}  // namespace
}  // namespace ridenear::app
namespace ridenear::app {
namespace {

TEST_F(EditProfileEndToEndTest, WithoutAHomePlaceDoneWaitsForThePositionScreen) {
    // This account is given no home place, unlike one made by completeAccount, so the editor has a
    // problem as soon as it opens.
    const std::string key = signInAs("homer");
    service.call("updateuserprofile", {{"authkey", key},
                                       {"email", "homer@example.org"},
                                       {"gender", "male"},
                                       {"visibility", "everyone"},
                                       {"isdriver", "0"},
                                       {"allowcontactbyemail", "0"},
                                       {"allowcontactbyphone", "0"}});
    launchAndLoad();
    auto profile = openOwnProfile();
    ASSERT_TRUE(profile);
    auto editor = openEditor(*profile);
    ASSERT_TRUE(editor);
    EXPECT_FALSE(editor->barButtonDone->isEnabled());
    // Section 0, logical row 3 is the home place row; it shows red while no place is set.
    EXPECT_TRUE(labelIsRed(*editor, 0, 3));
    EXPECT_TRUE(contains(editor->problems(), "edit_profile_text_location_missing"));

    // The position screen names where the user is and sets it on the profile.
    tapRow(*editor, 0, 3);
    driver.settle();
    auto nav = std::dynamic_pointer_cast<ui::NavigationController>(driver.presentedStack().back());
    ASSERT_TRUE(nav);
    ASSERT_NE(nav->topViewController(), editor);
    // Moving the simulated position to the fixture's coordinates lets the position screen set a
    // location on the profile; the wait ends once the profile has one.
    moveTo(kLat, kLon);
    runUntil([&] { return editor->profile()->hasLocation(); });
    ASSERT_TRUE(driver.tapBack());
    driver.settle();
    EXPECT_EQ(editor->profile()->locationName(), "Sentrum") << "the short name of the fixture's place";
    // With a place set, the row is no longer red and the location problem is gone, so Done becomes
    // enabled.
    EXPECT_FALSE(labelIsRed(*editor, 0, 3));
    EXPECT_TRUE(editor->barButtonDone->isEnabled()) << ::testing::PrintToString(editor->problems());
    ASSERT_TRUE(driver.tap(*editor->barButtonDone));
    waitUntilIdle();
    EXPECT_TRUE(ui::openAlerts().empty());
    const json::object self = service.call("getuserself", {{"authkey", key}}).at("result").as_object();
    // The saved location name reaches the service.
    EXPECT_FALSE(jsonText(self.at("LocationName")).empty());
}

}  // namespace
}  // namespace ridenear::app
