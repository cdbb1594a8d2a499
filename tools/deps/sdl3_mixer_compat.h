/*
 * Lets SDL3_mixer 3.2.x build and run against SDL 3.2.
 *
 * Debian 12 has no SDL3, so tools/deps.sh builds SDL 3.2 from Debian trixie
 * (the newest release that still runs on bookworm's glibc) and SDL3_mixer from
 * unstable. That mixer release declares SDL 3.4 as its minimum, but only uses
 * a handful of 3.4 additions; this header supplies them on top of the 3.2 API.
 * tools/deps.sh inserts an include of this file into the mixer's private
 * header, so it is seen by the library's own sources only and never by
 * programs that use the library.
 *
 * When compiled against SDL 3.4 or newer every definition here steps aside.
 */
#ifndef ORVALITH_SDL3_MIXER_COMPAT_H
#define ORVALITH_SDL3_MIXER_COMPAT_H

#include <SDL3/SDL.h>

#ifndef SDL_ALIGNED
#  if defined(__GNUC__) || defined(__clang__)
#    define SDL_ALIGNED(x) __attribute__((aligned(x)))
#  elif defined(_MSC_VER)
#    define SDL_ALIGNED(x) __declspec(align(x))
#  else
#    define SDL_ALIGNED(x)
#  endif
#endif

#if !SDL_VERSION_ATLEAST(3, 4, 0)

/*
 * SDL 3.2 has no per-stream opt-out from the audio subsystem's cleanup: every
 * stream is destroyed by SDL_QuitSubSystem(SDL_INIT_AUDIO) / SDL_Quit(). The
 * mixer sets this property so that its streams outlive SDL_Quit(); 3.2 merely
 * stores it. Consequence for users: call MIX_Quit() (or destroy the mixer)
 * before SDL_Quit(), never after it.
 */
#ifndef SDL_PROP_AUDIOSTREAM_AUTO_CLEANUP_BOOLEAN
#define SDL_PROP_AUDIOSTREAM_AUTO_CLEANUP_BOOLEAN "SDL.audiostream.auto_cleanup"
#endif

typedef void (SDLCALL *SDL_AudioStreamDataCompleteCallback)(void *userdata, const void *buf, int buflen);

/*
 * 3.4 can queue the caller's buffer without copying and report back when it
 * is done with it. 3.2 always copies on put, so once the put returns the
 * buffer is no longer needed and the completion can be reported right away.
 * It is reported on failure too: either way the stream will not touch the
 * buffer again, and the caller may be relying on the callback to release it.
 */
static inline bool Orvalith_PutAudioStreamDataNoCopy(SDL_AudioStream *stream, const void *buf, int len,
                                                     SDL_AudioStreamDataCompleteCallback callback, void *userdata)
{
    const bool ok = SDL_PutAudioStreamData(stream, buf, len);
    if (callback) {
        callback(userdata, buf, len);
    }
    return ok;
}
#define SDL_PutAudioStreamDataNoCopy Orvalith_PutAudioStreamDataNoCopy

/*
 * Decoders such as libFLAC and libvorbis hand out one array per channel,
 * while a 3.2 stream only accepts interleaved frames, so the planes are woven
 * together into a scratch buffer first. A NULL plane stands for a silent
 * channel and num_channels == -1 means "as many as the stream's input has".
 * Channels past the planes given are silenced instead of rejected: the VOC
 * decoder pushes silence blocks as a single NULL plane whatever the stream's
 * channel count is.
 */
static inline bool Orvalith_PutAudioStreamPlanarData(SDL_AudioStream *stream, const void *const *channel_buffers,
                                                     int num_channels, int num_samples)
{
    SDL_AudioSpec src;
    if (!SDL_GetAudioStreamFormat(stream, &src, NULL)) {
        return false;
    }
    if (num_channels == -1) {
        num_channels = src.channels;
    }
    if (num_channels <= 0 || num_channels > src.channels) {
        return SDL_SetError("Planar data has %d channels, the stream expects %d", num_channels, src.channels);
    }
    if (!channel_buffers) {
        return SDL_InvalidParamError("channel_buffers");
    }
    if (num_samples < 0) {
        return SDL_InvalidParamError("num_samples");
    }
    if (num_samples == 0) {
        return true;
    }

    const size_t sample_size = (size_t)SDL_AUDIO_BYTESIZE(src.format);
    const size_t frame_size = sample_size * (size_t)src.channels;
    if ((size_t)num_samples > (size_t)SDL_MAX_SINT32 / frame_size) {
        return SDL_SetError("Planar data too large");
    }
    const size_t total = frame_size * (size_t)num_samples;

    Uint8 *interleaved = (Uint8 *)SDL_malloc(total);
    if (!interleaved) {
        return false;
    }

    const int silence = SDL_GetSilenceValueForFormat(src.format);
    for (int ch = 0; ch < src.channels; ch++) {
        const Uint8 *in = (ch < num_channels) ? (const Uint8 *)channel_buffers[ch] : NULL;
        Uint8 *out = interleaved + (size_t)ch * sample_size;
        if (!in) {
            for (int i = 0; i < num_samples; i++, out += frame_size) {
                SDL_memset(out, silence, sample_size);
            }
            continue;
        }
        switch (sample_size) {
        case 1:
            for (int i = 0; i < num_samples; i++, out += frame_size) {
                *out = in[i];
            }
            break;
        case 2:
            for (int i = 0; i < num_samples; i++, out += frame_size) {
                SDL_memcpy(out, in + (size_t)i * 2, 2);
            }
            break;
        case 4:
            for (int i = 0; i < num_samples; i++, out += frame_size) {
                SDL_memcpy(out, in + (size_t)i * 4, 4);
            }
            break;
        default:
            for (int i = 0; i < num_samples; i++, out += frame_size) {
                SDL_memcpy(out, in + (size_t)i * sample_size, sample_size);
            }
            break;
        }
    }

    const bool ok = SDL_PutAudioStreamData(stream, interleaved, (int)total);
    SDL_free(interleaved);
    return ok;
}
#define SDL_PutAudioStreamPlanarData Orvalith_PutAudioStreamPlanarData

#endif /* SDL < 3.4 */

#endif /* ORVALITH_SDL3_MIXER_COMPAT_H */
