// Stand-ins for FFmpeg's libraries, to put into a "Wireless" folder: built once per flaw the
// loader must notice (another major version, a missing entry point, no H.264 decoder).
#include <cstdint>

extern "C" {

#ifdef FAKE_AVUTIL_MAJOR
unsigned avutil_version() { return unsigned(FAKE_AVUTIL_MAJOR) << 16; }
void* av_frame_alloc() { return nullptr; }
void av_frame_unref(void*) {}
void av_frame_free(void**) {}
int av_opt_set_int(void*, const char*, int64_t, int) { return 0; }
int av_get_pix_fmt(const char*) { return -1; }
#endif

#ifdef FAKE_AVCODEC_MAJOR
static int fakeDecoder;
unsigned avcodec_version() { return unsigned(FAKE_AVCODEC_MAJOR) << 16; }
const void* avcodec_find_decoder_by_name(const char*)
{
#ifdef FAKE_NO_H264
    return nullptr;
#else
    return &fakeDecoder;
#endif
}
void* avcodec_alloc_context3(const void*) { return nullptr; }
int avcodec_open2(void*, const void*, void**) { return -1; }
void avcodec_free_context(void**) {}
void* av_packet_alloc() { return nullptr; }
int av_new_packet(void*, int) { return -1; }
void av_packet_unref(void*) {}
void av_packet_free(void**) {}
int avcodec_send_packet(void*, const void*) { return -1; }
int avcodec_receive_frame(void*, void*) { return -1; }
#ifndef FAKE_MISSING_FLUSH
void avcodec_flush_buffers(void*) {}
#endif
#endif
}
