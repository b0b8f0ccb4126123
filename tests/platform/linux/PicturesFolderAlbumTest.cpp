/*
 * Checks the Linux pictures-folder album. Saved photos get fresh numbered names and never
 * overwrite a file, and a folder that cannot be created is reported as an error. Picked files load
 * or fail with distinct url_error codes, and the folder itself is chosen from environment
 * variables. Saves and loads report through callbacks on a ManualRunLoop, so the fixture's helpers
 * spin that loop until the callback has stored its result before the test asserts.
 * ScopedEnvironment lets each folder case set or remove variables and puts the prior values back
 * afterwards.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "base/ManualRunLoop.h"
#include "platform/HttpClient.h"
#include "platform/linux/PictureCodec.h"
#include "platform/linux/PicturesFolderAlbum.h"
#include "support/TempDir.h"

namespace ridenear::platform::native {
namespace {

namespace fs = std::filesystem;

// Sets environment variables for its lifetime and restores them after.
class ScopedEnvironment {
  public:
    // Records each variable's current value, or nullopt when it is unset, before overwriting it,
    // so the destructor can restore the exact prior state, including absence.
    explicit ScopedEnvironment(const std::map<std::string, std::optional<std::string>>& values) {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
            apply(name, value);
        }
    }
    // A variable that was unset before is removed again rather than left holding an empty string.
    ~ScopedEnvironment() {
        for (const auto& [name, value] : saved_) {
            apply(name, value);
        }
    }

  private:
    // An empty optional removes the variable; a value is set with overwrite enabled, the third
    // argument 1.
    static void apply(const std::string& name, const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }
    // Prior value of each touched variable, keyed by name; nullopt marks one that was not set.
    std::map<std::string, std::optional<std::string>> saved_;
};

class PicturesFolderAlbumTest : public ::testing::Test {
  protected:
    // The album shares the fixture's loop, so its completions arrive only while a helper below
    // runs that loop.
    std::unique_ptr<PicturesFolderAlbum> makeAlbum(PicturesFolderAlbum::Options o) {
        return std::make_unique<PicturesFolderAlbum>(loop, std::move(o));
    }

    // Starts a save and runs the loop until the callback has filled result. If runUntil reports
    // false, the expectation fails and a pair with neither a path nor an error comes back.
    std::pair<std::optional<fs::path>, std::optional<ImageError>> save(PicturesFolderAlbum& album,
                                                                       std::string jpeg) {
        std::optional<std::pair<std::optional<fs::path>, std::optional<ImageError>>> result;
        album.savePhoto(std::move(jpeg), [&](auto file, auto error) { result.emplace(file, error); });
        EXPECT_TRUE(loop->runUntil([&] { return result.has_value(); }));
        return result.value_or(std::pair<std::optional<fs::path>, std::optional<ImageError>>{});
    }

    // Same pattern as save for loadPicture; a default DecodeResult is returned if the callback
    // never ran.
    DecodeResult loadFile(PicturesFolderAlbum& album, const fs::path& file) {
        std::optional<DecodeResult> result;
        album.loadPicture(file, [&](DecodeResult r) { result = std::move(r); });
        EXPECT_TRUE(loop->runUntil([&] { return result.has_value(); }));
        return result.value_or(DecodeResult{});
    }

    // Scratch directory under which every test builds its paths.
    test::TempDir temp;
    std::shared_ptr<base::ManualRunLoop> loop = std::make_shared<base::ManualRunLoop>();
};

// Numbering skips over existing files. After photo-1 is saved, the user's photo-2 is left in
// place, so the second save lands on photo-3 and photo-2 keeps its own bytes.
TEST_F(PicturesFolderAlbumTest, PhotosGetNewNamesAndNeverReplaceAFile) {
    const fs::path dir = temp / "Pictures";
    auto album = makeAlbum({dir, {}, 1024});
    auto [first, firstError] = save(*album, "jpeg one");
    // gtest builds the message only on failure, which is when firstError is expected to hold the
    // reason.
    ASSERT_TRUE(first) << firstError->description;
    EXPECT_EQ(*first, dir / "ridenear-photo-1.jpg");
    EXPECT_EQ(test::readFile(*first), "jpeg one");

    test::writeFile(dir / "ridenear-photo-2.jpg", "the user's own");
    auto [second, secondError] = save(*album, "jpeg two");
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, dir / "ridenear-photo-3.jpg");
    EXPECT_EQ(test::readFile(dir / "ridenear-photo-2.jpg"), "the user's own");
    EXPECT_EQ(test::readFile(*second), "jpeg two");

    // Exactly three .jpg files must remain: the two saves plus the user's. Any extra entry or
    // other extension, such as a leftover temporary file, fails the check.
    int files = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        EXPECT_EQ(entry.path().extension(), ".jpg") << entry.path();  // no temporary file left
        ++files;
    }
    EXPECT_EQ(files, 3);
}

// The would-be parent is a regular file, so creating Pictures beneath it must fail. The save then
// yields an error with a non-empty description instead of a path.
TEST_F(PicturesFolderAlbumTest, AFolderThatCannotBeMadeIsAnError) {
    test::writeFile(temp / "file", "x");
    auto album = makeAlbum({temp / "file" / "Pictures", {}, 1024});
    auto [file, error] = save(*album, "jpeg");
    EXPECT_FALSE(file);
    ASSERT_TRUE(error);
    EXPECT_FALSE(error->description.empty());
}

TEST_F(PicturesFolderAlbumTest, PicturesArePickedFromFiles) {
    DecodedImage image;
    image.width = 2;
    image.height = 1;
    image.rgba = {1, 2, 3, 255, 4, 5, 6, 255};
    const fs::path good = temp / "photo.jpg";
    // The 3 passed here is read back below as the picture's orientation.
    test::writeFile(good, *encodeJpeg(PixelsView::of(image), 1.0, 3));
    test::writeFile(temp / "notes.txt", "shopping list");
    test::writeFile(temp / "big.png", std::string(2000, 'x'));
    // With 1024 in the options, the 2000-byte big.png is refused as too long.
    auto album = makeAlbum({temp / "Pictures", {}, 1024});

    auto picked = loadFile(*album, good);
    ASSERT_TRUE(picked.ok()) << picked.error->description;
    EXPECT_EQ(picked.image->width, 2);
    EXPECT_EQ(picked.image->orientation, 3);

    struct Case {
        fs::path file;
        int code;
    };
    // A missing file and a directory both give kResourceUnavailable, plain text gives
    // kCannotDecodeContentData, and the oversize file gives kDataLengthExceedsMaximum.
    for (const auto& c : {Case{temp / "missing.jpg", url_error::kResourceUnavailable},
                          Case{temp / "notes.txt", url_error::kCannotDecodeContentData},
                          Case{temp / "big.png", url_error::kDataLengthExceedsMaximum},
                          Case{temp.path(), url_error::kResourceUnavailable}}) {
        auto result = loadFile(*album, c.file);
        EXPECT_FALSE(result.ok()) << c.file;
        ASSERT_TRUE(result.error) << c.file;
        EXPECT_EQ(result.error->code, c.code) << c.file << ": " << result.error->description;
    }
}

// The cases fix the lookup order. RIDENEAR_PROFILE wins and yields its pictures subfolder even
// when XDG_PICTURES_DIR is set. Otherwise an absolute XDG_PICTURES_DIR is used, then the
// user-dirs.dirs file under XDG_CONFIG_HOME with $HOME expanded, and finally $HOME/Pictures.
TEST_F(PicturesFolderAlbumTest, PicturesFolderOfThisRun) {
    const std::string home = (temp / "home").string();
    const std::string config = (temp / "config").string();
    // The desktop line comes first, so the lookup must pick the pictures entry; with HOME set to
    // temp/home it expands to temp/home/Bilder.
    test::writeFile(temp / "config" / "user-dirs.dirs",
                    "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                    "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
    using Env = std::map<std::string, std::optional<std::string>>;
    struct Case {
        const char* name;
        Env env;
        fs::path expected;
    };
    // In the relative case, "pics" is not absolute and is skipped. XDG_CONFIG_HOME then points at
    // home, which holds no user-dirs.dirs, so the default folder results.
    const Case cases[] = {
        {"profile",
         {{"RIDENEAR_PROFILE", (temp / "p").string()}, {"XDG_PICTURES_DIR", "/elsewhere"}},
         temp / "p" / "pictures"},
        {"variable",
         {{"RIDENEAR_PROFILE", std::nullopt}, {"XDG_PICTURES_DIR", "/srv/pictures"}},
         "/srv/pictures"},
        {"user-dirs file",
         {{"RIDENEAR_PROFILE", std::nullopt},
          {"XDG_PICTURES_DIR", std::nullopt},
          {"XDG_CONFIG_HOME", config}},
         temp / "home" / "Bilder"},
        {"relative variable ignored",
         {{"RIDENEAR_PROFILE", std::nullopt}, {"XDG_PICTURES_DIR", "pics"}, {"XDG_CONFIG_HOME", home}},
         temp / "home" / "Pictures"},
        {"default",
         {{"RIDENEAR_PROFILE", std::nullopt},
          {"XDG_PICTURES_DIR", std::nullopt},
          {"XDG_CONFIG_HOME", std::nullopt}},
         temp / "home" / "Pictures"},
    };
    for (const auto& c : cases) {
        Env env = c.env;
        // HOME is forced in every case, so the expected paths under temp/home hold whoever runs
        // the test.
        env["HOME"] = home;
        // Scoped to one iteration: the previous case's values are restored before the next case
        // applies its own.
        ScopedEnvironment scoped(env);
        EXPECT_EQ(PicturesFolderAlbum::picturesDirectoryFromEnvironment(), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace ridenear::platform::native
