// Network faults from the app's side: every kind of broken exchange the
// scripted loopback server can produce, against every family of the app's
// network operations (a version 1 action, a version 2 resource, a picture
// load, the social-login poll). Whatever goes wrong, the app does not
// crash, the failure reaches the user exactly once (one alert or one
// network banner; a picture only through its completion, which shows
// nothing), and nothing is left half-changed: the session store, the
// version 2 key, the social-login token and the caller's own state are as
// they were before the call.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

#include "app/helpers/ImageViewLoader.h"
#include "app/shell/ShellFixture.h"
#include "platform/linux/CachingImageLoader.h"
#include "platform/linux/DeviceSocialLogin.h"
#include "platform/linux/PictureCodec.h"
#include "support/TempDir.h"

namespace ridenear::app {
namespace {

using test::ScriptedReply;
using Kind = ScriptedReply::Kind;

// The client's time-out, made short so that the faults that never end
// (a hanging answer, a drip of one byte in 100 ms) end in a time-out quickly.
constexpr double kTimeoutSeconds = 0.6;

enum class Fault {
    ConnectionRefused,
    ResetAfterRequest,
    ResetMidBody,
    HangsAfterHead,
    TruncatedChunkedBody,
    ServerErrorWithBody,
    ServerErrorWithoutBody,
    WrongContentType,
    BodyLargerThanLimit,
    SlowDrip,
};

enum class Family {
    V1Action,
    V1Upload,
    V2Resource,
    PictureLoad,
    SocialLoginPoll,
};

const char* name(Fault f) {
    switch (f) {
        case Fault::ConnectionRefused:
            return "ConnectionRefused";
        case Fault::ResetAfterRequest:
            return "ResetAfterRequest";
        case Fault::ResetMidBody:
            return "ResetMidBody";
        case Fault::HangsAfterHead:
            return "HangsAfterHead";
        case Fault::TruncatedChunkedBody:
            return "TruncatedChunkedBody";
        case Fault::ServerErrorWithBody:
            return "ServerErrorWithBody";
        case Fault::ServerErrorWithoutBody:
            return "ServerErrorWithoutBody";
        case Fault::WrongContentType:
            return "WrongContentType";
        case Fault::BodyLargerThanLimit:
            return "BodyLargerThanLimit";
        case Fault::SlowDrip:
            return "SlowDrip";
    }
    return "?";
}

const char* name(Family f) {
    switch (f) {
        case Family::V1Action:
            return "V1Action";
        case Family::V1Upload:
            return "V1Upload";
        case Family::V2Resource:
            return "V2Resource";
        case Family::PictureLoad:
            return "PictureLoad";
        case Family::SocialLoginPoll:
            return "SocialLoginPoll";
    }
    return "?";
}

// A body the family would accept, so that the faults that cut or slow it
// down act on a plausible answer.
std::string goodBody(Family family) {
    switch (family) {
        case Family::V1Action:
            return R"({"result":{"Pid":"p-1","Username":"ola-changed"},"errorCode":0,"errorMessage":null,"alert":null})";
        case Family::V1Upload:
            return R"({"result":"http://127.0.0.1/pictures/0123456789abcdef0123456789abcdef.png","errorCode":0,"errorMessage":null,"alert":null})";
        case Family::V2Resource:
            return R"([{"Id":"m-1","Text":"hello there","FromUserId":"p-2","ToUserId":"p-1","MessageType":"Text"}])";
        case Family::PictureLoad:
            // The start of a PNG; cut or slowed, it never becomes a picture.
            return std::string("\x89PNG\r\n\x1a\n", 8) + std::string(200, 'x');
        case Family::SocialLoginPoll:
            return R"({"access_token":"fb-poll-token-secret","token_type":"Bearer","expires_in":3600})";
    }
    return {};
}

// The answer of a fault, for the faults the server plays (all but a
// refused connection). `limit` is the family's largest accepted body.
ScriptedReply replyFor(Fault fault, Family family, std::size_t limit) {
    ScriptedReply reply = ScriptedReply::json(goodBody(family));
    if (family == Family::PictureLoad) {
        reply.contentType = "image/png";
    }
    switch (fault) {
        case Fault::ConnectionRefused:
            break;
        case Fault::ResetAfterRequest:
            reply.kind = Kind::ResetBeforeAnswer;
            break;
        case Fault::ResetMidBody:
            reply.kind = Kind::ResetMidBody;
            break;
        case Fault::HangsAfterHead:
            reply.kind = Kind::Hang;
            break;
        case Fault::TruncatedChunkedBody:
            reply.kind = Kind::TruncatedChunks;
            break;
        case Fault::ServerErrorWithBody:
            reply = ScriptedReply::json(
                R"({"Message":"Something broke","ExceptionMessage":null,"ExceptionType":null,"StackTrace":null,)"
                R"("error":{"type":"server_error","message":"Something broke"}})",
                500);
            break;
        case Fault::ServerErrorWithoutBody:
            reply = ScriptedReply::json("", 503);
            reply.contentType.clear();
            break;
        case Fault::WrongContentType:
            reply.contentType = "text/html";
            reply.body = "<html><body>Log in to the hotel network</body></html>";
            break;
        case Fault::BodyLargerThanLimit:
            reply.body = std::string(limit + 1024, ' ');
            break;
        case Fault::SlowDrip:
            reply.kind = Kind::Drip;
            reply.dripInterval = std::chrono::milliseconds(100);
            break;
    }
    return reply;
}

// Faults the transport reports as network trouble: the banner, not an alert.
bool isNetworkTrouble(Fault fault) {
    switch (fault) {
        case Fault::ConnectionRefused:
        case Fault::ResetAfterRequest:
        case Fault::ResetMidBody:
        case Fault::HangsAfterHead:
        case Fault::TruncatedChunkedBody:
        case Fault::SlowDrip:
            return true;
        default:
            return false;
    }
}

// The URL error code a fault ends in.
int expectedUrlError(Fault fault) {
    namespace e = platform::url_error;
    switch (fault) {
        case Fault::ConnectionRefused:
            return e::kCannotConnectToHost;
        case Fault::ResetAfterRequest:
        case Fault::ResetMidBody:
        case Fault::TruncatedChunkedBody:
            return e::kNetworkConnectionLost;
        case Fault::HangsAfterHead:
        case Fault::SlowDrip:
            return e::kTimedOut;
        case Fault::ServerErrorWithBody:
        case Fault::ServerErrorWithoutBody:
            return e::kBadServerResponse;
        case Fault::WrongContentType:
            return e::kCannotDecodeContentData;
        case Fault::BodyLargerThanLimit:
            return e::kDataLengthExceedsMaximum;
    }
    return 0;
}

using Case = std::tuple<Fault, Family>;

// Passes exchanges on and counts those started and those whose completion
// ran, so a test knows when none is in flight.
class CountingHttpClient : public platform::HttpClient {
  public:
    explicit CountingHttpClient(std::shared_ptr<platform::HttpClient> inner) : inner_(std::move(inner)) {}
    base::Cancellable start(platform::HttpRequest request, Completion completion,
                            Progress progress) override {
        ++started;
        return inner_->start(
            std::move(request),
            [this, completion = std::move(completion)](platform::HttpResult result) {
                ++finished;
                completion(std::move(result));
            },
            std::move(progress));
    }
    void startAndWait(platform::HttpRequest request, Completion completion) override {
        inner_->startAndWait(std::move(request), std::move(completion));
    }
    bool idle() const { return started == finished; }

    int started = 0;
    int finished = 0;

  private:
    std::shared_ptr<platform::HttpClient> inner_;
};

class NetworkFaultsTest : public testing::ShellFixture, public ::testing::WithParamInterface<Case> {
  protected:
    static constexpr std::size_t kPictureLimit = 64 * 1024;
    static constexpr double kPollInterval = 1.0;
    // The social-login client's limit on answers.
    static constexpr std::size_t kSocialLimit = 4u * 1024 * 1024;

    Fault fault() const { return std::get<0>(GetParam()); }
    Family family() const { return std::get<1>(GetParam()); }

    NetworkFaultsTest() {
        testing::installHttpClient(services, base::Seconds(kTimeoutSeconds));
        http = services.services().httpClient;
        const std::string base = fault() == Fault::ConnectionRefused ? test::closedUrl("") : server.url("");
        services.settings().set("service.baseUrl", base);
        // Each request of the family gets the fault; the social flow's
        // first step (the device code) is answered well, so the poll is
        // what breaks.
        std::size_t limit = 0;  // the family's largest accepted answer
        switch (family()) {
            case Family::V1Action:
            case Family::V1Upload:
                limit = ApiRequest::kMaxAnswerBytes;
                break;
            case Family::V2Resource:
                limit = platform::HttpRequest{}.maxResponseBytes;
                break;
            case Family::PictureLoad:
                limit = kPictureLimit;
                break;
            case Family::SocialLoginPoll:
                limit = kSocialLimit;
                break;
        }
        server.setRouter([this, limit](const test::ReceivedRequest& request) -> std::optional<ScriptedReply> {
            if (request.path == "/social/device/code") {
                return ScriptedReply::json(
                    R"({"device_code":"dc-0123","user_code":"BCDF-GHJK","verification_uri":"http://127.0.0.1/social/device",)"
                    R"("expires_in":600,"interval":1})");
            }
            return replyFor(fault(), family(), limit);
        });
        if (family() == Family::PictureLoad) {
            auto options = platform::native::CachingImageLoader::Options::inDirectory(temp / "images");
            options.maxBodyBytes = kPictureLimit;
            services.services().imageLoader = std::make_shared<platform::native::CachingImageLoader>(
                services.services().mainLoop, http, options);
            services.reinstall();
        }
        if (family() == Family::SocialLoginPoll) {
            // Its first step is answered; for a refused connection the
            // server goes away before the first poll.
            platform::native::DeviceSocialLogin::Options options;
            options.endpoint = server.url("/social");
            counting = std::make_shared<CountingHttpClient>(http);
            deviceLogin = std::make_shared<platform::native::DeviceSocialLogin>(
                services.services().mainLoop, counting, services.services().secureStore, options, nullptr);
            services.services().socialLogin = deviceLogin;
            services.reinstall();
        }
    }
    ~NetworkFaultsTest() override {
        services.services().imageLoader.reset();
        services.services().socialLogin.reset();
        services.reinstall();
        deviceLogin.reset();
        server.setRouter(nullptr);
    }

    // A version 1 status of the fault: network trouble, or the code.
    void expectFailureOf(const ApiRequestStatus& status) const {
        EXPECT_TRUE(status.hasError());
        EXPECT_EQ(status.isNetworkError(), isNetworkTrouble(fault()));
        if (!isNetworkTrouble(fault())) {
            EXPECT_EQ(status.errorCode(), expectedUrlError(fault())) << status.errorMessage().value_or("");
        }
    }

    // Alerts and banners the user has been shown.
    std::size_t reported() const { return alerts().size() + banners().size(); }

    // What must not change through a failed call.
    struct Snapshot {
        bool hasSession = false;
        std::optional<std::string> authKey;
        std::optional<std::string> personName;
        bool facebook = false;
        std::optional<std::string> v2Header;
        std::optional<std::string> socialToken;
        std::optional<std::string> pendingToken;

        bool operator==(const Snapshot&) const = default;
    };
    Snapshot snapshot() {
        Snapshot s;
        s.hasSession = SessionStorage::hasSession();
        s.authKey = SessionStorage::getAuthKey();
        if (auto p = SessionStorage::getPerson()) {
            s.personName = p->username();
        }
        s.facebook = SessionStorage::hasLoggedInUsingFacebook();
        s.v2Header = app->apiV2()->authorizationHeader();
        s.socialToken = services.secureStore().get("SocialAccessToken");
        s.pendingToken = app->pendingFacebookLoginAccessToken();
        return s;
    }

    std::shared_ptr<platform::HttpClient> http;
    ridenear::test::TempDir temp;
    std::shared_ptr<CountingHttpClient> counting;
    std::shared_ptr<platform::native::DeviceSocialLogin> deviceLogin;
};

TEST_P(NetworkFaultsTest, FailsOnceVisiblyAndChangesNothing) {
    launch();
    services.loop().runUntilIdle();
    if (family() != Family::SocialLoginPoll) {
        signIn(false);  // the social login is what a signed-out user does
    }
    const Snapshot before = snapshot();
    ASSERT_EQ(reported(), 0u);

    switch (family()) {
        case Family::V1Action: {
            // The caller's state: a name it shows, changed only by a good answer.
            std::string shownName = "ola";
            int calls = 0;
            auto request = app->api()->getUserSelf(
                kAuthKey, [&](const ApiRequestStatus& status, std::optional<Person> person) {
                    ++calls;
                    expectFailureOf(status);
                    if (status.isOK() && person) {
                        shownName = person->username().value_or("");
                    }
                    return false;
                });
            runUntil([&] { return calls > 0; });
            EXPECT_EQ(calls, 1);
            EXPECT_EQ(shownName, "ola");
            break;
        }
        case Family::V1Upload: {
            std::optional<std::string> shownPicture = "old.png";
            int calls = 0;
            auto request = app->api()->updateProfilePicture(
                kAuthKey, std::string(32 * 1024, 'j'), nullptr,
                [&](const ApiRequestStatus& status, std::optional<std::string> address) {
                    ++calls;
                    expectFailureOf(status);
                    if (status.isOK() && address) {
                        shownPicture = address;
                    }
                    return false;
                });
            runUntil([&] { return calls > 0; });
            EXPECT_EQ(calls, 1);
            EXPECT_EQ(shownPicture, "old.png");
            break;
        }
        case Family::V2Resource: {
            std::vector<Message> shown(1);  // the list on screen
            shown[0].setText("kept");
            int calls = 0;
            auto request = app->apiV2()->getMessageInboxWithResponse(
                [&](bool success, std::optional<std::vector<Message>> messages) {
                    ++calls;
                    EXPECT_FALSE(success);
                    if (success && messages) {
                        shown = std::move(*messages);
                    }
                });
            runUntil([&] { return calls > 0 && reported() > 0; });
            EXPECT_EQ(calls, 1);
            // The error delegate heard the fault for what it is.
            const std::string heard = fault() == Fault::ServerErrorWithBody
                                          ? std::string("Server error when calling REST API:")
                                          : "code " + std::to_string(expectedUrlError(fault())) + ")";
            const auto lines = logs.lines();
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
                return line.find(heard) != std::string::npos;
            })) << heard;
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0].text(), "kept");
            break;
        }
        case Family::PictureLoad: {
            auto view = std::make_shared<ui::ImageView>(ui::Rect{0, 0, 40, 40});
            int calls = 0;
            std::optional<platform::ImageError> error;
            const std::string url =
                (fault() == Fault::ConnectionRefused ? test::closedUrl("") : server.url("")) +
                "/pictures/0123456789abcdef0123456789abcdef.png";
            ImageViewLoader::setImage(
                view, url, ui::Image::named("Placeholder.png"),
                [&](const ui::Image& image, const std::optional<platform::ImageError>& e) {
                    ++calls;
                    EXPECT_FALSE(image);
                    error = e;
                });
            runUntil([&] { return calls > 0; });
            EXPECT_EQ(calls, 1);
            ASSERT_TRUE(error);
            EXPECT_EQ(error->code, expectedUrlError(fault()));
            EXPECT_EQ(view->image().name(), "Placeholder.png");
            // A picture that cannot be had shows nothing: the view keeps its placeholder.
            EXPECT_EQ(reported(), 0u);
            EXPECT_FALSE(services.services().imageLoader->cachedImage(url));
            break;
        }
        case Family::SocialLoginPoll: {
            const std::size_t timersBefore = services.loop().pendingTimers();
            app->openFacebookSession(true);
            // Poll after poll (virtual time moves one interval between them,
            // once the exchange before has ended) until the flow gives up and
            // the user is told.
            for (int i = 0; i < 20 && reported() == 0; ++i) {
                ASSERT_TRUE(services.loop().runUntil(
                    [&] {
                        return reported() > 0 ||
                               (counting->idle() && services.loop().pendingTimers() > timersBefore);
                    },
                    std::chrono::seconds(20)));
                if (reported() == 0) {
                    if (fault() == Fault::ConnectionRefused) {
                        server.stop();
                    }
                    services.loop().advance(kPollInterval);
                }
            }
            services.loop().runUntilIdle();
            EXPECT_FALSE(platform::isOpen(deviceLogin->state()));
            EXPECT_EQ(deviceLogin->accessToken(), "");
            break;
        }
    }
    services.loop().runUntilIdle();
    // The fault was met: the request reached the server (or could not).
    if (fault() != Fault::ConnectionRefused) {
        EXPECT_GE(server.requestCount(), family() == Family::SocialLoginPoll ? 2u : 1u);
    }
    if (family() == Family::SocialLoginPoll) {
        // Transport failures and unnamed server errors are tried again (three
        // polls in all; the HTTP client never sends a poll twice itself); an
        // answer that cannot be read, or an error the server names, ends the
        // flow at once.
        const bool retried = fault() != Fault::WrongContentType && fault() != Fault::ServerErrorWithBody;
        if (fault() != Fault::ConnectionRefused && retried) {
            EXPECT_EQ(server.requestCount(), 4u);
        } else if (fault() != Fault::ConnectionRefused) {
            EXPECT_EQ(server.requestCount(), 2u);
        }
    }

    // One report: the network banner for network trouble of the service
    // clients, else one alert (the social login tells every failure in an
    // alert); none for a picture.
    if (family() == Family::PictureLoad) {
        EXPECT_EQ(reported(), 0u);
    } else if (isNetworkTrouble(fault()) && family() != Family::SocialLoginPoll) {
        EXPECT_EQ(banners().size(), 1u);
        EXPECT_EQ(alerts().size(), 0u);
    } else {
        EXPECT_EQ(alerts().size(), 1u);
        EXPECT_EQ(banners().size(), 0u);
    }
    // Nobody was signed out by a fault of the transport.
    if (family() != Family::SocialLoginPoll) {
        EXPECT_EQ(didLogOutCount, 0);
    }
    EXPECT_TRUE(snapshot() == before);
    expectNoSecretsLogged();
    for (const auto& line : logs.lines()) {
        EXPECT_EQ(line.find("fb-poll-token-secret"), std::string::npos) << line;
    }
}

// After a fault the next exchange with a healthy server works: no broken
// connection is reused and no broken picture was cached.
TEST_P(NetworkFaultsTest, TheNextCallAfterAFaultWorks) {
    if (fault() == Fault::ConnectionRefused || family() == Family::SocialLoginPoll) {
        GTEST_SKIP() << "the server is elsewhere or gone";
    }
    launch();
    signIn(false);
    const std::string pictureUrl = server.url("/pictures/0123456789abcdef0123456789abcdef.jpg");
    auto tryOnce = [&]() -> bool {
        std::optional<bool> ok;
        switch (family()) {
            case Family::V1Action: {
                auto request = app->api()->getUserSelf(
                    kAuthKey, [&](const ApiRequestStatus& status, std::optional<Person> person) {
                        ok = status.isOK() && person.has_value();
                        return false;
                    });
                runUntil([&] { return ok.has_value(); });
                break;
            }
            case Family::V1Upload: {
                auto request = app->api()->updateProfilePicture(
                    kAuthKey, "jpeg", nullptr,
                    [&](const ApiRequestStatus& status, std::optional<std::string> a) {
                        ok = status.isOK() && a.has_value();
                        return false;
                    });
                runUntil([&] { return ok.has_value(); });
                break;
            }
            case Family::V2Resource: {
                auto request = app->apiV2()->getMessageInboxWithResponse(
                    [&](bool success, std::optional<std::vector<Message>> messages) {
                        ok = success && messages && messages->size() == 1;
                    });
                runUntil([&] { return ok.has_value(); });
                break;
            }
            case Family::PictureLoad: {
                auto view = std::make_shared<ui::ImageView>(ui::Rect{0, 0, 4, 4});
                ImageViewLoader::setImage(
                    view, pictureUrl, {},
                    [&](const ui::Image& image, const std::optional<platform::ImageError>&) {
                        ok = static_cast<bool>(image);
                    });
                runUntil([&] { return ok.has_value(); });
                break;
            }
            case Family::SocialLoginPoll:
                break;
        }
        return ok.value_or(false);
    };
    EXPECT_FALSE(tryOnce());
    // The server is well again.
    std::vector<std::uint8_t> rgba(4 * 4 * 4, 200);
    const std::string jpeg =
        platform::native::encodeJpeg(platform::PixelsView{4, 4, rgba}, 0.9).value_or(std::string());
    server.setRouter([&](const test::ReceivedRequest&) -> std::optional<ScriptedReply> {
        ScriptedReply good = ScriptedReply::json(goodBody(family()));
        if (family() == Family::PictureLoad) {
            good.contentType = "image/jpeg";
            good.body = jpeg;
        }
        return good;
    });
    EXPECT_TRUE(tryOnce());
    closeAlerts();
}

INSTANTIATE_TEST_SUITE_P(
    EveryFaultEveryFamily, NetworkFaultsTest,
    ::testing::Combine(::testing::Values(Fault::ConnectionRefused, Fault::ResetAfterRequest,
                                         Fault::ResetMidBody, Fault::HangsAfterHead,
                                         Fault::TruncatedChunkedBody, Fault::ServerErrorWithBody,
                                         Fault::ServerErrorWithoutBody, Fault::WrongContentType,
                                         Fault::BodyLargerThanLimit, Fault::SlowDrip),
                       ::testing::Values(Family::V1Action, Family::V1Upload, Family::V2Resource,
                                         Family::PictureLoad, Family::SocialLoginPoll)),
    [](const ::testing::TestParamInfo<Case>& param) {
        return std::string(name(std::get<1>(param.param))) + "_" + name(std::get<0>(param.param));
    });

}  // namespace
}  // namespace ridenear::app
