/*
 * Describes for a message which kinds of keys a file's stanzas name. Types ending in "-grease" are
 * skipped, each description is listed once in stanza order, and the list is joined with commas and
 * a final "or". Stanzas X25519, scrypt and X25519 give "an age key (X25519) or a passphrase", and
 * no stanzas give an empty string.
 */
#include "formats/age/format/stanza_kinds.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace encdec::age {
namespace {

bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Stanza types of well-known plugins, to name the plugin a file needs.
std::string_view PluginWriting(std::string_view type) {
  if (type == "piv-p256") return "age-plugin-yubikey";
  if (type == "tpm-ecc-p256") return "age-plugin-tpm";
  if (type == "se-p256tag" || type == "piv-p256tag") return "age-plugin-se";
  if (type == "fido2-hmac") return "age-plugin-fido2-hmac";
  // An empty result means the type names no known plugin, and KindOf then leaves the plugin out.
  return "";
}

std::string KindOf(const Stanza& stanza) {
  const std::string& type = stanza.type;
  if (type == "X25519") return "an age key (X25519)";
  if (type == "scrypt") return "a passphrase";
  if (type == "ssh-ed25519" || type == "ssh-rsa") {
    // For SSH stanzas the first argument, when there is one, is shown as the key's tag.
    return "an SSH key (" + type + (stanza.args.empty() ? "" : " tag " + stanza.args[0]) + ")";
  }
  if (type == "mlkem768x25519" || type == "mlkem768p256tag") {
    return "a post-quantum key (" + type + ")";
  }
  if (type == "p256tag") return "a tagged key (p256tag)";
  const std::string_view plugin = PluginWriting(type);
  return "a plugin's key (" + type +
         (plugin.empty() ? std::string() : ", as " + std::string(plugin) + " writes") + ")";
}

}  // namespace

std::string KindsOfKeys(std::span<const Stanza> stanzas) {
  std::vector<std::string> kinds;
  for (const Stanza& stanza : stanzas) {
    if (EndsWith(stanza.type, "-grease")) continue;
    std::string kind = KindOf(stanza);
    if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end())
      kinds.push_back(std::move(kind));
  }
  std::string text;
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    if (i > 0) text += i + 1 == kinds.size() ? " or " : ", ";
    text += kinds[i];
  }
  return text;
}

}  // namespace encdec::age
