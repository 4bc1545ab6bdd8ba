#pragma once

// The entry dialogs' radio groups are the program's one radio helper.
#include "platform/radio_group.h"

namespace orders {
using platform::RadioGroup;
} // namespace orders
