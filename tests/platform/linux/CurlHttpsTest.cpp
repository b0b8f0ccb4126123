// HTTPS against a real TLS server on loopback with a certificate made for
// the test: refused when nobody vouches for it, accepted with the extra CA
// file, refused again when the name does not match.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "base/Log.h"
#include "base/ManualRunLoop.h"
#include "platform/linux/CurlHttpClient.h"
#include "support/TempDir.h"

namespace ridenear::platform::native {
namespace {

// A self-signed certificate for 127.0.0.1 and a one-answer-per-connection
// HTTPS server that presents it.
class TlsServer {
  public:
    explicit TlsServer(const std::filesystem::path& certFile) {
        key_ = EVP_EC_gen("P-256");
        cert_ = X509_new();
        X509_set_version(cert_, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert_), 1);
        // The certificate becomes valid an hour in the past, so a small clock difference between
        // signing and checking cannot make it not yet valid.
        X509_gmtime_adj(X509_getm_notBefore(cert_), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert_), 24 * 3600);
        X509_set_pubkey(cert_, key_);
        X509_NAME* name = X509_get_subject_name(cert_);
        const std::string cn = "ridenear test";
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
        X509_set_issuer_name(cert_, name);
        // CA:TRUE lets this one certificate serve as its own trust anchor when it is passed as the
        // CA file.
        addExtension(NID_basic_constraints, "critical,CA:TRUE");
        // Only an IP entry is listed, so a request addressed by any host name fails the name check
        // even when the certificate is trusted.
        addExtension(NID_subject_alt_name, "IP:127.0.0.1");
        // The signature is made after every field and extension is set, because any later change
        // would no longer match it.
        X509_sign(cert_, key_, EVP_sha256());
        FILE* out = std::fopen(certFile.c_str(), "w");
        PEM_write_X509(out, cert_);
        std::fclose(out);

        ctx_ = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate(ctx_, cert_);
        SSL_CTX_use_PrivateKey(ctx_, key_);

        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // Value-initialisation leaves sin_port at zero, so bind lets the kernel pick a free port.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 8);
        // getsockname reads back the port the kernel chose, which port() hands to the tests for
        // their URLs.
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // The thread starts last, so serve only sees a listener and context that are fully set up.
        thread_ = std::thread([this] { serve(); });
    }

    // shutdown makes the accept blocked in serve fail, so serve returns and join cannot hang. The
    // socket is closed only after join, so the thread never sees a descriptor that was already
    // closed.
    ~TlsServer() {
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
        SSL_CTX_free(ctx_);
        X509_free(cert_);
        EVP_PKEY_free(key_);
    }

    std::uint16_t port() const { return port_; }

  private:
    // Turns a config-style value into an extension, with the certificate as both issuer and
    // subject because it signs itself, and appends it at the end (-1). X509_add_ext keeps its own
    // copy, so the local one is freed.
    void addExtension(int nid, const char* value) {
        X509V3_CTX v3;
        X509V3_set_ctx_nodb(&v3);
        X509V3_set_ctx(&v3, cert_, cert_, nullptr, nullptr, 0);
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
        X509_add_ext(cert_, ext, -1);
        X509_EXTENSION_free(ext);
    }

    // Serves one connection at a time. When the handshake fails, as it does when the client
    // refuses the certificate, the connection is simply freed and closed and the loop waits for
    // the next one.
    void serve() {
        for (;;) {
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0) {
                return;
            }
            SSL* ssl = SSL_new(ctx_);
            SSL_set_fd(ssl, fd);
            if (SSL_accept(ssl) == 1) {
                std::string request;
                char buffer[4096];
                // Reads only until the blank line that ends the headers. A read that returns zero
                // or less stops reading, and the fixed answer is still sent.
                while (request.find("\r\n\r\n") == std::string::npos) {
                    const int n = SSL_read(ssl, buffer, sizeof buffer);
                    if (n <= 0) {
                        break;
                    }
                    request.append(buffer, static_cast<std::size_t>(n));
                }
                // Content-Length 12 is the length of the body {"tls":true}, which the second test
                // compares exactly.
                const std::string answer =
                    "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 12\r\n"
                    "Connection: close\r\n\r\n{\"tls\":true}";
                SSL_write(ssl, answer.data(), static_cast<int>(answer.size()));
                // close_notify plus Connection: close tell the client that this connection carries
                // no further answers.
                SSL_shutdown(ssl);
            }
            SSL_free(ssl);
            ::close(fd);
        }
    }

    EVP_PKEY* key_ = nullptr;
    X509* cert_ = nullptr;
    SSL_CTX* ctx_ = nullptr;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

// dir is declared before server, so the directory exists when the certificate is written and is
// removed only after the server is gone.
class CurlHttpsTest : public ::testing::Test {
  protected:
    // Builds a fresh client for each call. An empty caFile leaves only the system store. The loop
    // gets 20 seconds, twice the client's 10-second timeout, so a timeout still comes back as a
    // result. An empty HttpResult is returned if nothing arrives.
    HttpResult get(const std::string& host, const std::string& caFile) {
        CurlHttpClient::Options options;
        options.timeout = base::Seconds(10);
        options.extraCaFile = caFile;
        CurlHttpClient client(loop, options);
        HttpRequest request;
        request.url = "https://" + host + ":" + std::to_string(server.port()) + "/";
        std::optional<HttpResult> result;
        auto task = client.start(std::move(request), [&](HttpResult r) { result = std::move(r); });
        EXPECT_TRUE(loop->runUntil([&] { return result.has_value(); }, std::chrono::seconds(20)));
        return result.value_or(HttpResult{});
    }

    base::ScopedLogCapture logs;
    test::TempDir dir;
    std::shared_ptr<base::ManualRunLoop> loop = std::make_shared<base::ManualRunLoop>();
    TlsServer server{dir / "test-ca.pem"};
};

TEST_F(CurlHttpsTest, AnUnknownCertificateIsRefused) {
    // No extra CA file is given, so only the system store is consulted, and it does not hold this
    // freshly made certificate.
    HttpResult result = get("127.0.0.1", "");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error->code, url_error::kServerCertificateUntrusted);
}

TEST_F(CurlHttpsTest, TheExtraCaFileIsTrustedBesideTheSystemStore) {
    HttpResult result = get("127.0.0.1", (dir / "test-ca.pem").string());
    ASSERT_TRUE(result.ok()) << result.error->description;
    EXPECT_EQ(result.response.status, 200);
    EXPECT_EQ(result.response.body, R"({"tls":true})");
}

TEST_F(CurlHttpsTest, ATrustedCertificateForAnotherNameIsRefused) {
    // The certificate names 127.0.0.1 only.
    HttpResult result = get("localhost", (dir / "test-ca.pem").string());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error->code, url_error::kServerCertificateUntrusted);
}

}  // namespace
}  // namespace ridenear::platform::native
