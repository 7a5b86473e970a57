#pragma once

// Every kind of age key this library makes itself, in one include.

#include "formats/age/recipients/recipient.h"
#include "formats/age/recipients/scrypt.h"
#include "formats/age/recipients/x25519.h"
