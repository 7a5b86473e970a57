#include "formats/age/ssh/ssh_keys.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>

#include "crypto/bcrypt_pbkdf.h"
#include "error/error.h"
#include "formats/age/format/base64.h"
#include "formats/age/ssh/ssh_wire.h"

namespace encdec::age {
namespace {

constexpr std::string_view kEd25519Type = "ssh-ed25519";
constexpr std::string_view kRsaType = "ssh-rsa";
constexpr std::string_view kEd25519Label = "age-encryption.org/v1/ssh-ed25519";
constexpr std::string_view kRsaLabel = "age-encryption.org/v1/ssh-rsa";
constexpr std::string_view kOpenSshBegin = "-----BEGIN OPENSSH PRIVATE KEY-----";
constexpr std::string_view kOpenSshEnd = "-----END OPENSSH PRIVATE KEY-----";
constexpr std::string_view kOpenSshMagic{"openssh-key-v1\0", 15};

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

std::span<const std::uint8_t> AsBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string Quoted(std::string_view name) {
  std::string quoted(1, '"');
  quoted.append(name);
  quoted.push_back('"');
  return quoted;
}

struct BnDeleter {
  void operator()(BIGNUM* bn) const { BN_clear_free(bn); }
};
using Bn = std::unique_ptr<BIGNUM, BnDeleter>;
struct PkeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyDeleter>;
struct PkeyCtxDeleter {
  void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxDeleter>;
struct BnCtxDeleter {
  void operator()(BN_CTX* ctx) const { BN_CTX_free(ctx); }
};

Error OpenSslFailure(const char* what) {
  return OwnError(std::string("OpenSSL failed to ") + what + ".");
}

Bn NewBn() {
  Bn bn(BN_new());
  if (!bn) throw std::bad_alloc();
  return bn;
}

// The first 4 bytes of SHA-256 of the key's wire encoding, in base64.
std::string KeyTag(std::span<const std::uint8_t> wire) {
  std::array<std::uint8_t, SHA256_DIGEST_LENGTH> digest;
  SHA256(wire.data(), wire.size(), digest.data());
  return EncodeBase64(std::span<const std::uint8_t>(digest.data(), 4));
}

Error StanzaError(std::string_view type, const std::string& what) {
  return OwnError("The age header has an invalid " + std::string(type) + " stanza (" + what +
                  "): the file is damaged or was not made by a conforming age implementation.");
}

// ---- Ed25519 ----------------------------------------------------------------------------

// The Montgomery u-coordinate of an Ed25519 public key, u = (1 + y) / (1 - y)
// mod 2^255 - 19, after checking that the key is a point on the curve.
std::optional<PublicKey> Ed25519ToX25519(std::span<const std::uint8_t> ed25519) {
  if (ed25519.size() != kKeySize) return std::nullopt;
  std::unique_ptr<BN_CTX, BnCtxDeleter> ctx(BN_CTX_new());
  Bn p = NewBn(), y = NewBn(), one = NewBn(), num = NewBn(), den = NewBn(), u = NewBn();
  Bn d = NewBn(), y2 = NewBn(), t = NewBn(), exponent = NewBn();
  std::array<std::uint8_t, kKeySize> encoded;
  std::copy(ed25519.begin(), ed25519.end(), encoded.begin());
  encoded[31] &= 0x7f;  // the sign of x
  bool ok = ctx && BN_set_word(p.get(), 1) && BN_lshift(p.get(), p.get(), 255) &&
            BN_sub_word(p.get(), 19) && BN_lebin2bn(encoded.data(), kKeySize, y.get()) &&
            BN_nnmod(y.get(), y.get(), p.get(), ctx.get()) && BN_set_word(one.get(), 1);
  if (!ok) throw OpenSslFailure("compute with big numbers");
  // On the curve: x^2 = (y^2 - 1) / (d y^2 + 1) must be a square, where
  // d = -121665 / 121666.
  ok = BN_set_word(t.get(), 121666) &&
       BN_mod_inverse(t.get(), t.get(), p.get(), ctx.get()) != nullptr &&
       BN_set_word(d.get(), 121665) && BN_sub(d.get(), p.get(), d.get()) &&
       BN_mod_mul(d.get(), d.get(), t.get(), p.get(), ctx.get()) &&
       BN_mod_sqr(y2.get(), y.get(), p.get(), ctx.get()) &&
       BN_mod_sub(num.get(), y2.get(), one.get(), p.get(), ctx.get()) &&
       BN_mod_mul(den.get(), d.get(), y2.get(), p.get(), ctx.get()) &&
       BN_mod_add(den.get(), den.get(), one.get(), p.get(), ctx.get());
  if (!ok) throw OpenSslFailure("compute with big numbers");
  if (BN_is_zero(den.get()) || BN_mod_inverse(den.get(), den.get(), p.get(), ctx.get()) == nullptr)
    return std::nullopt;
  ok = BN_mod_mul(t.get(), num.get(), den.get(), p.get(), ctx.get()) &&
       BN_sub(exponent.get(), p.get(), one.get()) && BN_rshift1(exponent.get(), exponent.get()) &&
       BN_mod_exp(t.get(), t.get(), exponent.get(), p.get(), ctx.get());
  if (!ok) throw OpenSslFailure("compute with big numbers");
  if (!BN_is_zero(t.get()) && !BN_is_one(t.get())) return std::nullopt;
  // The identity point (y = 1) has no Montgomery form.
  ok = BN_mod_add(num.get(), one.get(), y.get(), p.get(), ctx.get()) &&
       BN_mod_sub(den.get(), one.get(), y.get(), p.get(), ctx.get());
  if (!ok) throw OpenSslFailure("compute with big numbers");
  if (BN_is_zero(den.get())) return std::nullopt;
  ok = BN_mod_inverse(den.get(), den.get(), p.get(), ctx.get()) != nullptr &&
       BN_mod_mul(u.get(), num.get(), den.get(), p.get(), ctx.get());
  PublicKey out;
  if (!ok || BN_bn2lebinpad(u.get(), out.data(), kKeySize) != kKeySize) {
    throw OpenSslFailure("compute with big numbers");
  }
  return out;
}

// HKDF-SHA-256 with the key's wire encoding as salt and empty input key
// material, as age derives the tweak; OpenSSL's HKDF refuses an empty input,
// so its two HMAC steps are spelled out (one 32-byte output block).
Key Ed25519Tweak(std::span<const std::uint8_t> wire) {
  const Mac pseudo_random_key = HmacSha256(wire, {});
  Bytes info(kEd25519Label.begin(), kEd25519Label.end());
  info.push_back(1);
  const Mac block = HmacSha256(pseudo_random_key, info);
  Key tweak;
  std::copy(block.begin(), block.end(), tweak.begin());
  return tweak;
}

Key Ed25519WrapKey(std::span<const std::uint8_t> wire, const Key& shared,
                   std::span<const std::uint8_t> share, const PublicKey& recipient) {
  const Key tweak = Ed25519Tweak(wire);
  const std::optional<Key> tweaked = X25519SharedSecret(tweak, shared);
  if (!tweaked) throw OwnError("The ssh-ed25519 shared secret is a low-order point.");
  std::array<std::uint8_t, 2 * kKeySize> salt;
  std::copy(share.begin(), share.end(), salt.begin());
  std::copy(recipient.begin(), recipient.end(), salt.begin() + kKeySize);
  return HkdfSha256(*tweaked, salt, kEd25519Label);
}

// An OpenSSH public key line (without comment) of a key's wire encoding.
std::string PublicKeyText(std::string_view type, std::span<const std::uint8_t> wire) {
  return std::string(type) + " " + EncodeBase64(wire, Padding::kPadded);
}

class SshEd25519Recipient final : public Recipient {
 public:
  SshEd25519Recipient(Bytes wire, const PublicKey& montgomery)
      : wire_(std::move(wire)), tag_(KeyTag(wire_)), key_(montgomery) {}

  std::vector<Stanza> Wrap(const FileKey& file_key) const override {
    Key ephemeral;
    RandomBytes(ephemeral);
    const PublicKey share = X25519PublicKey(ephemeral);
    const std::optional<Key> shared = X25519SharedSecret(ephemeral, key_);
    if (!shared) throw OwnError("The ssh-ed25519 recipient is not a usable key.");
    const Key wrap_key = Ed25519WrapKey(wire_, *shared, share, key_);
    const auto body = WrapFileKey(wrap_key, file_key);
    return {Stanza{
        std::string(kEd25519Type), {tag_, EncodeBase64(share)}, Bytes(body.begin(), body.end())}};
  }

 private:
  Bytes wire_;
  std::string tag_;
  PublicKey key_;
};

class SshEd25519Identity final : public Identity {
 public:
  // seed: the 32-byte Ed25519 private key; public_key its public key.
  SshEd25519Identity(std::span<const std::uint8_t> seed, std::span<const std::uint8_t> public_key)
      : wire_(WireOfEd25519(public_key)), tag_(KeyTag(wire_)) {
    const std::optional<PublicKey> montgomery = Ed25519ToX25519(public_key);
    if (!montgomery) throw OwnError("its Ed25519 public key is not a point on the curve");
    public_key_ = *montgomery;
    SecretArray<std::uint8_t, SHA512_DIGEST_LENGTH> digest;
    SHA512(seed.data(), seed.size(), digest.data());
    std::copy_n(digest.begin(), kKeySize, secret_.begin());
  }

  static Bytes WireOfEd25519(std::span<const std::uint8_t> public_key) {
    WireWriter writer;
    writer.String(AsBytes(kEd25519Type));
    writer.String(public_key);
    return writer.Take();
  }

  const std::string& Tag() const { return tag_; }
  std::string RecipientText() const override { return PublicKeyText(kEd25519Type, wire_); }

  std::optional<FileKey> Unwrap(std::span<const Stanza> stanzas) const override {
    for (const Stanza& stanza : stanzas) {
      if (stanza.type != kEd25519Type) continue;
      if (stanza.args.size() != 2)
        throw StanzaError(kEd25519Type, "it needs exactly two arguments");
      if (stanza.args[0] != tag_) continue;
      const std::optional<Bytes> share = DecodeBase64(stanza.args[1]);
      if (!share || share->size() != kKeySize) {
        throw StanzaError(kEd25519Type, "its share is not canonical base64 of 32 bytes");
      }
      if (stanza.body.size() != kFileKeySize + kTagSize) {
        throw StanzaError(kEd25519Type, "its body is not 32 bytes");
      }
      const std::optional<Key> shared = X25519SharedSecret(
          secret_, std::span<const std::uint8_t, kKeySize>(share->data(), kKeySize));
      if (!shared) throw StanzaError(kEd25519Type, "its share is a low-order point");
      const Key wrap_key = Ed25519WrapKey(wire_, *shared, *share, public_key_);
      std::optional<FileKey> file_key = UnwrapFileKey(wrap_key, stanza.body);
      if (!file_key) {
        throw OwnError(
            "The ssh-ed25519 stanza addressed to this SSH key cannot be opened with it: the file "
            "was damaged, or made for another key with the same tag.");
      }
      return file_key;
    }
    return std::nullopt;
  }

 private:
  Bytes wire_;
  std::string tag_;
  Key secret_;
  PublicKey public_key_;
};

// ---- RSA ----------------------------------------------------------------------------------

Bn BnFromMpint(std::span<const std::uint8_t> mpint) {
  if (!mpint.empty() && (mpint[0] & 0x80) != 0) throw OwnError("a negative number");
  Bn bn(BN_bin2bn(mpint.data(), static_cast<int>(mpint.size()), nullptr));
  if (!bn) throw std::bad_alloc();
  return bn;
}

// The SSH wire encoding of an mpint: big-endian, a zero byte first when the
// top bit is set.
void WriteMpint(WireWriter& writer, const BIGNUM* bn) {
  SecretBytes bytes(static_cast<std::size_t>(BN_num_bytes(bn)) + 1);
  bytes[0] = 0;
  BN_bn2bin(bn, bytes.data() + 1);
  const bool pad = bytes.size() > 1 && (bytes[1] & 0x80) != 0;
  writer.String(std::span<const std::uint8_t>(bytes).subspan(pad ? 0 : 1));
}

Bn PkeyNumber(const EVP_PKEY* key, const char* name) {
  BIGNUM* bn = nullptr;
  if (EVP_PKEY_get_bn_param(key, name, &bn) != 1) throw OpenSslFailure("read an RSA key");
  return Bn(bn);
}

Bytes WireOfRsa(const EVP_PKEY* key) {
  WireWriter writer;
  writer.String(AsBytes(kRsaType));
  WriteMpint(writer, PkeyNumber(key, OSSL_PKEY_PARAM_RSA_E).get());
  WriteMpint(writer, PkeyNumber(key, OSSL_PKEY_PARAM_RSA_N).get());
  return writer.Take();
}

// An RSA key from its numbers: public (n, e) or, with d, p and q, private.
Pkey RsaKey(const BIGNUM* n, const BIGNUM* e, const BIGNUM* d = nullptr, const BIGNUM* p = nullptr,
            const BIGNUM* q = nullptr) {
  std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)> build(OSSL_PARAM_BLD_new(),
                                                                        OSSL_PARAM_BLD_free);
  if (!build) throw std::bad_alloc();
  bool ok = OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_N, n) &&
            OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_E, e);
  Bn dp, dq, qinv;
  if (d != nullptr) {
    std::unique_ptr<BN_CTX, BnCtxDeleter> ctx(BN_CTX_secure_new());
    dp = NewBn(), dq = NewBn(), qinv = NewBn();
    Bn p1 = NewBn(), q1 = NewBn();
    ok = ok && ctx && BN_sub(p1.get(), p, BN_value_one()) && BN_sub(q1.get(), q, BN_value_one()) &&
         BN_mod(dp.get(), d, p1.get(), ctx.get()) && BN_mod(dq.get(), d, q1.get(), ctx.get()) &&
         BN_mod_inverse(qinv.get(), q, p, ctx.get()) != nullptr &&
         OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_D, d) &&
         OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_FACTOR1, p) &&
         OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_FACTOR2, q) &&
         OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_EXPONENT1, dp.get()) &&
         OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_EXPONENT2, dq.get()) &&
         OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_COEFFICIENT1, qinv.get());
  }
  if (!ok) throw OwnError("its RSA numbers are not a valid key");
  std::unique_ptr<OSSL_PARAM, decltype(&OSSL_PARAM_free)> params(
      OSSL_PARAM_BLD_to_param(build.get()), OSSL_PARAM_free);
  PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  EVP_PKEY* key = nullptr;
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
      EVP_PKEY_fromdata(ctx.get(), &key, d != nullptr ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY,
                        params.get()) != 1) {
    throw OwnError("its RSA numbers are not a valid key");
  }
  return Pkey(key);
}

// The public exponents RSA keys really have: odd, from 3 up to 2^31 - 1.
// ssh-keygen makes 65537; an exponent of 1 leaves the file key in the clear,
// an even one is no RSA key at all, and one beyond 2^31 - 1 is refused by
// age too (its RSA checks stop there).
void CheckRsaExponent(const EVP_PKEY* key) {
  const Bn e = PkeyNumber(key, OSSL_PKEY_PARAM_RSA_E);
  if (!BN_is_odd(e.get()) || BN_is_one(e.get()) || BN_num_bits(e.get()) > 31) {
    throw OwnError(
        "its RSA public exponent is not an odd number from 3 to 2^31 - 1, as every real RSA key's "
        "is (ssh-keygen makes 65537); such a key would not keep the file secret");
  }
}

void CheckRsaKey(const EVP_PKEY* key) {
  const int bits = EVP_PKEY_get_bits(key);
  if (bits < kMinRsaBits) {
    throw OwnError("the RSA key has " + std::to_string(bits) + " bits, fewer than the " +
                   std::to_string(kMinRsaBits) + " age requires; use a larger or an Ed25519 key");
  }
  CheckRsaExponent(key);
}

PkeyCtx OaepContext(EVP_PKEY* key, bool encrypt) {
  PkeyCtx ctx(EVP_PKEY_CTX_new(key, nullptr));
  if (!ctx ||
      (encrypt ? EVP_PKEY_encrypt_init(ctx.get()) : EVP_PKEY_decrypt_init(ctx.get())) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING) != 1 ||
      EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), EVP_sha256()) != 1 ||
      EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), EVP_sha256()) != 1) {
    throw OpenSslFailure("set up RSA-OAEP");
  }
  void* label = OPENSSL_memdup(kRsaLabel.data(), kRsaLabel.size());
  if (label == nullptr ||
      EVP_PKEY_CTX_set0_rsa_oaep_label(ctx.get(), label, static_cast<int>(kRsaLabel.size())) != 1) {
    OPENSSL_free(label);
    throw OpenSslFailure("set up RSA-OAEP");
  }
  return ctx;
}

class SshRsaRecipient final : public Recipient {
 public:
  explicit SshRsaRecipient(Pkey key) : key_(std::move(key)), tag_(KeyTag(WireOfRsa(key_.get()))) {}

  std::vector<Stanza> Wrap(const FileKey& file_key) const override {
    PkeyCtx ctx = OaepContext(key_.get(), true);
    std::size_t size = 0;
    if (EVP_PKEY_encrypt(ctx.get(), nullptr, &size, file_key.data(), file_key.size()) != 1) {
      throw OpenSslFailure("encrypt with RSA-OAEP");
    }
    Bytes body(size);
    if (EVP_PKEY_encrypt(ctx.get(), body.data(), &size, file_key.data(), file_key.size()) != 1) {
      throw OpenSslFailure("encrypt with RSA-OAEP");
    }
    body.resize(size);
    return {Stanza{std::string(kRsaType), {tag_}, std::move(body)}};
  }

 private:
  Pkey key_;
  std::string tag_;
};

class SshRsaIdentity final : public Identity {
 public:
  explicit SshRsaIdentity(Pkey key) : key_(std::move(key)), tag_(KeyTag(WireOfRsa(key_.get()))) {}

  const std::string& Tag() const { return tag_; }
  std::string RecipientText() const override {
    return PublicKeyText(kRsaType, WireOfRsa(key_.get()));
  }

  std::optional<FileKey> Unwrap(std::span<const Stanza> stanzas) const override {
    for (const Stanza& stanza : stanzas) {
      if (stanza.type != kRsaType) continue;
      if (stanza.args.size() != 1) throw StanzaError(kRsaType, "it needs exactly one argument");
      if (stanza.args[0] != tag_) continue;
      PkeyCtx ctx = OaepContext(key_.get(), false);
      SecretBytes plain(static_cast<std::size_t>(EVP_PKEY_get_size(key_.get())));
      std::size_t size = plain.size();
      if (EVP_PKEY_decrypt(ctx.get(), plain.data(), &size, stanza.body.data(),
                           stanza.body.size()) != 1 ||
          size != kFileKeySize) {
        throw OwnError(
            "The ssh-rsa stanza addressed to this SSH key cannot be opened with it: the file was "
            "damaged, or made for another key with the same tag.");
      }
      FileKey file_key;
      std::copy_n(plain.begin(), kFileKeySize, file_key.begin());
      return file_key;
    }
    return std::nullopt;
  }

 private:
  Pkey key_;
  std::string tag_;
};

// ---- Public key lines ---------------------------------------------------------------------

struct PublicKeyLine {
  std::string type;
  Bytes wire;
};

PublicKeyLine SplitPublicKeyLine(std::string_view line) {
  const auto space = [](char c) { return c == ' ' || c == '\t'; };
  const auto word_end = std::find_if(line.begin(), line.end(), space);
  PublicKeyLine key{std::string(line.begin(), word_end), {}};
  std::string_view rest = line.substr(static_cast<std::size_t>(word_end - line.begin()));
  const std::size_t start = rest.find_first_not_of(" \t");
  rest = start == std::string_view::npos ? std::string_view() : rest.substr(start);
  // The key ends at a space, or at the line's end where there is no comment.
  const std::string_view base64 = rest.substr(0, rest.find_first_of(" \t\r\n"));
  std::optional<Bytes> wire = DecodeBase64(base64, Padding::kPadded);
  if (!wire) throw OwnError("its key is not valid base64");
  key.wire = std::move(*wire);
  return key;
}

// A recipient from the wire encoding of a public key of the given type.
std::unique_ptr<Recipient> RecipientFromWire(std::string_view type,
                                             std::span<const std::uint8_t> wire) {
  WireReader reader(wire);
  if (reader.Text() != type) throw OwnError("its key type and its encoded key disagree");
  if (type == kEd25519Type) {
    const std::span<const std::uint8_t> key = reader.String();
    reader.ExpectEnd();
    const std::optional<PublicKey> montgomery = Ed25519ToX25519(key);
    if (!montgomery) throw OwnError("its Ed25519 key is not a point on the curve");
    return std::make_unique<SshEd25519Recipient>(Bytes(wire.begin(), wire.end()), *montgomery);
  }
  const Bn e = BnFromMpint(reader.String());
  const Bn n = BnFromMpint(reader.String());
  reader.ExpectEnd();
  Pkey key = RsaKey(n.get(), e.get());
  CheckRsaKey(key.get());
  return std::make_unique<SshRsaRecipient>(std::move(key));
}

// ---- Private key files --------------------------------------------------------------------

// The tag of the public key in wire encoding, and its type.
struct PublicKeyInfo {
  std::string type;
  std::string tag;
  Bytes wire;
};

PublicKeyInfo InfoOfWire(std::span<const std::uint8_t> wire) {
  WireReader reader(wire);
  return {std::string(reader.Text()), KeyTag(wire), Bytes(wire.begin(), wire.end())};
}

// An identity with the tag of its public key, to check against the public
// key a file states.
struct OpenedKey {
  std::unique_ptr<Identity> identity;
  std::string tag;
};

// The identity in a private section (decrypted, when protected): check
// words, then the key. Check words that differ mean a wrong passphrase for a
// protected key, and damage for one that is not.
OpenedKey IdentityFromPrivateSection(std::span<const std::uint8_t> section, bool decrypted) {
  WireReader reader(section);
  const std::uint32_t check1 = reader.Word();
  const std::uint32_t check2 = reader.Word();
  if (check1 != check2) {
    throw OwnError(decrypted ? "incorrect passphrase"
                             : "its two check words differ, so the key file is damaged");
  }
  const std::string type(reader.Text());
  OpenedKey opened;
  if (type == kEd25519Type) {
    const std::span<const std::uint8_t> public_key = reader.String();
    const std::span<const std::uint8_t> secret = reader.String();
    if (public_key.size() != kKeySize || secret.size() != 2 * kKeySize ||
        !std::equal(public_key.begin(), public_key.end(), secret.begin() + kKeySize)) {
      throw OwnError("its Ed25519 key is malformed");
    }
    auto identity = std::make_unique<SshEd25519Identity>(secret.first(kKeySize), public_key);
    opened.tag = identity->Tag();
    opened.identity = std::move(identity);
  } else if (type == kRsaType) {
    const Bn n = BnFromMpint(reader.String());
    const Bn e = BnFromMpint(reader.String());
    const Bn d = BnFromMpint(reader.String());
    reader.String();  // iqmp, recomputed from p and q
    const Bn p = BnFromMpint(reader.String());
    const Bn q = BnFromMpint(reader.String());
    Pkey key = RsaKey(n.get(), e.get(), d.get(), p.get(), q.get());
    CheckRsaKey(key.get());
    auto identity = std::make_unique<SshRsaIdentity>(std::move(key));
    opened.tag = identity->Tag();
    opened.identity = std::move(identity);
  } else {
    throw OwnError("its type is " + type + ", and age uses only ssh-ed25519 and ssh-rsa keys");
  }
  reader.String();  // the comment
  // Padding: 1, 2, 3 … up to the cipher's block size.
  std::uint8_t expected = 1;
  while (!reader.AtEnd()) {
    if (reader.Byte() != expected++) throw OwnError("its padding is malformed");
  }
  return opened;
}

// The identity of a key, after checking it against the public key stated
// beside it (in the file, or in its ".pub" file).
std::unique_ptr<Identity> Matching(OpenedKey opened, const std::optional<PublicKeyInfo>& stated) {
  if (stated && opened.tag != stated->tag) {
    throw OwnError("its private key does not match its public key");
  }
  return std::move(opened.identity);
}

// The cipher of a protected OpenSSH key: key and IV from bcrypt_pbkdf.
const EVP_CIPHER* OpenSshCipher(std::string_view name) {
  if (name == "aes256-ctr") return EVP_aes_256_ctr();
  if (name == "aes192-ctr") return EVP_aes_192_ctr();
  if (name == "aes128-ctr") return EVP_aes_128_ctr();
  if (name == "aes256-cbc") return EVP_aes_256_cbc();
  if (name == "aes192-cbc") return EVP_aes_192_cbc();
  if (name == "aes128-cbc") return EVP_aes_128_cbc();
  return nullptr;
}

SecretBytes DecryptSection(const EVP_CIPHER* cipher, std::span<const std::uint8_t> kdf_options,
                           std::span<const std::uint8_t> encrypted, const SecretBytes& passphrase) {
  WireReader options(kdf_options);
  const std::span<const std::uint8_t> salt = options.String();
  const std::uint32_t rounds = options.Word();
  options.ExpectEnd();
  // ssh-keygen writes 16 rounds unless told otherwise (-a); each takes some
  // 20 ms, so far more would keep the program busy for hours.
  constexpr std::uint32_t kMaxRounds = 1024;
  if (rounds == 0 || rounds > kMaxRounds) {
    throw OwnError("its bcrypt round count, " + std::to_string(rounds) +
                   ", is outside 1 to 1024; re-protect it with \"ssh-keygen -p -a 16\"");
  }
  const auto key_size = static_cast<std::size_t>(EVP_CIPHER_get_key_length(cipher));
  const auto iv_size = static_cast<std::size_t>(EVP_CIPHER_get_iv_length(cipher));
  const auto block = static_cast<std::size_t>(EVP_CIPHER_get_block_size(cipher));
  if (encrypted.size() % std::max<std::size_t>(block, 16) != 0) {
    throw OwnError("its encrypted part is not a whole number of blocks");
  }
  SecretBytes key_iv(key_size + iv_size);
  crypto::BcryptPbkdf(passphrase, salt, rounds, key_iv);
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                      EVP_CIPHER_CTX_free);
  SecretBytes plain(encrypted.size() + block);
  int size = 0;
  int last = 0;
  if (!ctx ||
      EVP_DecryptInit_ex(ctx.get(), cipher, nullptr, key_iv.data(), key_iv.data() + key_size) !=
          1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 ||
      EVP_DecryptUpdate(ctx.get(), plain.data(), &size, encrypted.data(),
                        static_cast<int>(encrypted.size())) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), plain.data() + size, &last) != 1) {
    throw OpenSslFailure("decrypt the private key");
  }
  plain.resize(static_cast<std::size_t>(size + last));
  return plain;
}

// A private key that is opened with its passphrase when a stanza is for it,
// once per run: the opened key serves every later file, and a failure to open
// it (a wrong passphrase) stands for every later file too, without asking or
// running bcrypt again.
class EncryptedSshIdentity final : public Identity {
 public:
  using Opener = std::function<std::unique_ptr<Identity>(const SecretBytes& passphrase)>;
  EncryptedSshIdentity(std::optional<PublicKeyInfo> info, Opener open, PassphraseSource source,
                       std::string name)
      : info_(std::move(info)),
        open_(std::move(open)),
        source_(std::move(source)),
        name_(std::move(name)) {}

  std::optional<FileKey> Unwrap(std::span<const Stanza> stanzas) const override {
    const bool addressed =
        !info_ || std::any_of(stanzas.begin(), stanzas.end(), [this](const Stanza& stanza) {
          return stanza.type == info_->type && !stanza.args.empty() && stanza.args[0] == info_->tag;
        });
    if (!addressed) return std::nullopt;
    std::lock_guard lock(mutex_);
    if (failure_) throw OwnError(*failure_);
    if (!opened_) {
      try {
        Open();
      } catch (const Error& error) {
        failure_ = error.Message();
        throw;
      }
    }
    return opened_->Unwrap(stanzas);
  }
  // Known without the passphrase when the file states its public key.
  std::string RecipientText() const override {
    if (info_) return PublicKeyText(info_->type, info_->wire);
    std::lock_guard lock(mutex_);
    if (!opened_) Open();
    return opened_->RecipientText();
  }

 private:
  void Open() const {
    if (!source_) {
      throw OwnError("The SSH key " + Quoted(name_) +
                     " is protected by a passphrase, and there is no way to ask for it.");
    }
    const SecretBytes passphrase = source_();
    try {
      opened_ = open_(passphrase);
    } catch (const Error& error) {
      throw OwnError("Cannot open the SSH key " + Quoted(name_) + ": " + error.Message() + ".");
    }
  }

  std::optional<PublicKeyInfo> info_;
  Opener open_;
  PassphraseSource source_;
  std::string name_;
  mutable std::mutex mutex_;
  mutable std::unique_ptr<Identity> opened_;
  mutable std::optional<std::string> failure_;
};

std::unique_ptr<Identity> ParseOpenSshKey(std::string_view text, std::string_view name,
                                          PassphraseSource passphrase) {
  const std::size_t begin = text.find(kOpenSshBegin);
  const std::size_t end = text.find(kOpenSshEnd);
  if (begin == std::string_view::npos || end == std::string_view::npos || end < begin) {
    throw OwnError("its armor lines are missing");
  }
  std::string base64;
  for (char c : text.substr(begin + kOpenSshBegin.size(), end - begin - kOpenSshBegin.size())) {
    if (c != '\n' && c != '\r' && c != ' ' && c != '\t') base64.push_back(c);
  }
  std::optional<Bytes> decoded = DecodeBase64(base64, Padding::kPadded);
  SecureWipe(base64.data(), base64.size());
  if (!decoded) throw OwnError("its base64 is malformed");
  const auto blob = std::make_shared<SecretBytes>(decoded->begin(), decoded->end());
  SecureWipe(decoded->data(), decoded->size());
  WireReader reader(*blob);
  if (!reader.Starts(AsBytes(kOpenSshMagic))) throw OwnError("it is not an openssh-key-v1 file");
  const std::string cipher_name(reader.Text());
  const std::string kdf_name(reader.Text());
  const std::span<const std::uint8_t> kdf_options = reader.String();
  if (reader.Word() != 1) throw OwnError("it holds more than one key");
  const std::span<const std::uint8_t> public_key = reader.String();
  const std::span<const std::uint8_t> section = reader.String();
  reader.ExpectEnd();
  const PublicKeyInfo info = InfoOfWire(public_key);
  if (info.type != kEd25519Type && info.type != kRsaType) {
    throw OwnError("its type is " + info.type + ", and age uses only ssh-ed25519 and ssh-rsa keys");
  }
  if (cipher_name == "none") {
    if (kdf_name != "none") throw OwnError("it names a key derivation but no cipher");
    return Matching(IdentityFromPrivateSection(section, false), info);
  }
  const EVP_CIPHER* cipher = OpenSshCipher(cipher_name);
  if (cipher == nullptr || kdf_name != "bcrypt") {
    throw OwnError("it is protected with " + cipher_name + " and " + kdf_name +
                   ", which this program cannot open; re-protect it with \"ssh-keygen -p -Z "
                   "aes256-ctr\"");
  }
  auto open = [blob, cipher, kdf_options, section,
               info](const SecretBytes& secret) -> std::unique_ptr<Identity> {
    const SecretBytes plain = DecryptSection(cipher, kdf_options, section, secret);
    return Matching(IdentityFromPrivateSection(plain, true), info);
  };
  return std::make_unique<EncryptedSshIdentity>(info, std::move(open), std::move(passphrase),
                                                std::string(name));
}

// A PEM private key through OpenSSL (PKCS#1 RSA, PKCS#8, encrypted or not).
OpenedKey IdentityFromPem(std::string_view text, const SecretBytes* passphrase) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(
      BIO_new_mem_buf(text.data(), static_cast<int>(text.size())), BIO_free);
  if (!bio) throw std::bad_alloc();
  const auto callback = [](char* buffer, int size, int, void* data) -> int {
    const auto* secret = static_cast<const SecretBytes*>(data);
    if (secret == nullptr || secret->size() > static_cast<std::size_t>(size)) return -1;
    std::copy(secret->begin(), secret->end(), buffer);
    return static_cast<int>(secret->size());
  };
  Pkey key(
      PEM_read_bio_PrivateKey(bio.get(), nullptr, callback, const_cast<SecretBytes*>(passphrase)));
  if (!key) {
    throw OwnError(passphrase != nullptr ? "incorrect passphrase, or a malformed PEM key"
                                         : "it is not a PEM private key OpenSSL can read");
  }
  if (EVP_PKEY_is_a(key.get(), "RSA")) {
    CheckRsaKey(key.get());
    auto identity = std::make_unique<SshRsaIdentity>(std::move(key));
    std::string tag = identity->Tag();
    return {std::move(identity), std::move(tag)};
  }
  if (EVP_PKEY_is_a(key.get(), "ED25519")) {
    SecretArray<std::uint8_t, kKeySize> seed;
    PublicKey public_key;
    std::size_t seed_size = seed.size();
    std::size_t public_size = public_key.size();
    if (EVP_PKEY_get_raw_private_key(key.get(), seed.data(), &seed_size) != 1 ||
        EVP_PKEY_get_raw_public_key(key.get(), public_key.data(), &public_size) != 1) {
      throw OpenSslFailure("read an Ed25519 key");
    }
    auto identity = std::make_unique<SshEd25519Identity>(seed, public_key);
    std::string tag = identity->Tag();
    return {std::move(identity), std::move(tag)};
  }
  throw OwnError("it is neither an RSA nor an Ed25519 key; age uses only those SSH keys");
}

std::unique_ptr<Identity> ParsePemKey(std::string_view text, std::string_view name,
                                      PassphraseSource passphrase,
                                      std::optional<std::string_view> public_key_line) {
  const bool encrypted = text.find("ENCRYPTED") != std::string_view::npos;
  if (!encrypted) return std::move(IdentityFromPem(text, nullptr).identity);
  std::optional<PublicKeyInfo> info;
  if (public_key_line) {
    const PublicKeyLine line = SplitPublicKeyLine(*public_key_line);
    info = InfoOfWire(line.wire);
  }
  auto open = [pem = std::make_shared<SecretBytes>(text.begin(), text.end()),
               info](const SecretBytes& secret) {
    const std::string_view pem_text(reinterpret_cast<const char*>(pem->data()), pem->size());
    return Matching(IdentityFromPem(pem_text, &secret), info);
  };
  return std::make_unique<EncryptedSshIdentity>(std::move(info), std::move(open),
                                                std::move(passphrase), std::string(name));
}

}  // namespace

bool IsSshPublicKeyLine(std::string_view line) {
  return StartsWith(line, "ssh-") || StartsWith(line, "ecdsa-") || StartsWith(line, "sk-");
}

std::optional<std::string> UnsupportedSshKeyType(std::string_view line) {
  if (!IsSshPublicKeyLine(line)) return std::nullopt;
  const std::string type(line.substr(0, line.find_first_of(" \t")));
  if (type == kEd25519Type || type == kRsaType) return std::nullopt;
  return type;
}

std::optional<int> UndersizedRsaKeyBits(std::string_view line) {
  if (!StartsWith(line, kRsaType)) return std::nullopt;
  try {
    const PublicKeyLine key = SplitPublicKeyLine(line);
    WireReader reader(key.wire);
    if (key.type != kRsaType || reader.Text() != kRsaType) return std::nullopt;
    const Bn e = BnFromMpint(reader.String());
    const Bn n = BnFromMpint(reader.String());
    reader.ExpectEnd();
    const int bits = BN_num_bits(n.get());
    if (bits < kMinRsaBits) return bits;
  } catch (const Error&) {
    // A malformed line is no key at all: the caller refuses it.
  }
  return std::nullopt;
}

std::unique_ptr<Recipient> ParseSshRecipient(std::string_view line) {
  try {
    if (std::optional<std::string> other = UnsupportedSshKeyType(line)) {
      throw OwnError("its type is " + *other +
                     ", and age encrypts only to ssh-ed25519 and ssh-rsa keys");
    }
    const PublicKeyLine key = SplitPublicKeyLine(line);
    return RecipientFromWire(key.type, key.wire);
  } catch (const Error& error) {
    throw OwnError("Unusable SSH recipient: " + error.Message() + ".");
  }
}

bool IsSshPrivateKeyFile(std::string_view text) {
  const std::size_t start = text.find_first_not_of(" \t\r\n");
  const std::string_view body = start == std::string_view::npos ? "" : text.substr(start);
  return StartsWith(body, kOpenSshBegin) || StartsWith(body, "-----BEGIN RSA PRIVATE KEY-----") ||
         StartsWith(body, "-----BEGIN PRIVATE KEY-----") ||
         StartsWith(body, "-----BEGIN ENCRYPTED PRIVATE KEY-----");
}

std::unique_ptr<Identity> ParseSshIdentity(std::string_view text, std::string_view name,
                                           PassphraseSource passphrase,
                                           std::optional<std::string_view> public_key_line) {
  try {
    if (text.find(kOpenSshBegin) != std::string_view::npos) {
      return ParseOpenSshKey(text, name, std::move(passphrase));
    }
    return ParsePemKey(text, name, std::move(passphrase), public_key_line);
  } catch (const Error& error) {
    throw OwnError("Cannot use the SSH key " + Quoted(name) + ": " + error.Message() + ".");
  }
}

}  // namespace encdec::age
