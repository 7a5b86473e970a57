#pragma once

#include <span>
#include <string>

#include "formats/age/format/header.h"

namespace encdec::age {

// What kinds of key a header's stanzas are for, in words, as a list ending
// "… or …": "an age key (X25519)", "an SSH key (ssh-ed25519 tag AbCdEf)",
// "a passphrase", "a post-quantum key (mlkem768x25519)", "a plugin's key
// (piv-p256, as age-plugin-yubikey writes)". Each kind once; grease stanzas
// left out. Empty for no stanza.
std::string KindsOfKeys(std::span<const Stanza> stanzas);

}  // namespace encdec::age
