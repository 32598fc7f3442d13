#include "NetTest.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>

using namespace pw;
using namespace pw::test;

namespace {

struct ChainKeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct ChainCertFree {
    void operator()(X509* c) const { X509_free(c); }
};
using ChainKey = std::unique_ptr<EVP_PKEY, ChainKeyFree>;
using ChainCert = std::unique_ptr<X509, ChainCertFree>;

struct ChainIdentity {
    ChainKey key;
    ChainCert cert;
};

void chainAddExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    ASSERT_NE(ext, nullptr);
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// A fresh key and a certificate for `commonName`, signed by `issuer` (itself
// when none); a certificate authority may sign others.
ChainIdentity chainIssue(const char* commonName, const ChainIdentity* issuer, bool authority, long serial) {
    ChainIdentity made{ChainKey(EVP_EC_gen("P-256")), ChainCert(X509_new())};
    X509* cert = made.cert.get();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, made.key.get());
    X509_NAME_add_entry_by_txt(X509_get_subject_name(cert), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    X509* issuerCert = issuer ? issuer->cert.get() : cert;
    X509_set_issuer_name(cert, X509_get_subject_name(issuerCert));
    chainAddExtension(cert, issuerCert, NID_basic_constraints, authority ? "critical,CA:TRUE" : "critical,CA:FALSE");
    if (authority)
        chainAddExtension(cert, issuerCert, NID_key_usage, "critical,keyCertSign,cRLSign");
    X509_sign(cert, issuer ? issuer->key.get() : made.key.get(), EVP_sha256());
    return made;
}

bool chainWriteCert(const std::filesystem::path& path, X509* cert) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = PEM_write_X509(f, cert) == 1;
    return std::fclose(f) == 0 && ok;
}

bool chainWriteKey(const std::filesystem::path& path, EVP_PKEY* key) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    return std::fclose(f) == 0 && ok;
}

// An HTTPS server on 127.0.0.1 that admits only clients whose certificate
// leads to `root`; it trusts nothing else, so a client signed by an
// intermediate must send that intermediate itself.
class ChainRequiringServer {
public:
    explicit ChainRequiringServer(const ChainIdentity& root) {
        ChainIdentity self = chainIssue("127.0.0.1", nullptr, false, 100);
        X509_STORE* trusted = X509_STORE_new(); // the server's context takes it
        X509_STORE_add_cert(trusted, root.cert.get());
        m_server = std::make_unique<httplib::SSLServer>(self.cert.get(), self.key.get(), trusted);
        // However long a loaded machine keeps the client from its next step:
        // each connection carries one request and the client closes it.
        m_server->set_read_timeout(static_cast<time_t>(kAnswerSeconds), 0);
        m_server->set_keep_alive_max_count(1);
        m_server->Get(
            ".*", [](const httplib::Request&, httplib::Response& res) { res.set_content("admitted", "text/plain"); });
        m_port = m_server->bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server->listen_after_bind(); });
        test::waitUntilDue([this] { return m_server->is_running(); });
    }
    ~ChainRequiringServer() {
        m_server->stop();
        m_thread.join();
    }
    std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(m_port) + path; }

private:
    std::unique_ptr<httplib::SSLServer> m_server;
    std::thread m_thread;
    int m_port = 0;
};

} // namespace

// Keys and certificates are made afresh for every test: root -> intermediate
// -> client, with the client's certificate and key in files of their own.
class ClientChainTest : public NetTest {
protected:
    void SetUp() override {
        NetTest::SetUp();
        m_root = chainIssue("Test Root", nullptr, true, 1);
        ChainIdentity intermediate = chainIssue("Test Intermediate", &m_root, true, 2);
        ChainIdentity client = chainIssue("reader", &intermediate, false, 3);
        ASSERT_TRUE(chainWriteCert(m_dir / "intermediate.pem", intermediate.cert.get()));
        ASSERT_TRUE(chainWriteCert(m_dir / "client.pem", client.cert.get()));
        ASSERT_TRUE(chainWriteKey(m_dir / "client.key", client.key.get()));
    }

    std::shared_ptr<RQHTTPRequest> request(const ChainRequiringServer& server) {
        auto r = RQHTTPRequest::requestWithURL(server.url("/private"));
        r->setValidatesSecureCertificate(false); // the server's own certificate is self-signed
        r->setShouldAttemptPersistentConnection(false);
        r->setClientCertificateIdentity(
            RQClientCertificateIdentity{(m_dir / "client.pem").string(), (m_dir / "client.key").string()});
        return r;
    }

    ChainIdentity m_root;
};

TEST_F(ClientChainTest, TheIntermediateSentAfterTheIdentityCompletesTheChain) {
    ChainRequiringServer server(m_root);

    auto bare = request(server);
    bare->startSynchronous();
    EXPECT_TRUE(bare->error()) << "admitted without the intermediate";

    auto chained = request(server);
    chained->setClientCertificates({(m_dir / "intermediate.pem").string()});
    chained->startSynchronous();
    ASSERT_FALSE(chained->error()) << chained->error()->localizedDescription;
    EXPECT_EQ(chained->responseStatusCode(), 200);
    EXPECT_EQ(chained->responseString(), "admitted");
}

// The key may share the certificate's file: the chain is still sent after it.
TEST_F(ClientChainTest, AnIdentityHoldingItsKeyStillSendsTheChain) {
    {
        std::ofstream both(m_dir / "both.pem", std::ios::binary);
        both << std::ifstream(m_dir / "client.pem").rdbuf() << std::ifstream(m_dir / "client.key").rdbuf();
    }
    ChainRequiringServer server(m_root);
    auto r = request(server);
    r->setClientCertificateIdentity(RQClientCertificateIdentity{(m_dir / "both.pem").string(), ""});
    r->setClientCertificates({(m_dir / "intermediate.pem").string()});
    r->startSynchronous();
    ASSERT_FALSE(r->error()) << r->error()->localizedDescription;
    EXPECT_EQ(r->responseString(), "admitted");
}

// A chain file that cannot be read fails the request before anything is sent,
// rather than showing the certificate without it.
TEST_F(ClientChainTest, AnUnreadableChainFileFailsTheRequest) {
    ChainRequiringServer server(m_root);
    auto r = request(server);
    r->setClientCertificates({(m_dir / "intermediate.pem").string(), (m_dir / "missing.pem").string()});
    r->startSynchronous();
    ASSERT_TRUE(r->error());
    EXPECT_EQ(r->error()->code, RQInternalErrorWhileBuildingRequestType);
}

TEST(ClientChain, CarriedByACopyAndByTheSizeRequest) {
    auto r = RQHTTPRequest::requestWithURL("https://127.0.0.1/x");
    EXPECT_TRUE(r->clientCertificates().empty());
    r->setClientCertificateIdentity(RQClientCertificateIdentity{"client.pem", "client.key"});
    r->setClientCertificates({"intermediate.pem", "second.pem"});
    const std::vector<std::string> expected{"intermediate.pem", "second.pem"};
    EXPECT_EQ(r->copy()->clientCertificates(), expected);
    EXPECT_EQ(r->HEADRequest()->clientCertificates(), expected);
    r->setClientCertificates({});
    EXPECT_TRUE(r->clientCertificates().empty());
}
