#pragma once

// One reference service per process, with two signed-in users, for the
// targets that send it requests. An input is a request written out:
//
//     METHOD TARGET
//     Header: value
//     ...
//     (blank line)
//     body
//
// "$ALICE" and "$BOB" in the target and the headers stand for the session
// keys of the two users, so that the fuzzer reaches what needs signing in.

#include <boost/json.hpp>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "service/Crypto.h"
#include "service/Form.h"
#include "service/Service.h"
#include "support/FuzzTarget.h"
#include "support/Scratch.h"

namespace ridenear::fuzz {

class FuzzService {
  public:
    static FuzzService& instance() {
        static FuzzService service;
        return service;
    }

    // The request an input writes out; `path` empty when it has no first line.
    service::HttpRequest requestOf(std::string_view input) const {
        service::HttpRequest request;
        request.peer = "127.0.0.1";
        const auto headEnd = input.find("\n\n");
        std::string_view head = input.substr(0, headEnd);
        if (headEnd != std::string_view::npos) {
            request.body = std::string(input.substr(headEnd + 2));
        }
        const auto firstEnd = head.find('\n');
        const std::string first = withKeys(head.substr(0, firstEnd));
        head = firstEnd == std::string_view::npos ? std::string_view() : head.substr(firstEnd + 1);
        const auto space = first.find(' ');
        request.method = first.substr(0, space);
        const std::string target = space == std::string::npos ? std::string() : first.substr(space + 1);
        const auto question = target.find('?');
        request.path = target.substr(0, question);
        request.query = question == std::string::npos ? std::string() : target.substr(question + 1);
        while (!head.empty()) {
            const auto end = head.find('\n');
            const std::string line = withKeys(head.substr(0, end));
            head = end == std::string_view::npos ? std::string_view() : head.substr(end + 1);
            const auto colon = line.find(':');
            if (colon == std::string::npos) {
                continue;
            }
            std::string name = line.substr(0, colon);
            std::string value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') {
                value.erase(0, 1);
            }
            for (char& c : name) {
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
            if (name == "content-type") {
                request.contentType = value;
            } else if (name == "authorization") {
                request.authorization = value;
                request.authorizationSent = true;
            } else if (name == "last-event-id") {
                request.lastEventId = value;
            } else if (name == "idempotency-key") {
                request.idempotencyKey = value;
            }
        }
        return request;
    }

    // Answers the request; every answer is a complete HTTP answer with a
    // status the service means to send. Slow work the service hands to a
    // background thread is done here at once.
    service::HttpResponse handle(const service::HttpRequest& request) {
        service::HttpResponse response = service_->handle(request);
        if (response.deferred) {
            response = response.deferred();
        }
        FUZZ_CHECK(response.status >= 200 && response.status <= 599);
        // The one answer 500 that is meant: the test resource of the version 2 interface.
        const bool meant500 = response.logNote == "failed: test server error";
        if (response.status == 500 && !meant500) {
            std::fprintf(stderr, "%s %s?%s answered 500: %s\n", request.method.c_str(), request.path.c_str(),
                         request.query.c_str(), response.body.c_str());
        }
        FUZZ_CHECK(response.status != 500 || meant500);
        if (response.contentType.starts_with("application/json") && !response.body.empty() &&
            !response.openStream) {
            boost::system::error_code ec;
            (void)boost::json::parse(response.body, ec);
            if (ec) {
                std::fprintf(stderr, "%s %s?%s answered with broken JSON: %s\n", request.method.c_str(),
                             request.path.c_str(), request.query.c_str(), response.body.c_str());
            }
            FUZZ_CHECK(!ec);
        }
        return response;
    }

  private:
    FuzzService() {
        quietLog();
        FUZZ_CHECK(service::initCrypto());
        service::ServiceOptions options;
        options.dataDir = scratchDir() / "service";
        options.passwordCost = service::PasswordCost::minimum();
        options.social.passwordCost = service::PasswordCost::minimum();
        options.database.synchronous = "NORMAL";
        options.nearbyCacheMs = 0;
        service_ = std::make_unique<service::Service>(options);
        service_->addUser("alice", "correct horse");
        service_->addUser("bob", "battery staple");
        alice_ = login("alice", "correct horse");
        bob_ = login("bob", "battery staple");
    }

    std::string login(const std::string& name, const std::string& password) {
        service::HttpRequest request;
        request.method = "POST";
        request.path = "/v1/";
        request.query = "login";
        request.contentType = "application/x-www-form-urlencoded";
        request.body = "username=" + name + "&password=" + password;
        request.peer = "127.0.0.1";
        const auto response = service_->handle(request);
        boost::system::error_code ec;
        const auto envelope = boost::json::parse(response.body, ec);
        const auto* result = ec ? nullptr : envelope.at("result").if_object();
        FUZZ_CHECK(result != nullptr && result->contains("Key"));
        return std::string(result->at("Key").as_string());
    }

    std::string withKeys(std::string_view text) const {
        std::string out(text);
        for (const auto& [mark, key] : {std::pair{"$ALICE", &alice_}, std::pair{"$BOB", &bob_}}) {
            for (auto at = out.find(mark); at != std::string::npos; at = out.find(mark, at + key->size())) {
                out.replace(at, std::string_view(mark).size(), *key);
            }
        }
        return out;
    }

    std::unique_ptr<service::Service> service_;
    std::string alice_;
    std::string bob_;
};

}  // namespace ridenear::fuzz
