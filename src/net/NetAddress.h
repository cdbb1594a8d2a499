#pragma once
// Addresses as NetTCP records them: the text SDL3_net prints for an address, parsed strictly into
// a family and 16 bytes in network order, and the classes that decide which local address a
// server or client reports as its own.

#include <Orvalith/Memory.h>

#include <cstddef>
#include <cstdint>

typedef struct NET_Address NET_Address;

namespace Orvalith::Internal {

// One parsed address: family 4, 6 or 0 (none); IPv4 uses the first 4 bytes of addr.
struct IPAddressFields {
    uint8_t family = 0;
    uint8_t addr[16] = {};
    char text[64] = {};
};

// Reads text as IPv4 (exactly four decimal numbers of at most 255 separated by dots, nothing
// else) or, when it holds a ':', as IPv6 (groups of 1 to 4 hex digits, at most one "::" standing
// for one or more zero groups, a dotted quad as the last group before the "::" or at the end,
// counting as two groups; 8 groups without "::", at most 7 written with it). The text is cut at
// its first '%' (the zone) and at 63 characters first. False, with out all zero, for a null or
// empty text or any other form.
bool parseIPAddressText(const char* text, IPAddressFields& out);

// The value of the 1 to 4 hex digits before the first ':' (or the end); 0 for any other form.
unsigned parseHexGroup(const char* text);

// The text when not empty; else the dotted form for family 4; else "N/A".
String formatIPAddressFields(uint8_t family, const uint8_t* addr, const char* text);

// Address classes: IPv4 is judged by its bytes, IPv6 by its text (loopback is exactly "::1",
// the others go by the first group of the text).
bool isLoopbackAddress(uint8_t family, const uint8_t* addr, const char* text);
bool isLinkLocalAddress(uint8_t family, const uint8_t* addr, const char* text);
bool isObviousVirtualAddress(uint8_t family, const uint8_t* addr, const char* text);
// 0 for no address, loopback or link-local; 1 for an obviously virtual one; else 2.
int scoreAddressFields(uint8_t family, const uint8_t* addr, const char* text);

// The address's text as SDL3_net prints it, parsed as above; false (out all zero) for a null
// address or a null or empty text.
bool extractAddressFields(NET_Address* address, IPAddressFields& out);

// The machine's preferred own address (the first real one, else the first obviously virtual one);
// family 0 when there is neither. Needs SDL3_net initialised.
IPAddressFields getBestLocalAddressFields();

// Index of the first candidate scoring 2, else of the first scoring 1, else -1.
int pickBestAddress(const IPAddressFields* candidates, size_t count);

}  // namespace Orvalith::Internal
