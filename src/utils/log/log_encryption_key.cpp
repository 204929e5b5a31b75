/*
 * Chooses the public key for log encryption, together with the id that names it. The built-in pair
 * is the starting value, and ZRB_LOG_PUBLIC_KEY_FILE replaces it only when that file yields some
 * content. Environment and file are read anew on each call; nothing is cached.
 */
#include "utils/log/encrypted_file_sink.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace utils::detail {
namespace {

// The product's log key pair. Only the public half is built in; the private
// half stays with the maker and is what scripts/read-log needs.
constexpr char kBuiltInKeyId[] = "orvo-log-2026-rsa3072a";
constexpr char kBuiltInPublicKey[] =
    "-----BEGIN PUBLIC KEY-----\n"
    "MIIBojANBgkqhkiG9w0BAQEFAAOCAY8AMIIBigKCAYEApXxN2Re2JTdFTf6VvYd4\n"
    "fFbD6OyjOX9Dk93NSEtSU03kpHbvQ3CPAoDbc3MRVJMOrj615k9OyLC1JosGfrfk\n"
    "CNHpkYzlQAEAkhmKPYUp4vzPft5VvfN9yEy/4JzoETp0NMq9tBPLdZtw09N11shF\n"
    "SKxH0MUMyH0sqBMLo7+gJwN70jn/JNe2ZjJ4kHhxlgzjFHcbPPWDv0HgrwcXEnDt\n"
    "VdvVanD7GJ0mJUsX7i/5pfkO7r0il2KbEcZkYsRF+oYVYf4bJdVxy7c3uBgL9RAj\n"
    "x6oIRoVQUJX2SQCZO5tHEyYqj8fVgKYfi9Gm4FqAe+KHp7bPKdCAQfbTsZnTGGm3\n"
    "8kIhQZlx+TXvky9kEo0AxAfVvT3DSBFRUmJWHjdx7wqIEfRyDAD7ntWOLd2zrBFe\n"
    "aftrVQkvPsgpy3aJ+clcFOnyWn1W4i+zzy/1YhfAmU+Qd1dvWKdjW2aQDYNCy59O\n"
    "+DbouZLw5hizZPFgSi7oUZ+N/bDrw5IsrW7LS9rvoXHLAgMBAAE=\n"
    "-----END PUBLIC KEY-----\n"
    ;

// A file that cannot be opened and an empty one both give an empty string, so the caller needs a
// single test for either.
std::string readWholeFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

}  // namespace

LogEncryptionKeyInfo logEncryptionKeyInfo() {
    LogEncryptionKeyInfo info{kBuiltInKeyId, kBuiltInPublicKey};
    const char* keyFile = std::getenv("ZRB_LOG_PUBLIC_KEY_FILE");
    if (keyFile == nullptr || *keyFile == '\0') return info;
    std::string pem = readWholeFile(keyFile);
    if (pem.empty()) {
        std::fputs("[log] ZRB_LOG_PUBLIC_KEY_FILE unreadable, using the built-in log key\n", stderr);
        return info;
    }
    // Read only after the file has loaded, so ZRB_LOG_KEY_ID alone never renames the built-in key.
    // A loaded key with no id set is labelled "custom".
    const char* keyId = std::getenv("ZRB_LOG_KEY_ID");
    info.keyId = (keyId != nullptr && *keyId != '\0') ? keyId : "custom";
    info.publicKeyPem = std::move(pem);
    return info;
}

}  // namespace utils::detail
