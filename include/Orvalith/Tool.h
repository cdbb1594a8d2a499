#pragma once
// The kit's utility singleton: checksums and hashes, pseudo-random generators, rounding, base64
// and zlib decoding, the string, path and file helpers every other family relies on, and the
// message box drawn with the kit's own GUI.
//
// The facade creates the one Tool before every other singleton and deletes it after them all;
// applications reach it through Main::Instance()->ITool().
//
// Paths are UTF-8 byte strings; every operation that examines a path first turns '\' into '/', so
// both separators are accepted. Operations reporting through bool leave their outputs untouched
// when they fail before writing.
//
// Thread-safety: randSeedMWC, randMWC and randRealMWC take a lock of their own and may be called
// from any thread; WELL512 and PCG32 keep the tool's own state without a lock (callers sharing it
// across threads must serialise, or pass state of their own); messageBox is for the application
// thread only; every other operation keeps no state and may be called from any thread as long as
// the strings and buffers passed are not shared with a writer.

#include <Orvalith/Object.h>

#include <cstddef>
#include <cstdint>

namespace Orvalith {

// The buttons of a message box, combined with |. A button's widget ID is its bit, and so is the
// answer it gives; its label is also its widget name, and its key (o, c, y, n) presses it.
enum eMsgBoxButton : int { MBB_NONE = 0, MBB_OK = 1, MBB_CANCEL = 2, MBB_YES = 4, MBB_NO = 8 };
constexpr eMsgBoxButton operator|(eMsgBoxButton a, eMsgBoxButton b) {
    return static_cast<eMsgBoxButton>(static_cast<int>(a) | static_cast<int>(b));
}

// The icon of a message box: one of the GUI manager's built-in 40 x 40 icons. Another non-zero
// value makes an empty icon widget.
enum eToolMBT : int { MBT_NONE = 0, MBT_ERROR = 1, MBT_WARNING = 2, MBT_INFORMATION = 4, MBT_QUESTION = 8 };

class ORV_API Tool final : public Base {
public:
    // Seeds the three generators from the SDL tick count. Running out of memory here is fatal.
    Tool();
    ~Tool();
    Tool(const Tool&) = delete;
    Tool& operator=(const Tool&) = delete;

    // Writes the tool's (empty) state dump to the default log; the argument is not used. Returns 1,
    // or 0 when there is no default log.
    int info(int arg) override;

    // ---- Checksums and hashes -------------------------------------------------------------------

    // zlib-compatible CRC-32 of len bytes, continuing from crc (start with 0): a CRC computed over
    // several calls, each passing the previous result, equals the CRC of the whole. len 0 (or null
    // data) returns crc unchanged.
    unsigned int CRC32(const void* data, size_t len, unsigned int crc);
    // CRC-32 of a whole file; 0 when it cannot be opened or read (an empty file also gives 0).
    unsigned int CRC32(const String& path);

    // XXH32 of len bytes with the seed.
    unsigned int xxHash(const void* data, size_t len, unsigned int seed);
    // A new streaming XXH32 state reset with the seed, from the kit's allocator; null when it
    // cannot be allocated. Release it with xxHashEnd.
    void* xxHashInit(unsigned int seed);
    // Adds len bytes to the state: 0, or -1 for a null state, null data with len > 0 or a library
    // failure.
    int xxHashUpdate(void* state, const void* data, size_t len);
    // The XXH32 of everything added so far (0 for a null state); the state stays usable.
    unsigned int xxHashDigest(void* state);
    // Releases a state from xxHashInit; null is accepted. Always 0.
    int xxHashEnd(void* state);

    // XXH3 64-bit hash of len bytes with the seed.
    uint64_t xxHash3(const void* data, size_t len, uint64_t seed);
    // A new streaming XXH3-64 state reset with the seed (allocated by the hash library itself);
    // null when it cannot be created or reset. Release it with xxHash3End.
    void* xxHash3Init(uint64_t seed);
    // Adds len bytes to the state: 0, or -1 for a null state, null data with len > 0 or a library
    // failure.
    int xxHash3Update(void* state, const void* data, size_t len);
    // The XXH3-64 of everything added so far (0 for a null state); the state stays usable.
    uint64_t xxHash3Digest(void* state);
    // Releases a state from xxHash3Init; null is accepted. Always 0.
    int xxHash3End(void* state);

    // ---- Encodings ------------------------------------------------------------------------------

    // XORs every byte of the buffer in place with value; applying it twice restores the data.
    // Always 0.
    int XOR(void* data, size_t len, unsigned char value);
    // Inflates the zlib stream src (srcLen bytes) into dst, which must receive exactly dstLen
    // bytes. False for a negative length, a null buffer of non-zero length, a corrupt or truncated
    // stream, or a stream whose inflated length is not dstLen; dst may then hold partial output.
    bool decompressZlib(const void* src, int srcLen, void* dst, int dstLen);
    // Decodes base64 (standard alphabet) into out, which is emptied first. With strip non-zero,
    // every character that is not a base64 digit (padding, blanks, line breaks) is ignored;
    // otherwise decoding stops at the first '=' or other such character. A trailing group of 2 or 3
    // digits yields 1 or 2 bytes. False only when a digit is missing from the alphabet (never in the
    // C locale); out then keeps the bytes decoded before it.
    bool decodeBase64(const String& text, String& out, unsigned int strip);

    // ---- Random numbers -------------------------------------------------------------------------
    // Three generators: complementary multiply-with-carry (lag 4096), WELL512 and PCG32 (XSH-RR).
    // The real variants scale the 32-bit output by 1/4294967295 into the closed range 0..1.
    // WELL512 and PCG32 run on the tool's own state, or on state the caller owns: a null pointer
    // selects the tool's own field.

    void randSeedMWC(unsigned int seed);
    unsigned int randMWC();
    double randRealMWC();

    // Seeds a 16-word WELL512 state; seeding the tool's own state (null) also resets its own index
    // to 0, while a caller's index is left alone.
    void randSeedWELL(unsigned int seed, unsigned int* state = nullptr);
    unsigned int randWELL(unsigned int* index = nullptr, unsigned int* state = nullptr);
    double randRealWELL(unsigned int* index = nullptr, unsigned int* state = nullptr);

    // Seeds a PCG32 stream: initState is the starting state, initSeq selects the stream. Returns
    // the second output of the seeding (the first output after it comes from randPCG).
    unsigned int randSeedPCG(uint64_t initState, uint64_t initSeq, uint64_t* state = nullptr,
                             uint64_t* inc = nullptr);
    unsigned int randPCG(uint64_t* state = nullptr, uint64_t* inc = nullptr);
    // Always runs on the tool's own stream.
    double randRealPCG();

    // ---- Rounding -------------------------------------------------------------------------------

    // Rounds half away from zero (2.5 gives 3, -2.5 gives -3); 0 gives -0. Values of magnitude 2^23
    // (float) or 2^52 (double) and above, infinities and NaN are returned unchanged.
    float round(float x);
    double round(double x);

    // ---- Strings and numbers --------------------------------------------------------------------

    // Copies the C string src into a fixed field of size bytes: cut to size - 1 characters and a
    // zero when longer, otherwise copied with the rest of the field zero-filled. False, with dst
    // untouched, for a null or empty src, a null dst or size 0.
    bool szCopy(char* dst, const char* src, size_t size);
    // Replace every byte by its lower/upper case (C locale) in place. Always true.
    bool strToLowerCase(String& text);
    bool strToUpperCase(String& text);
    // True when a and b are equal ignoring case (same length, same bytes after lower-casing).
    bool strCompare(const String& a, const String& b);
    // An optional '-' then decimal digits up to the first other character, in wrapping 32-bit
    // arithmetic; 0 when there are none ("+5" and " 5" give 0).
    int strDecToInt(String text);
    // Skips a "0x" (lower-case x) or '#' prefix and reads the rest as hexadecimal digits of either
    // case, last character weighing 1. Characters are not validated: any other character c weighs
    // toupper(c) - 55 (so "0XFF" reads the 'X' as 33). 0 for an empty text or a bare prefix.
    int strHexToInt(String text);
    // out = the value as "%d" / "%x" would print it (-1 gives "ffffffff"). Always true.
    bool intToStrDec(int value, String& out);
    bool intToStrHex(int value, String& out);
    // Appends to out the pieces of text between occurrences of delimiter, left to right: "a,b,,c"
    // gives a, b, "", c; a text without it gives the text; an empty text one empty piece. out is
    // not cleared first. False, with out untouched, for an empty delimiter.
    bool strTovStr(String text, String delimiter, vString& out);
    // Writes each line followed by '\n' to the file, written anew as every file the kit writes
    // (the path's place taken in one step, a symbolic link followed). False for an empty path or
    // when the file cannot be written (a missing directory, a full disk); a file at the path then
    // stays as it was.
    bool vStrToFile(const vString& lines, const String& path);
    // Appends the lines of a text file to lines (not cleared first), '\n' dropped (a '\r' before it
    // stays), a last line without '\n' included. False for an empty path or when the file cannot
    // be opened or read.
    bool fileTovStr(vString& lines, const String& path);
    // out = the local date and time in the C library's asctime layout without its line break, such
    // as "Thu Dec 10 02:47:14 2037". Always true; safe from any thread.
    bool getDateStamp(String& out);

    // ---- Paths and files (an empty path gives false and leaves the output untouched) -------------

    // True when the path exists and is a directory / exists and is anything but a directory.
    bool dirExists(const String& path);
    bool fileExists(const String& path);
    // Creates the directory part of the path (everything up to its last '/') with its missing
    // parents, mode 0700: "logs/day1/run.txt" makes logs and logs/day1, "logs/day1" only logs.
    // True when that directory exists afterwards (also when there is no directory part).
    bool dirCreate(const String& path);
    // True when the text after the last '.' of the whole path equals extension exactly
    // (case-sensitive); false when either is empty or the path has no '.'.
    bool fileCheckExtension(const String& path, const String& extension);
    // out = the last path component without its extension ("archive.tar.gz" gives "archive.tar",
    // ".bashrc" and "dir/" give ""). True for non-empty input.
    bool fileGetName(const String& path, String& out);
    // out = the path up to, not including, its last '/' ("" when there is none). True for
    // non-empty input.
    bool fileGetDir(const String& path, String& out);
    // out = the text after the last '.' of the whole path ("" when there is none). True for
    // non-empty input.
    bool fileGetExtension(const String& path, String& out);
    // out = the directory of the running executable; false when it cannot be read.
    bool fileGetExePath(String& out);
    // out = the canonical absolute path of an existing path; false (out untouched) when it cannot
    // be resolved.
    bool fileGetAbsolutePath(const String& path, String& out);
    // Removes a file or an empty directory. A path holding '*' or '?' is a pattern: its last
    // component is matched in the directory before the last '/' (the current one when there is no
    // '/') and every match is removed. True when every removal succeeded, also when nothing
    // matched or the path does not exist; all removals are attempted.
    bool fileRemove(const String& path);
    // There is no file dialog on this platform: both return false and change nothing.
    bool fileOpenDialog(const String& title, const char* filter, String& out);
    bool fileSaveDialog(const String& title, const char* filter, String& out);

    // ---- Message box ----------------------------------------------------------------------------

    // Shows a box with a title bar (none when title is empty), an icon, the text line by line
    // (split at '\n'; a trailing '\n' adds no line) in the black GUI font and the buttons, placed
    // from the right in the order Ok, Cancel, Yes, No.
    // panel -1 (also 0 or below -1): the box makes a panel of its own, named "messageBox" and a
    // process-wide count that grows with every attempt, sized to the text (at least 330 x 160),
    // centred on its screen, and closed when the box ends. An ID above 0: the box adds its widgets
    // (IDs 1, 2, 4, 8 the buttons, 10 the title, 11 the icon, 12 up the lines; names or IDs taken
    // are left out) to that existing panel, whose size, look and type stay.
    // attachTo -1 leaves the panel on its screen; otherwise the panel is attached to that screen.
    // ttl > 0: the box is shown and 0 comes back at once; an own panel then fades away after ttl
    // ms (at least 1000) and is closed by the GUI manager. Otherwise the box is modal: it runs
    // Main::update until a click or shortcut activates a widget with ID 1, 2, 4 or 8 (of any
    // panel) or a quit event arrives (answer 2; the quit is pushed back on SDL's queue when the
    // box ends, unless a button answered after it), returns the answer at the next logic step and
    // leaves the panel hidden. 0 when no panel could be had (warning) or when a modal box's screen
    // does not exist or is not shown (warning; its own panel is closed, a caller's left as it is).
    // Application thread only.
    int messageBox(const String& title, const String& text, eMsgBoxButton buttons, eToolMBT icon, int ttl,
                   int panel, int attachTo);

    class PIMPL;

private:
    PIMPL* pImpl;
};

// True when c is neither a letter nor a digit (C locale) nor '+' nor '/'.
ORV_API bool isNotBase64Char(unsigned char c);

}  // namespace Orvalith

// Size in bytes of an open file, or -1 when its status cannot be read.
ORV_API int64_t _filelength(int fd);
