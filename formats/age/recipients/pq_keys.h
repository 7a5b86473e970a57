#pragma once

// The post-quantum and tagged recipient kinds, in one include.

#include "formats/age/recipients/hybrid.h"
#include "formats/age/recipients/tag.h"
