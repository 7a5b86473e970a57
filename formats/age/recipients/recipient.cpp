/*
 * Enforces which recipients may share a file, and gives stanza parsers a common error and a sized
 * base64 decode. Both CheckRecipientsAgree overloads run one template, which refuses a passphrase
 * beside anything else. It then hands the labels of recipients that know them before wrapping to
 * CheckLabelSetsAgree.
 */
#include "formats/age/recipients/recipient.h"

#include <algorithm>
#include <string>

#include "error/error.h"
#include "formats/age/format/base64.h"

namespace encdec::age {
namespace {

template <class Pointer>
void CheckAgree(std::span<const Pointer> recipients) {
  const auto passphrase = std::find_if(recipients.begin(), recipients.end(),
                                       [](const Pointer& r) { return r->IsPassphrase(); });
  // One passphrase alone passes; two passphrases also fail, since the size check counts every
  // recipient.
  if (passphrase != recipients.end() && recipients.size() > 1) {
    throw OwnError(
        "A passphrase cannot be combined with other recipients or passphrases: an age file "
        "encrypted with a passphrase has no other recipient.");
  }
  std::vector<std::vector<std::string>> label_sets;
  for (const Pointer& recipient : recipients) {
    // Recipients whose labels come only after wrapping are left out here; an empty list skips the
    // label check.
    if (recipient->LabelsKnownBeforeWrap()) label_sets.push_back(recipient->Labels());
  }
  if (!label_sets.empty()) CheckLabelSetsAgree(label_sets);
}

}  // namespace

Error StanzaError(std::string_view type, const std::string& what) {
  return OwnError("The age header has an invalid " + std::string(type) + " stanza (" + what +
                  "): the file is damaged or was not made by a conforming age implementation.");
}

std::optional<Bytes> DecodeExactly(std::string_view text, std::size_t size) {
  std::optional<Bytes> bytes = DecodeBase64(text);
  // Nullopt both when DecodeBase64 fails and when the decoded length differs from size.
  if (!bytes || bytes->size() != size) return std::nullopt;
  return bytes;
}

void CheckRecipientsAgree(std::span<const std::unique_ptr<Recipient>> recipients) {
  CheckAgree(recipients);
}

void CheckRecipientsAgree(std::span<const std::shared_ptr<const Recipient>> recipients) {
  CheckAgree(recipients);
}

void CheckLabelSetsAgree(std::span<const std::vector<std::string>> label_sets) {
  const auto sorted = [](std::vector<std::string> labels) {
    std::sort(labels.begin(), labels.end());
    return labels;
  };
  const auto post_quantum = [](const std::vector<std::string>& set) {
    return std::find(set.begin(), set.end(), kPostQuantumLabel) != set.end();
  };
  for (const std::vector<std::string>& labels : label_sets) {
    // Every set is compared, order ignored, with the first: {b, a} matches {a, b}, and the first
    // set always matches itself.
    if (sorted(labels) == sorted(label_sets.front())) continue;
    // A difference in the postquantum label gets its own message: {postquantum} against {} takes
    // this branch, whereas {x} against {} falls to the generic one below.
    if (post_quantum(labels) != post_quantum(label_sets.front())) {
      throw OwnError(
          "Incompatible recipients: post-quantum ones (age1pq1…, age1tagpq1…) cannot share a file "
          "with classic ones "
          "(age1…, age1tag1…, SSH keys): the classic ones would leave the file open to a quantum "
          "computer. Encrypt to post-quantum recipients only, or make one file for each kind.");
    }
    // Joins labels with commas, showing none for an empty set.
    const auto shown = [](const std::vector<std::string>& set) {
      std::string text;
      for (const std::string& label : set) text += (text.empty() ? "" : ", ") + label;
      return text.empty() ? std::string("none") : text;
    };
    throw OwnError("Incompatible recipients: they cannot share a file, as some have the labels (" +
                   shown(label_sets.front()) + ") and others (" + shown(labels) +
                   "), and age refuses to mix them. Encrypt to each kind separately.");
  }
}

}  // namespace encdec::age
