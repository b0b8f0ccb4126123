/*
 * Builds the path of a named sound resource inside the resource folder's "sounds" folder.
 */
#include "platform/AudioOutput.h"

#include "base/Paths.h"

namespace ridenear::platform {

std::filesystem::path AudioOutput::resourcePath(const std::string& name, const std::string& type) {
    return base::resourceDir() / "sounds" / (name + "." + type);
}

}  // namespace ridenear::platform
