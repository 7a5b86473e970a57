// Writes the seed corpora of the fuzz targets: valid containers and cipher
// texts of every algorithm, and short garbage, in each target's input layout.
// The random words of the containers are fixed, so the seeds come out the same
// on every run. Usage: fuzz_make_seeds <corpus folder>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ciphers/blowfish/blowfish.h"
#include "ciphers/des/des.h"
#include "ciphers/gost/gost.h"
#include "ciphers/registry.h"
#include "ciphers/skipjack/skipjack.h"
#include "ciphers/tea/tea.h"
#include "formats/age/age.h"
#include "formats/age/recipients/pq_keys.h"
#include "fuzz/age_keys.h"
#include "testing/containers.h"
#include "text/codepage.h"
#include "text/password.h"

namespace {

using namespace encdec;
namespace fs = std::filesystem;

// Each call builds a fresh cipher of type C whose random source is a lambda with its own counter,
// so every cipher made here draws the same sequence of words from the start, and its containers
// come out byte for byte the same on each run.
template <class C>
std::unique_ptr<Cipher> WithFixedRandomWords() {
  auto cipher = std::make_unique<C>();
  // The step is added before each word is returned, so the first word is already past the start
  // value; unsigned arithmetic wraps modulo 2^32 instead of overflowing.
  cipher->SetRandomSource(
      [next = std::uint32_t{0x2F1E2D3C}]() mutable { return next += 0x1234567; });
  return cipher;
}

// A cipher object whose containers do not depend on the random source.
std::unique_ptr<Cipher> Create(const Algorithm& a) {
  // Items are matched by exact name; any other item falls through to its registry entry's own
  // factory.
  const std::string_view item = a.item;
  if (item == "BlowFish") return WithFixedRandomWords<BlowFish>();
  if (item == "DES") return WithFixedRandomWords<Des>();
  if (item == "Gost") return WithFixedRandomWords<Gost>();
  if (item == "SkipJack") return WithFixedRandomWords<SkipJack>();
  if (item == "Tea") return WithFixedRandomWords<Tea>();
  return a.create();
}

// Each call makes the folder and its parents if needed, then writes the bytes raw, replacing any
// earlier seed of the same name.
void Save(const fs::path& folder, const std::string& name, const Bytes& bytes) {
  fs::create_directories(folder);
  std::ofstream(folder / name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// The prefix the decrypt targets read: algorithm index and password length, each cut to one byte,
// then the password bytes. Index 3 with "password" gives {3, 8, 'p', ..., 'd'}, 10 bytes.
Bytes Header(std::size_t index, std::string_view password) {
  Bytes b = {static_cast<std::uint8_t>(index), static_cast<std::uint8_t>(password.size())};
  b.insert(b.end(), password.begin(), password.end());
  return b;
}

// a is taken by value, so a temporary or a copy is extended and returned, which lets calls be
// chained.
Bytes Append(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Each byte as the code-page character it stands for, in UTF-16 little-endian.
Bytes AsUtf16(const Bytes& bytes) {
  Bytes out;
  // Each UTF-16 unit is written low byte first, so the character 'A' becomes 41 00.
  for (char16_t c : FromAnsi(bytes)) {
    out.push_back(static_cast<std::uint8_t>(c));
    out.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  return out;
}

// A window-text operation with a text operand (up to 64 units).
Bytes TextOperation(std::uint8_t op, const Bytes& utf16) {
  // The length byte counts UTF-16 units, half the byte count. The window target reads it modulo
  // 65, so an operand of up to 64 units reads back whole.
  Bytes b = {op, static_cast<std::uint8_t>(utf16.size() / 2)};
  return Append(b, utf16);
}

// age files to the fuzz target's key and passphrase, binary and armored, of
// lengths around the 64 KiB chunk. (Their file keys are random, so these
// seeds differ from run to run.)
void SaveAgeSeeds(const fs::path& folder) {
  const age::X25519Identity identity = age::X25519Identity::Parse(fuzz::kAgeIdentity);
  const std::string_view passphrase = fuzz::kAgePassphrase;
  // Empty, one byte, short, exactly one 64 KiB chunk and one byte past it.
  for (const std::size_t length :
       {std::size_t{0}, std::size_t{1}, std::size_t{100}, std::size_t{65536}, std::size_t{65537}}) {
    const Bytes plain(length, 'a');
    for (const age::Armor armor : {age::Armor::kBinary, age::Armor::kArmored}) {
      const std::string shape =
          std::to_string(length) + (armor == age::Armor::kArmored ? "-armored" : "");
      // Both recipient lists are rebuilt for each armor because the pairs below move them away.
      std::vector<age::RecipientPtr> to_key = {
          std::make_shared<age::X25519Recipient>(identity.ToRecipient())};
      std::vector<age::RecipientPtr> to_passphrase = {std::make_shared<age::ScryptRecipient>(
          SecretBytes(passphrase.begin(), passphrase.end()), 2)};
      for (auto& [label, recipients] : {std::pair{"x25519-", std::move(to_key)},
                                        std::pair{"scrypt-", std::move(to_passphrase)}}) {
        // 65536 gives 25 and 65537 gives 26, since 251 × 261 = 65511.
        Bytes stored = {static_cast<std::uint8_t>(length % 251)};  // the piece seed
        age::Encryptor encryptor(recipients, armor);
        // The sink appends each piece the encryptor gives after the leading byte; Finish passes
        // the last piece through the same sink.
        const ByteSink sink = [&stored](std::span<const std::uint8_t> bytes) {
          stored.insert(stored.end(), bytes.begin(), bytes.end());
        };
        encryptor.Update(plain, sink);
        encryptor.Finish(sink);
        // Names such as "scrypt-65537-armored" or "x25519-0".
        Save(folder, label + shape, stored);
      }
    }
  }
}

// Seeds of the post-quantum target: keys of every kind, hybrid files to its
// identity (binary and armored), and ML-KEM ciphertexts and keys.
void SavePostQuantumSeeds(const fs::path& folder) {
  const age::HybridIdentity identity = age::HybridIdentity::Parse(fuzz::kAgeHybridIdentity);
  const std::string recipient = identity.ToRecipient().Encode();
  // One mode byte followed by the body's bytes; every key seed uses mode 0.
  const auto text = [](std::uint8_t mode, std::string_view body) {
    Bytes b = {mode};
    return Append(b, Bytes(body.begin(), body.end()));
  };
  Save(folder, "key-recipient", text(0, recipient));
  Save(folder, "key-identity", text(0, fuzz::kAgeHybridIdentity));
  Save(folder, "key-tag",
       text(0, "age1tag1qt8lw0ual6avlwmwatk888yqnmdamm7xfd0wak53ut6elz5c4swx2yqdj4e"));
  Save(folder, "key-file",
       text(0, "# created: 2026-01-01T00:00:00Z\n# public key: " + recipient + "\n" +
                   fuzz::kAgeHybridIdentity + "\n"));
  for (const std::size_t length : {std::size_t{0}, std::size_t{100}, std::size_t{65537}}) {
    for (const age::Armor armor : {age::Armor::kBinary, age::Armor::kArmored}) {
      // The product is computed in size_t and only its low byte is kept; a length of 0 gives 1.
      Bytes stored = {static_cast<std::uint8_t>(3 * length + 1)};  // mode 1
      age::Encryptor encryptor({std::make_shared<age::HybridRecipient>(identity.ToRecipient())},
                               armor);
      const ByteSink sink = [&stored](std::span<const std::uint8_t> bytes) {
        stored.insert(stored.end(), bytes.begin(), bytes.end());
      };
      encryptor.Update(Bytes(length, 'q'), sink);
      encryptor.Finish(sink);
      Save(folder,
           "file-" + std::to_string(length) + (armor == age::Armor::kArmored ? "-armored" : ""),
           stored);
    }
  }
  Bytes ciphertext = {2};
  ciphertext.resize(1 + 1088, 0x5a);
  Save(folder, "mlkem-ciphertext", ciphertext);
  Bytes key = {2};
  key.resize(1 + 1184, 0x11);
  Save(folder, "mlkem-key", key);
}

}  // namespace

int main(int argc, char** argv) {
  // Exactly one argument, the corpus root; anything else prints usage and returns 2.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  const fs::path root = argv[1];
  const std::string password = "password";
  // An algorithm's place in this list is the index byte of every seed, so the seeds follow the
  // registry's order.
  const std::span<const Algorithm> algorithms = Algorithms();
  const std::vector<std::string> plains = {"", "x", "Some plain text.", std::string(100, 'z')};
  for (std::size_t index = 0; index < algorithms.size(); ++index) {
    const Algorithm& a = algorithms[index];
    std::string item(a.item);
    // A space in an item's name becomes '_' in seed file names.
    for (char& c : item) c = c == ' ' ? '_' : c;
    for (std::size_t p = 0; p < plains.size(); ++p) {
      Bytes stored(plains[p].begin(), plains[p].end());
      // stored starts as the plain bytes and is encrypted in place into the container; the
      // password goes UTF-8, then UTF-16, then password bytes.
      Create(a)->EncryptByte(stored, PasswordBytes(Utf8ToUtf16(password)));
      // For "Some plain text." the name ends in "-16".
      const std::string name = item + "-" + std::to_string(plains[p].size());
      Save(root / "decrypt_byte", name, Append(Header(index, password), stored));
      Save(root / "decrypt_string", name, Append(Header(index, password), AsUtf16(stored)));
      Save(root / "decrypt_stream", name,
           Append(Append(Header(index, password), {static_cast<std::uint8_t>(7 * p + 3)}), stored));
      // AsUtf16 doubles the bytes into units one to one, so only containers of at most 64 bytes
      // fit the 64-unit operand.
      if (stored.size() <= 64) {
        // The window target selects list index byte % 10 − 1, so index + 2 picks list entry index
        // + 1, past "none" and Select, for indexes below 8. Then op 1 sets the password, op 3
        // decrypts the container and op 2 round-trips the plain text.
        Bytes ops = {0, static_cast<std::uint8_t>(index + 2)};  // choose the algorithm
        ops = Append(ops, TextOperation(1, AsUtf16(Bytes(password.begin(), password.end()))));
        ops = Append(ops, TextOperation(3, AsUtf16(stored)));
        ops = Append(ops, TextOperation(2, AsUtf16(Bytes(plains[p].begin(), plains[p].end()))));
        Save(root / "window_text", name, ops);
      }
    }
    // Containers whose size descriptor sits at or just past the edges of its
    // range, or far out of it: a fuzzer could never forge these itself.
    const std::vector<std::pair<std::string, std::pair<std::size_t, std::int32_t>>> descriptors = {
        {"largest", {24, 12}},     {"smallest", {24, 5}},
        {"one-past", {24, 13}},    {"one-below", {24, 4}},
        {"minus-one", {24, -1}},   {"minus-three", {16, -3}},
        {"huge", {24, INT32_MAX}}, {"most-negative", {24, INT32_MIN}},
        {"empty-data", {16, 0}},
    };
    const std::vector<std::string>& block_ciphers = testing::BlockCipherItems();
    const bool block_cipher =
        std::find(block_ciphers.begin(), block_ciphers.end(), a.item) != block_ciphers.end();
    // For a stream cipher the loop stops at once, so only block ciphers get these seeds; the
    // pair's first value also becomes the stream seed's extra byte.
    for (const auto& [label, shape] : descriptors) {
      if (!block_cipher) break;
      const Bytes stored = testing::Seal(a.item, testing::PlainContainer(shape.first, shape.second),
                                         Utf8ToUtf16(password));
      const std::string name = item + "-descriptor-" + label;
      Save(root / "decrypt_byte", name, Append(Header(index, password), stored));
      Save(root / "decrypt_string", name, Append(Header(index, password), AsUtf16(stored)));
      Save(root / "decrypt_stream", name,
           Append(Append(Header(index, password), {static_cast<std::uint8_t>(shape.first)}),
                  stored));
      Bytes ops = {0, static_cast<std::uint8_t>(index + 2)};
      ops = Append(ops, TextOperation(1, AsUtf16(Bytes(password.begin(), password.end()))));
      Save(root / "window_text", name, Append(ops, TextOperation(3, AsUtf16(stored))));
    }
    // Garbage: too short for a container, and whole blocks of noise.
    const Bytes noise = {0x9c, 0x01, 0xff, 0x00, 0x5a, 0xa5, 0x7e, 0x80, 0x13, 0x37, 0xc0, 0xde,
                         0x42, 0x24, 0x66, 0x99, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x81};
    // Prefixes of the 24-byte table; a length of 24 takes all of it.
    for (std::size_t length : {std::size_t{7}, std::size_t{15}, std::size_t{24}}) {
      const Bytes part(noise.begin(), noise.begin() + static_cast<std::ptrdiff_t>(length));
      const std::string name = item + "-noise-" + std::to_string(length);
      // Byte and string seeds use the password "k"; the stream seed's header has length 0 and no
      // password bytes. The string target gets the noise raw, not widened to UTF-16.
      Save(root / "decrypt_byte", name, Append(Header(index, "k"), part));
      Save(root / "decrypt_string", name, Append(Header(index, "k"), part));
      Save(root / "decrypt_stream", name, Append(Header(index, ""), part));
    }
  }
  // Window edits: control characters shown as symbols and a typed character.
  const Bytes controls = {0x00, 0x00, 0x0a, 0x00, 0x41, 0x00, 0x7f, 0x00, 0x85, 0x00};
  const Bytes shown = {0x00, 0x24, 0x0a, 0x24, 0x42, 0x00, 0x21, 0x24, 0xaf, 0x25};
  // Op 4 reads two texts and a cursor byte: 5 units from the 10 bytes of controls, 5 units from
  // shown, then 11, from which the target subtracts 8 to give cursor 3.
  Bytes edit = {4, 5};
  edit = Append(Append(edit, controls), {5});
  edit = Append(Append(edit, shown), {11});
  Save(root / "window_text", "edit", edit);
  // The age targets get folders of their own under the same root.
  SaveAgeSeeds(root / "age_decrypt");
  SavePostQuantumSeeds(root / "age_pq");
  // Op 5 hands the 23-unit text to the name filters.
  Save(root / "window_text", "filter",
       TextOperation(5, AsUtf16(Bytes{'T', 'e', 'a', ' ', '(', 'T', 'e', 'a', ')', '|', '*', '.',
                                      '*', '.', 'E', 'N', 'C', 'R', 'Y', 'P', 'T', 'E', 'D'})));
  return 0;
}
