#pragma once

#include <memory>

#include "platform/fake/TestServices.h"
#include "platform/linux/CachingImageLoader.h"
#include "platform/linux/CurlHttpClient.h"
#include "platform/linux/PictureCodec.h"
#include "platform/linux/PicturesFolderAlbum.h"
#include "support/ScriptedHttpServer.h"
#include "support/TempDir.h"
#include "ui/Application.h"
#include "ui/TestDriver.h"

namespace ridenear::app::test {

// Test services with the real picture services: the HTTP client, the image
// loader (cache under a temporary directory), the codec and the photo album
// folder, talking to a scripted server on loopback. The screen has scale 2.
struct PictureServices {
    PictureServices() {
        auto& s = services.services();
        s.paths = base::Paths::forProfile(temp.path());
        s.httpClient = http;
        s.imageCodec = codec;
        s.imageLoader = loader;
        s.photoAlbum = album;
        services.reinstall();
        ui::Screen::mainScreen().configure({320, 568}, 2);
    }

    platform::fake::TestServices services;
    ridenear::test::TempDir temp;
    ridenear::test::ScriptedHttpServer server;
    ui::TestDriver driver{services.loop()};
    std::shared_ptr<base::ManualRunLoop> loop{services.services().mainLoop,
                                              &services.loop()};  // shares the installed loop
    std::shared_ptr<platform::native::CurlHttpClient> http =
        std::make_shared<platform::native::CurlHttpClient>(loop, platform::native::CurlHttpClient::Options{});
    std::shared_ptr<platform::native::NativeImageCodec> codec =
        std::make_shared<platform::native::NativeImageCodec>();
    std::shared_ptr<platform::native::CachingImageLoader> loader =
        std::make_shared<platform::native::CachingImageLoader>(loop, http, loaderOptions());
    std::shared_ptr<platform::native::PicturesFolderAlbum> album =
        std::make_shared<platform::native::PicturesFolderAlbum>(loop, albumOptions());

    platform::native::CachingImageLoader::Options loaderOptions() const {
        return platform::native::CachingImageLoader::Options::inDirectory(temp / "cache" / "images");
    }
    platform::native::PicturesFolderAlbum::Options albumOptions() const {
        return platform::native::PicturesFolderAlbum::Options::inDirectory(temp / "Pictures");
    }
};

}  // namespace ridenear::app::test
