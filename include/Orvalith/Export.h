#pragma once
// Marks the kit's public API; every other symbol of libOrvalith stays hidden.
#define ORV_API __attribute__((visibility("default")))
