/*
 * Streams age files both ways. Encryptor does all header work in its constructor: it draws a
 * random file key, collects every recipient's stanzas, checks they are readable, computes the
 * header MAC and appends a random payload nonce, leaving Update and Finish only to emit that
 * header once and then the sealed payload, wrapped in armor when asked. Decryptor holds the first
 * bytes until Classify can tell binary from armored, then sends binary bytes straight to Binary,
 * or armored bytes through ArmorReader, whose output reaches Binary by way of binary_sink_. Binary
 * fills the header parser, unlocks the file key with the identities, collects the nonce and then
 * feeds the payload opener. Both classes set sink_ before each call that writes through
 * binary_sink_, because that lambda reads it at call time.
 */
#include "formats/age/age.h"

#include <algorithm>
#include <string_view>

#include "error/error.h"
#include "formats/age/format/stanza_kinds.h"

namespace encdec::age {
namespace {

// More leading whitespace than this means the input is not age; kDetectSize leaves room for this
// much plus the armor line.
constexpr std::size_t kMaxLeadingWhitespace = 1024;
// What the header has after its MAC input: a space, the MAC in base64 and a
// line feed.
constexpr std::size_t kMacLineSize = 1 + 43 + 1;

// A view over the same memory, not a copy, so it is valid only while bytes is.
std::string_view AsText(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::span<const std::uint8_t> AsBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Whether text starts with prefix; nullopt while text is too short to tell
// and agrees with prefix so far.
std::optional<bool> StartsWith(std::string_view text, std::string_view prefix) {
  // Example: text "age" against "age-encryption.org/" agrees so far and gives nullopt, while "agx"
  // gives false.
  if (text.size() < prefix.size()) {
    return prefix.substr(0, text.size()) == text ? std::nullopt : std::optional<bool>(false);
  }
  return text.substr(0, prefix.size()) == prefix;
}

// The kind of file the first bytes show; nullopt while they are too few.
std::optional<AgeKind> Classify(std::string_view text) {
  // The binary prefix is matched at the very start, with no whitespace skipped; whitespace is
  // allowed only before the armor line.
  const std::optional<bool> binary = StartsWith(text, kVersionPrefix);
  if (!binary.has_value()) return std::nullopt;
  if (*binary) return AgeKind::kBinary;
  // start is the index of the first non-whitespace byte, or text.size() when every byte so far is
  // whitespace.
  const std::size_t start =
      std::find_if_not(text.begin(), text.end(), IsArmorWhitespace) - text.begin();
  // This test comes before the all-whitespace test, so 1025 spaces give kNotAge while 10 spaces
  // give nullopt and wait for more bytes.
  if (start > kMaxLeadingWhitespace) return AgeKind::kNotAge;
  if (start == text.size()) return std::nullopt;
  const std::optional<bool> armored = StartsWith(text.substr(start), kArmorBegin);
  if (!armored.has_value()) return std::nullopt;
  return *armored ? AgeKind::kArmored : AgeKind::kNotAge;
}

Error NotAge() {
  return OwnError(
      "This is not an age file: it starts with neither \"age-encryption.org/\" nor the armor line "
      "\"-----BEGIN AGE ENCRYPTED FILE-----\".");
}

// Why stanzas of kinds this build cannot unwrap may be the only ones for the
// user, or empty when there are none.
std::string UnusableStanzas(const std::vector<Stanza>& stanzas) {
  // Used only to word the hint below; it reads the stanza types and nothing else.
  const auto has = [&stanzas](std::string_view type) {
    return std::any_of(stanzas.begin(), stanzas.end(),
                       [type](const Stanza& stanza) { return stanza.type == type; });
  };
  if (has("mlkem768p256tag") || has("p256tag")) {
    return " It is encrypted to tagged recipients too, whose identities live in hardware keys "
           "reached through age plugins, which are not supported.";
  }
  return "";
}

// The cases are tested in order. A passphrase file with a passphrase among the identities means
// that passphrase was wrong. Without one, the user is told to use a passphrase. An identity list
// holding only passphrases, facing a recipient file, is told to use a key. Otherwise the message
// names the key kinds, when KindsOfKeys finds any, and adds the plugin hint.
Error NoIdentityMatched(bool passphrase_file, const std::vector<IdentityPtr>& identities,
                        const std::vector<Stanza>& stanzas) {
  const bool passphrase_given =
      std::any_of(identities.begin(), identities.end(),
                  [](const IdentityPtr& id) { return id->IsPassphrase(); });
  const bool only_passphrase =
      std::all_of(identities.begin(), identities.end(),
                  [](const IdentityPtr& id) { return id->IsPassphrase(); });
  if (passphrase_file && passphrase_given) {
    return OwnError("Incorrect passphrase: the file could not be decrypted with it. Try again.");
  }
  if (passphrase_file) {
    return OwnError(
        "The file is encrypted with a passphrase, not to a recipient: decrypt it with its "
        "passphrase.");
  }
  if (only_passphrase) {
    return OwnError(
        "The file is encrypted to recipients, not with a passphrase: decrypt it with the identity "
        "(secret key) of one of its recipients.");
  }
  const std::string kinds = KindsOfKeys(stanzas);
  return OwnError(
      "No identity matched any of the recipients: the file was encrypted to other keys" +
      (kinds.empty() ? std::string() : " (it is for " + kinds + ")") +
      ". Decrypt it with the identity file of one of its recipients." + UnusableStanzas(stanzas));
}

// Every reader refuses a header whose stanza words are not visible ASCII, or
// whose scrypt stanza has others beside it: such a file would be lost to all
// its recipients, so it is never written.
void CheckStanzasReadable(const std::vector<Stanza>& stanzas) {
  for (const Stanza& stanza : stanzas) {
    const bool words_valid = IsStanzaWord(stanza.type) &&
                             std::all_of(stanza.args.begin(), stanza.args.end(),
                                         [](const std::string& arg) { return IsStanzaWord(arg); });
    if (!words_valid) {
      throw OwnError(
          "A recipient made a stanza with an empty argument or one that is not visible ASCII, "
          "which no age implementation reads: nothing was written.");
    }
    // A lone scrypt stanza passes, and so does any number of stanzas without scrypt.
    if (stanza.type == "scrypt" && stanzas.size() > 1) {
      throw OwnError(
          "A passphrase (scrypt) stanza would stand beside other stanzas, which no age "
          "implementation reads: nothing was written. A file encrypted with a passphrase has "
          "no other recipient.");
    }
  }
}

}  // namespace

// Too few bytes count as kNotAge here, unlike in Decryptor, so the caller must pass kDetectSize
// bytes or the whole file.
AgeKind DetectAge(std::span<const std::uint8_t> start) {
  return Classify(AsText(start)).value_or(AgeKind::kNotAge);
}

Encryptor::Encryptor(std::vector<RecipientPtr> recipients, Armor armor) {
  if (recipients.empty()) throw OwnError("An age file needs at least one recipient.");
  CheckRecipientsAgree(recipients);
  FileKey file_key;
  // The file key exists only in this constructor; only the derived payload key outlives it.
  RandomBytes(file_key);
  std::vector<Stanza> stanzas;
  std::vector<std::vector<std::string>> label_sets;
  for (const RecipientPtr& recipient : recipients) {
    // A recipient may return several stanzas. They are appended in recipient order.
    for (Stanza& stanza : recipient->Wrap(file_key)) stanzas.push_back(std::move(stanza));
    // A plugin's labels are known once it has wrapped.
    label_sets.push_back(recipient->Labels());
  }
  // Labels are compared only after every recipient has wrapped, because a plugin's labels are
  // known only then.
  CheckLabelSetsAgree(label_sets);
  CheckStanzasReadable(stanzas);
  const std::string mac_input = HeaderMacInput(stanzas);
  // What this program would refuse to read is not written.
  if (mac_input.size() + kMacLineSize > kMaxHeaderSize) {
    throw OwnError("The age header for these " + std::to_string(recipients.size()) +
                   " recipients would be larger than " + std::to_string(kMaxHeaderSize >> 20) +
                   " MiB, more than age files are read with here: encrypt to fewer recipients.");
  }
  // The MAC is keyed by the file key over the encoded stanzas, so a reader can check it only after
  // unwrapping the key.
  header_ = EncodeHeader(mac_input, HeaderMac(file_key, mac_input));
  std::uint8_t nonce[kPayloadNonceSize];
  RandomBytes(nonce);
  // The nonce travels in header_, so EmitHeader writes header and nonce together.
  header_.append(AsText(nonce));
  payload_.emplace(PayloadKey(file_key, nonce));
  if (armor == Armor::kArmored) {
    armor_.emplace();
    // The lambda refers to this object and dereferences sink_ when it runs, so Update and Finish
    // set sink_ before the payload writes through it.
    binary_sink_ = [this](std::span<const std::uint8_t> bytes) { armor_->Update(bytes, *sink_); };
  }
}

void Encryptor::Emit(std::span<const std::uint8_t> bytes, const ByteSink& sink) {
  // Without armor, bytes go straight to the caller's sink.
  if (!armor_) return sink(bytes);
  sink_ = &sink;
  armor_->Update(bytes, sink);
}

void Encryptor::EmitHeader(const ByteSink& sink) {
  // The header goes out on the first Update or Finish, whichever comes first, so an empty input
  // still yields a complete file. Clearing header_ afterwards frees its memory.
  if (header_emitted_) return;
  header_emitted_ = true;
  Emit(AsBytes(header_), sink);
  header_.clear();
}

void Encryptor::Update(std::span<const std::uint8_t> input, const ByteSink& sink) {
  EmitHeader(sink);
  if (!armor_) return payload_->Update(input, sink);
  sink_ = &sink;
  // When armored, the sealer writes to binary_sink_, which base64-wraps into the caller's sink.
  payload_->Update(input, binary_sink_);
}

void Encryptor::Finish(const ByteSink& sink) {
  EmitHeader(sink);
  if (!armor_) return payload_->Finish(sink);
  sink_ = &sink;
  // The payload's last chunk has to pass through the armor before the armor writes its final line
  // and END line, hence this order.
  payload_->Finish(binary_sink_);
  armor_->Finish(sink);
}

Decryptor::Decryptor(std::vector<IdentityPtr> identities) : identities_(std::move(identities)) {
  if (identities_.empty()) throw OwnError("No identity or passphrase was given to decrypt with.");
  // Armored input reaches Binary only through this lambda, which reads sink_ at call time.
  binary_sink_ = [this](std::span<const std::uint8_t> bytes) { Binary(bytes, *sink_); };
}

void Decryptor::Update(std::span<const std::uint8_t> input, const ByteSink& sink) {
  switch (kind_) {
    case AgeKind::kNotAge:
      // Until the kind is known, Detect buffers or classifies the bytes.
      return Detect(input, sink);
    case AgeKind::kBinary:
      return Binary(input, sink);
    case AgeKind::kArmored:
      sink_ = &sink;
      return armor_->Update(input, binary_sink_);
  }
}

void Decryptor::Detect(std::span<const std::uint8_t> input, const ByteSink& sink) {
  // On a first undecided call the input is classified where it is, and it is copied into start_
  // only if that call cannot decide.
  std::span<const std::uint8_t> start = input;
  if (!start_.empty()) {
    start_.insert(start_.end(), input.begin(), input.end());
    start = start_;
  }
  const std::optional<AgeKind> kind = Classify(AsText(start));
  if (!kind) {
    // When start_ already held bytes, this input was appended above, so it is only stored here on
    // the first undecided call.
    if (start_.empty()) start_.assign(input.begin(), input.end());
    return;
  }
  if (*kind == AgeKind::kNotAge) throw NotAge();
  kind_ = *kind;
  if (kind_ == AgeKind::kArmored) armor_.emplace();
  // start_ is moved out and emptied before Update re-enters. With kind_ now set, the held bytes
  // are dispatched, not appended again. When the first call decided, held is empty and the input
  // is used as it is.
  const Bytes held = std::move(start_);
  start_.clear();
  Update(held.empty() ? input : std::span<const std::uint8_t>(held), sink);
}

// One input may span the header's end, the nonce and the payload. Example: a call with the
// header's last bytes and part of the nonce consumes the header, runs Unlock, copies that part and
// returns; the next call completes the nonce and starts the payload.
void Decryptor::Binary(std::span<const std::uint8_t> input, const ByteSink& sink) {
  if (!header_.Complete()) {
    input = input.subspan(header_.Consume(input));
    if (!header_.Complete()) return;
    Unlock();
  }
  if (nonce_size_ < kPayloadNonceSize) {
    const std::size_t take = std::min(input.size(), kPayloadNonceSize - nonce_size_);
    std::copy_n(input.begin(), take, nonce_ + nonce_size_);
    nonce_size_ += take;
    input = input.subspan(take);
    if (nonce_size_ < kPayloadNonceSize) return;
    payload_.emplace(PayloadKey(*file_key_, nonce_));
    // The file key is dropped as soon as the payload key is derived from it.
    file_key_.reset();
  }
  payload_->Update(input, sink);
}

void Decryptor::Unlock() {
  const Header& header = header_.Result();
  const bool passphrase_file =
      std::any_of(header.stanzas.begin(), header.stanzas.end(),
                  [](const Stanza& stanza) { return stanza.type == "scrypt"; });
  // The scrypt rule is checked before any identity is tried, so a malformed header never reaches a
  // passphrase.
  if (passphrase_file && header.stanzas.size() != 1) {
    throw OwnError(
        "The age header has a passphrase (scrypt) stanza beside other stanzas, which the format "
        "forbids: the file was tampered with or was not made by a conforming age "
        "implementation.");
  }
  // Identities are tried in the order given. The first one that returns a key wins, and the rest
  // are not tried.
  for (const IdentityPtr& identity : identities_) {
    file_key_ = identity->Unwrap(header.stanzas);
    if (file_key_) break;
  }
  if (!file_key_) throw NoIdentityMatched(passphrase_file, identities_, header.stanzas);
  const Mac mac = HeaderMac(*file_key_, header.mac_input);
  // The MAC is checked before any payload byte is opened, so no plaintext comes from an
  // unauthenticated header.
  if (!EqualInConstantTime(mac, header.mac)) {
    throw OwnError(
        "The age header's MAC does not match: the file was tampered with or damaged, and nothing "
        "of it was decrypted.");
  }
}

void Decryptor::Finish(const ByteSink& sink) {
  // Still undecided at the end means one of three things: empty input, only whitespace, or a
  // prefix that matched so far and then stopped.
  if (kind_ == AgeKind::kNotAge) {
    if (start_.empty()) throw OwnError("The input is empty: it is not an age file.");
    const std::string_view start = AsText(start_);
    if (std::all_of(start.begin(), start.end(), IsArmorWhitespace)) throw NotAge();
    throw OwnError("The age file ends inside its header: it is truncated. Get the complete file.");
  }
  if (kind_ == AgeKind::kArmored) {
    sink_ = &sink;
    // Finishing the armor may still push decoded bytes through Binary, so the header and nonce
    // checks must come after it.
    armor_->Finish(binary_sink_);
  }
  if (!header_.Complete()) {
    throw OwnError("The age file ends inside its header: it is truncated. Get the complete file.");
  }
  if (nonce_size_ < kPayloadNonceSize) {
    throw OwnError("The age file ends before its payload: it is truncated. Get the complete file.");
  }
  payload_->Finish(sink);
}

std::unique_ptr<Encryptor> EncryptTo(std::span<const X25519Recipient> recipients, Armor armor) {
  std::vector<RecipientPtr> list;
  for (const X25519Recipient& recipient : recipients) {
    // Each recipient is copied into its own shared object.
    list.push_back(std::make_shared<X25519Recipient>(recipient));
  }
  return std::make_unique<Encryptor>(std::move(list), armor);
}

std::unique_ptr<Encryptor> EncryptWithPassphrase(SecretBytes passphrase, Armor armor,
                                                 int work_factor) {
  std::vector<RecipientPtr> list = {
      std::make_shared<ScryptRecipient>(std::move(passphrase), work_factor)};
  return std::make_unique<Encryptor>(std::move(list), armor);
}

std::unique_ptr<Decryptor> DecryptWith(std::span<const X25519Identity> identities,
                                       PassphraseSource passphrase) {
  std::vector<IdentityPtr> list;
  for (const X25519Identity& identity : identities) {
    list.push_back(std::make_shared<X25519Identity>(identity));
  }
  // The passphrase identity goes last, so key identities are tried first. It is added only when a
  // source was given.
  if (passphrase) list.push_back(std::make_shared<ScryptIdentity>(std::move(passphrase)));
  return std::make_unique<Decryptor>(std::move(list));
}

std::unique_ptr<Decryptor> DecryptWithPassphrase(SecretBytes passphrase, int max_work_factor) {
  std::vector<IdentityPtr> list = {
      std::make_shared<ScryptIdentity>(std::move(passphrase), max_work_factor)};
  return std::make_unique<Decryptor>(std::move(list));
}

}  // namespace encdec::age
