#pragma once
// The kit's identity, printed by the facade and the log banner and written into saved images.

namespace Orvalith {

constexpr unsigned short kVersionMajor = 0;
constexpr unsigned short kVersionMinor = 16;
constexpr unsigned short kVersionPatch = 0;
constexpr const char* kVersionNumber = "0.16.0";
constexpr const char* kVersionText = "Orvalith VEZ v0.16.0 (build 2296) Linux";
constexpr const char* kCopyrightText = "Copyright (C) 2026 The Orvalith developers";
constexpr const char* kWebAddress = "orvalith.dev";
constexpr const char* kAuthorText = "The Orvalith developers";
constexpr const char* kContactAddress = "contact@orvalith.dev";

}  // namespace Orvalith
