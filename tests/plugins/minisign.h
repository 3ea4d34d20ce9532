/*
 * Makes a fresh Ed25519 key pair with libsodium and writes its public key and signatures as the
 * text lines minisign uses, ready to hand to the updater's verify. The constructor fills the id
 * and both keys, and the text builders read those fields, so a copied key with a changed key_id
 * still signs with its own secret. A signature text needs two signing steps: first the content or
 * its hash, then that signature joined with the trusted comment.
 */
#pragma once
// A throw-away minisign key pair made at test time, and signatures in the
// minisign file formats (prehashed "ED" and legacy "Ed").

#include "updater/updater.h"

#include <sodium.h>

#include <fstream>
#include <sstream>
#include <vector>
#include <iterator>
#include <string>

namespace plugintest {

struct MinisignKey {
    std::string key_id = std::string(8, '\0');
    std::string pk = std::string(crypto_sign_PUBLICKEYBYTES, '\0');
    std::string sk = std::string(crypto_sign_SECRETKEYBYTES, '\0');

    MinisignKey()
    {
        if (sodium_init() < 0)
            throw std::runtime_error("sodium_init");
        randombytes_buf(key_id.data(), key_id.size());
        crypto_sign_keypair(reinterpret_cast<unsigned char*>(pk.data()), reinterpret_cast<unsigned char*>(sk.data()));
    }

    // The public key file's text.
    std::string public_text() const
    {
        return "untrusted comment: minisign public key test\n" + updater::base64_encode("Ed" + key_id + pk) + "\n";
    }

    std::string sign_raw(std::string const& message) const
    {
        std::string sig(crypto_sign_BYTES, '\0');
        crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr,
            reinterpret_cast<unsigned char const*>(message.data()), message.size(),
            reinterpret_cast<unsigned char const*>(sk.data()));
        return sig;
    }

    // The signature file's text for `content`.
    std::string signature_text(std::string const& content, bool prehashed = true, std::string trusted = "timestamp:1 file:pkg.tar.gz") const
    {
        std::string message = content;
        if (prehashed) {
            // Prehashing swaps the message for its unkeyed 64-byte BLAKE2b hash. The verifier
            // learns which bytes were signed from the tag, "ED" or "Ed", so tag and branch must
            // change together.
            message.assign(crypto_generichash_BYTES_MAX, '\0');
            crypto_generichash(reinterpret_cast<unsigned char*>(message.data()), message.size(),
                reinterpret_cast<unsigned char const*>(content.data()), content.size(), nullptr, 0);
        }
        std::string sig = sign_raw(message);
        // This covers the raw signature bytes followed by the comment's text, without the "trusted
        // comment: " prefix.
        std::string global = sign_raw(sig + trusted);
        return "untrusted comment: signature from minisign secret key\n"
            + updater::base64_encode(std::string(prehashed ? "ED" : "Ed") + key_id + sig) + "\n" + "trusted comment: " + trusted
            + "\n" + updater::base64_encode(global) + "\n";
    }
};

inline std::string read_text(std::string const& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

} // namespace plugintest
