#pragma once

namespace ridenear::app {

// The storyboard that holds the app's screens; its initial screen is the
// root screen the window shows at start.
inline const char* const kMainStoryboard = "Main";

// Storyboard identifiers of the screens. A screen registers its maker under
// its identifier; the transitions that lead to it make it by that name, so
// a screen that is not registered yet is simply not reached (the transition
// is logged and ignored).
// The initial screen: the navigation container whose first screen is the root.
inline const char* const kRootNavigationScreen = "RootNavigation";
inline const char* const kRootScreen = "RootScreen";
// The nearby list, the root's one page.
inline const char* const kNearbyDriversScreen = "NearbyDrivers";
inline const char* const kWelcomeScreen = "WelcomeScreen";
inline const char* const kLoginScreen = "LoginScreen";
// The invitation to complete the profile after a social sign-in made the account.
inline const char* const kWelcomeNewUserScreen = "WelcomeNewUserScreen";
inline const char* const kSetDriverStatusScreen = "SetDriverStatusScreen";
inline const char* const kSetDriverPositionScreen = "SetDriverPositionScreen";
inline const char* const kProfileAdScreen = "ProfileAdScreen";
inline const char* const kCreateShoutoutScreen = "CreateShoutoutScreen";
inline const char* const kPersonScreen = "PersonScreen";
inline const char* const kCommentsScreen = "CommentsScreen";
// A comment thread inside a navigation container of its own, as a comment
// push opens it.
inline const char* const kModalCommentsScreen = "ModalCommentsScreen";
inline const char* const kChatScreen = "ChatScreen";
inline const char* const kEditProfileScreen = "EditProfileScreen";
inline const char* const kAboutScreen = "AboutScreen";
inline const char* const kInboxScreen = "InboxScreen";
inline const char* const kGiveRatingScreen = "GiveRatingScreen";
inline const char* const kEditVehicleScreen = "EditVehicleScreen";
// The first screen of the payment flow.
inline const char* const kPayScreen = "PayScreen";

// Registers every screen of the app under its storyboard identifier, with
// the segues each offers. Safe to call more than once.
void registerScreens();

}  // namespace ridenear::app
