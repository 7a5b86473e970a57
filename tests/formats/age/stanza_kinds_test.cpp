/*
 * Checks that KindsOfKeys names each kind of key in a list of stanzas once, joined by commas and a
 * final "or". SSH keys carry their first argument as a tag, grease types are left out, and no
 * stanzas give the empty string.
 */
#include "formats/age/format/stanza_kinds.h"

#include <gtest/gtest.h>

namespace encdec::age {
namespace {

// Builds a stanza of the given type and arguments, with an empty body.
Stanza Of(std::string type, std::vector<std::string> args = {}) {
  return Stanza{std::move(type), std::move(args), {}};
}

// What a file that no given key opens is for, said in words.
TEST(KindsOfKeys, NamesEachKindOnceInAList) {
  const std::pair<std::vector<Stanza>, std::string> kCases[] = {
      {{}, ""},
      {{Of("X25519", {"share"}), Of("X25519", {"other"})}, "an age key (X25519)"},
      {{Of("ssh-ed25519", {"AbCdEf", "share"}), Of("ssh-rsa", {"GhIjKl"})},
       "an SSH key (ssh-ed25519 tag AbCdEf) or an SSH key (ssh-rsa tag GhIjKl)"},
      {{Of("X25519"), Of("piv-p256", {"tag", "share"}), Of("abc-grease"), Of("my-plugin")},
       "an age key (X25519), a plugin's key (piv-p256, as age-plugin-yubikey writes) or a "
       "plugin's key (my-plugin)"},
      {{Of("mlkem768x25519"), Of("scrypt")}, "a post-quantum key (mlkem768x25519) or a passphrase"},
  };
  for (const auto& [stanzas, expected] : kCases) EXPECT_EQ(KindsOfKeys(stanzas), expected);
}

}  // namespace
}  // namespace encdec::age
