#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/RunLoop.h"
#include "platform/Services.h"
#include "platform/linux/DeviceSocialLogin.h"

namespace ridenear::frontend {

// What the host shows when social sign-in waits for the user to approve
// this device elsewhere (none: the prompt ended).
using SocialPromptHandler = std::function<void(const std::optional<platform::native::DeviceLoginPrompt>&)>;

// Builds the Linux host services of the current profile on `loop` and
// installs them in the registry, with the localisation of the user's
// language. False with `error` set (a line for the user) when the profile's
// settings are malformed.
bool installHostServices(const std::shared_ptr<base::RunLoop>& loop, SocialPromptHandler socialPrompt,
                         std::string& error);

// Drops the installed services (at the end of a run, after the app).
void uninstallHostServices();

}  // namespace ridenear::frontend
