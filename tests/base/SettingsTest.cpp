/*
 * Tests Settings. Each key maps to an environment variable name, and load reads a JSON object
 * file, then lays the given environment map over it. Typed getters convert values on request and
 * fall back to the default for missing keys. Bad values raise SettingsError naming where the value
 * came from and the key.
 */
#include <gtest/gtest.h>

#include "base/Settings.h"
#include "support/TempDir.h"

namespace ridenear::base {
namespace {

TEST(SettingsTest, EnvironmentNames) {
    // The dotted key is upper-cased, the dot and each camel-case boundary become underscores, and
    // RIDENEAR_ is prefixed: "service.baseUrl" becomes RIDENEAR_SERVICE_BASE_URL.
    EXPECT_EQ(Settings::environmentName("service.baseUrl"), "RIDENEAR_SERVICE_BASE_URL");
    EXPECT_EQ(Settings::environmentName("http.timeoutSeconds"), "RIDENEAR_HTTP_TIMEOUT_SECONDS");
    EXPECT_EQ(Settings::environmentName("analytics.trackingId"), "RIDENEAR_ANALYTICS_TRACKING_ID");
}

TEST(SettingsTest, FileValuesTypedGettersAndEnvironmentOverrides) {
    test::TempDir dir;
    test::writeFile(dir / "config.json",
                    R"({"service.baseUrl": "https://file.example", "http.timeoutSeconds": 30,
                        "analytics.enabled": true, "ratio": 0.5, "ignored": null})");
    // The environment entry wins over the file's value for the same key. A null value in the file
    // counts as absent.
    Settings s = Settings::load(dir / "config.json", {{"RIDENEAR_SERVICE_BASE_URL", "http://127.0.0.1:9"}});
    EXPECT_EQ(s.getString("service.baseUrl"), "http://127.0.0.1:9");
    EXPECT_EQ(s.getInt("http.timeoutSeconds", 60), 30);
    // getSeconds reads the same stored 30 as a duration.
    EXPECT_EQ(s.getSeconds("http.timeoutSeconds", Seconds(60)).count(), 30.0);
    EXPECT_TRUE(s.getBool("analytics.enabled", false));
    EXPECT_EQ(s.getDouble("ratio", 1), 0.5);
    EXPECT_FALSE(s.has("ignored"));
    EXPECT_EQ(s.getString("missing", "fallback"), "fallback");
    EXPECT_EQ(s.getInt("missing", 7), 7);
    EXPECT_FALSE(s.findString("missing"));
}

TEST(SettingsTest, MissingFileGivesDefaults) {
    test::TempDir dir;
    Settings s = Settings::load(dir / "config.json", {});
    EXPECT_EQ(s.getInt("http.timeoutSeconds", 60), 60);
}

TEST(SettingsTest, MalformedValuesNameTheFileOrVariableAndTheKey) {
    test::TempDir dir;
    test::writeFile(dir / "config.json", R"({"http.timeoutSeconds": "soon", "list": [1]})");
    // An array value fails the whole load. A string where a number is wanted fails only when it is
    // read.
    EXPECT_THROW(Settings::load(dir / "config.json", {}), SettingsError);  // an array value

    test::writeFile(dir / "config.json", R"({"http.timeoutSeconds": "soon"})");
    // An unparsable environment value loads without error. The error comes on getBool and names
    // the variable, not the file.
    Settings s = Settings::load(dir / "config.json", {{"RIDENEAR_ANALYTICS_ENABLED", "maybe"}});
    try {
        s.getInt("http.timeoutSeconds", 60);
        FAIL() << "expected a SettingsError";
    } catch (const SettingsError& e) {
        EXPECT_NE(std::string(e.what()).find("config.json"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("http.timeoutSeconds"), std::string::npos) << e.what();
    }
    try {
        s.getBool("analytics.enabled", false);
        FAIL() << "expected a SettingsError";
    } catch (const SettingsError& e) {
        EXPECT_NE(std::string(e.what()).find("RIDENEAR_ANALYTICS_ENABLED"), std::string::npos) << e.what();
    }
    s.set("http.timeoutSeconds", "-1");
    // A negative duration is refused even when it was set directly.
    EXPECT_THROW(s.getSeconds("http.timeoutSeconds", Seconds(1)), SettingsError);
}

TEST(SettingsTest, FileThatIsNotAnObjectIsAnError) {
    test::TempDir dir;
    // An array, truncated JSON and non-JSON text all fail the load.
    for (const char* text : {"[1, 2]", "{\"a\": ", "not json"}) {
        test::writeFile(dir / "config.json", text);
        EXPECT_THROW(Settings::load(dir / "config.json", {}), SettingsError) << text;
    }
}

}  // namespace
}  // namespace ridenear::base
