/* Drives libTavrin.Core.so through dlopen exactly as a C host would. */
#define _GNU_SOURCE
#include "TavrinCore.h"
#include "support/ProcessReaper.h"

#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

/* dlsym returns untyped addresses, so nothing checks these signatures against the library. A
   change to an export has to be repeated here by hand. */
typedef int32_t (*version_fn)(void);
typedef int32_t (*initialize_fn)(void);
typedef void (*shutdown_fn)(void);
typedef const char16_t* (*last_error_fn)(void);
typedef int32_t (*log_message_fn)(const char16_t*);

/* These pointers are null until main has resolved them, so no helper that calls the library may
   run before that. */
static version_fn api_version;
static initialize_fn initialize;
static shutdown_fn shutdown_core;
static last_error_fn last_error;
static log_message_fn log_message;

typedef int32_t (*session_create_fn)(const char16_t*, const MirrorAbi_CaptureOptions*, uint64_t*);
typedef int32_t (*session_stop_fn)(uint64_t);
typedef void (*session_destroy_fn)(uint64_t);
typedef int32_t (*session_status_fn)(uint64_t, MirrorAbi_CaptureStatus*);
/* One type serves the BGRA and the NV12 copy. The last two arguments are a requested width and
   height, and the BGRA calls pass 0, 0 to ask for no scaling. */
typedef int32_t (*copy_frame_fn)(uint64_t, MirrorAbi_VideoFrameInfo*, uint8_t*, uint32_t*, uint32_t, uint32_t);
typedef int32_t (*copy_audio_fn)(uint64_t, uint64_t, MirrorAbi_AudioPacketInfo*, uint8_t*, uint32_t*);
typedef int32_t (*refresh_fn)(MirrorAbi_DeviceInfo*, uint32_t*, uint32_t);
typedef int32_t (*environment_fn)(MirrorAbi_EnvironmentInfo*);

static session_create_fn session_create;
static session_stop_fn session_stop;
static session_destroy_fn session_destroy;
static session_status_fn session_status;
static copy_frame_fn copy_bgra;
static copy_frame_fn copy_nv12;
static copy_audio_fn copy_audio;
static refresh_fn refresh_devices;
static environment_fn get_environment;

static int failures;

/* A failed check is reported and counted, and the run goes on; main turns the count into exit
   status 1. The do-while form makes the macro a single statement, so it can follow a for or if
   without braces. */
#define CHECK(condition)                                                                   \
    do {                                                                                   \
        if (!(condition)) {                                                                \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);  \
            ++failures;                                                                    \
        }                                                                                  \
    } while (0)

/* Ends the run with status 2, like the other setup failures, because every later check would call
   through a null pointer. */
static void* require_symbol(void* library, const char* name)
{
    void* symbol = dlsym(library, name);
    if (symbol == NULL) {
        fprintf(stderr, "missing export %s\n", name);
        exit(2);
    }
    return symbol;
}

/* Compares a UTF-16 text with an ASCII one. */
static int equals_ascii(const char16_t* text, const char* ascii)
{
    size_t i = 0;
    for (; ascii[i] != '\0'; ++i)
        if (text[i] != (char16_t)(unsigned char)ascii[i])
            return 0;
    /* The text must also end here, so "Desk phones" does not equal "Desk phone". A text that is
       too short fails earlier, in the loop, where its zero meets a character. */
    return text[i] == 0;
}

static char16_t* filled_text(size_t units, char16_t unit)
{
    /* The extra zeroed unit is the terminator. The caller frees the text. */
    char16_t* text = calloc(units + 1, sizeof(char16_t));
    for (size_t i = 0; i < units; ++i)
        text[i] = unit;
    return text;
}

/* Runs while the main thread holds an error text. It expects its own text to start empty, then
   causes a different error, so that main can check afterwards that its own text has not changed. */
static void* fail_on_other_thread(void* unused)
{
    (void)unused;
    CHECK(last_error() != NULL);
    CHECK(last_error()[0] == 0);
    CHECK(log_message(NULL) == IM_RESULT_INVALID_ARGUMENT);
    CHECK(equals_ascii(last_error(), "Log message is required"));
    return NULL;
}

static char* read_file(const char* path)
{
    FILE* file = fopen(path, "rb");
    if (file == NULL)
        return NULL;
    fseek(file, 0, SEEK_END);
    long size = ftell(file);
    fseek(file, 0, SEEK_SET);
    /* One zeroed byte more than the file, because main searches the content with strstr. The
       caller frees it. */
    char* content = calloc((size_t)size + 1, 1);
    size_t got = fread(content, 1, (size_t)size, file);
    content[got] = '\0';
    fclose(file);
    return content;
}


/* ---- the simulated usbmuxd, started as a program ---- */

static const char* kFirstUdid = "00008110-000A1B2C3D4E";

/* -1 means there is nothing to stop; stop_simulated_usbmuxd sets it again, so a second call does
   nothing. */
static pid_t mux_pid = -1;
/* The write end of the simulator's input. It has to stay open for as long as the simulator is
   needed. */
static int mux_stdin = -1;

/* Starts the simulated usbmuxd with two phones and points the library at it. */
static int start_simulated_usbmuxd(const char* program, const char* folder)
{
    char fixture_path[512], socket_path[512], address[600];
    snprintf(fixture_path, sizeof fixture_path, "%s/phones.json", folder);
    snprintf(socket_path, sizeof socket_path, "%s/usbmuxd", folder);
    FILE* fixture = fopen(fixture_path, "w");
    if (fixture == NULL)
        return 0;
    fprintf(fixture, "{\"phones\": [{\"deviceId\": 7, \"udid\": \"%s\", \"name\": \"Desk phone\", "
                     "\"productType\": \"iPhone15,2\"}, {\"deviceId\": 8, \"udid\": \"00008120-FFEE\"}]}\n",
            kFirstUdid);
    fclose(fixture);
    snprintf(address, sizeof address, "UNIX:%s", socket_path);

    /* One pipe keeps the child alive through its input, and the other brings back the line that
       says it is listening. */
    int to_child[2], from_child[2];
    if (pipe(to_child) != 0 || pipe(from_child) != 0)
        return 0;
    mux_pid = fork();
    if (mux_pid == 0) {
        dup2(to_child[0], 0);
        dup2(from_child[1], 1);
        /* If the child kept this write end, its own input would never reach end of file and it
           would not end when the harness closes its side. */
        close(to_child[1]);
        close(from_child[0]);
        execl(program, program, "--listen", address, "--fixture", fixture_path, (char*)NULL);
        /* Reached only when execl fails. _exit skips the exit handlers and stdio buffers copied
           from the parent, and the closed pipe makes the parent's fgets return NULL. */
        _exit(127);
    }
    close(to_child[0]);
    /* With this copy left open, fgets below would wait forever for a child that died without
       writing a line. */
    close(from_child[1]);
    mux_stdin = to_child[1];
    char line[700] = {0};
    FILE* out = fdopen(from_child[0], "r");
    /* Blocks until the simulator reports, so no check can run before its socket accepts
       connections. The 10 is the length of "listening " with its space. */
    const int ready = out != NULL && fgets(line, sizeof line, out) != NULL && strncmp(line, "listening ", 10) == 0;
    if (out != NULL)
        fclose(out);
    /* The address goes through the environment, so main starts the simulator before it loads the
       library. */
    setenv("USBMUXD_SOCKET_ADDRESS", address, 1);
    return ready;
}

static void stop_simulated_usbmuxd(void)
{
    if (mux_pid <= 0)
        return;
    /* It ends when its input does. */
    tavrin_test_end_child(mux_pid, mux_stdin);
    mux_pid = -1;
}

/* The caller must provide room for the text and its zero. The longest text passed here,
   "left-running-at-shutdown", needs 25 units, and the callers' arrays have 64 or 128. */
static void utf16_from_ascii(char16_t* out, const char* ascii)
{
    size_t i = 0;
    for (; ascii[i] != '\0'; ++i)
        out[i] = (char16_t)ascii[i];
    out[i] = 0;
}

static void check_device_list(void)
{
    uint32_t count = 0;
    /* Without an array the call only counts, and it returns OK, unlike the frame copies, which
       answer a size query with BUFFER_TOO_SMALL. */
    CHECK(refresh_devices(NULL, &count, 0) == IM_RESULT_OK);
    CHECK(count == 2);
    MirrorAbi_DeviceInfo devices[2];
    memset(devices, 0, sizeof devices);
    /* count still holds 2 from the first call, which matches the length of the array passed with
       it. */
    CHECK(refresh_devices(devices, &count, 0) == IM_RESULT_OK);
    CHECK(count == 2);
    /* Written as plain numbers on purpose of the check: sizeof would follow any change of the
       struct, while 1184 fails when the layout grows or shrinks. */
    CHECK(devices[0].size == 1184 && devices[0].version == 18);
    CHECK(equals_ascii(devices[0].udid, kFirstUdid));
    CHECK(equals_ascii(devices[0].name, "Desk phone"));
    CHECK(equals_ascii(devices[0].productType, "iPhone15,2"));
    CHECK(devices[0].muxDeviceId == 7 && devices[0].state == 4);
    CHECK(equals_ascii(devices[1].udid, "00008120-FFEE"));
    CHECK(refresh_devices(devices, NULL, 0) == IM_RESULT_INVALID_ARGUMENT);

    MirrorAbi_EnvironmentInfo environment;
    memset(&environment, 0, sizeof environment);
    /* The caller states the size of its struct in the struct itself. 1135 is refused and sizeof is
       accepted, so the field must be set after every memset. */
    environment.size = 1135;
    CHECK(get_environment(&environment) == IM_RESULT_INVALID_ARGUMENT);
    environment.size = sizeof environment;
    CHECK(get_environment(&environment) == IM_RESULT_OK);
    CHECK(environment.version == 18 && environment.standardMux == 1 && environment.diagnostic[0] != 0);
    CHECK(environment.libusbEnumerationAvailable == 0 && environment.usbDkProbed == 0);
}

/* ---- sessions on the scripted phone (test builds of the library only) ---- */

static MirrorAbi_CaptureOptions default_options(void)
{
    MirrorAbi_CaptureOptions options;
    memset(&options, 0, sizeof options);
    options.size = sizeof options;
    options.version = 18;
    options.renderFpsLimit = 60;
    options.playAudio = 1;
    options.volume = 1.0f;
    return options;
}

/* Returns 0 when the session cannot be created; the failure has then been counted already. The
   caller destroys the session, or leaves that to the library's shutdown. */
static uint64_t create_session(const char* udid)
{
    char16_t text[128];
    utf16_from_ascii(text, udid);
    MirrorAbi_CaptureOptions options = default_options();
    uint64_t handle = 0;
    CHECK(session_create(text, &options, &handle) == IM_RESULT_OK);
    return handle;
}

static uint32_t session_state(uint64_t handle)
{
    MirrorAbi_CaptureStatus status;
    memset(&status, 0, sizeof status);
    status.size = sizeof status;
    /* 99 is the harness's own value for a status call that fails. The checks after a destroy and
       after a shutdown rely on it. */
    return session_status(handle, &status) == IM_RESULT_OK ? status.state : 99;
}

static void sleep_ms(long ms)
{
    /* Split because the nanosecond field must stay below one second: 1500 ms becomes 1 s and
       500000000 ns. */
    struct timespec pause = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&pause, NULL);
}

/* Polls with a size query that copies nothing: BUFFER_TOO_SMALL means that a frame is waiting. Any
   other result is tried again, for 500 rounds of 10 ms, so it gives up after about five seconds. */
static int wait_for_frame(uint64_t handle)
{
    MirrorAbi_VideoFrameInfo info;
    for (int attempt = 0; attempt < 500; ++attempt) {
        memset(&info, 0, sizeof info);
        info.size = sizeof info;
        uint32_t size = 0;
        if (copy_bgra(handle, &info, NULL, &size, 0, 0) == IM_RESULT_BUFFER_TOO_SMALL)
            return 1;
        sleep_ms(10);
    }
    return 0;
}

/* Both call patterns: size query then copy, and a first call with a big enough buffer. */
static void check_copies(uint64_t handle)
{
    MirrorAbi_VideoFrameInfo info;
    memset(&info, 0, sizeof info);
    info.size = sizeof info;
    uint32_t size = 0;
    CHECK(copy_bgra(handle, &info, NULL, &size, 0, 0) == IM_RESULT_BUFFER_TOO_SMALL);
    CHECK(info.version == 18 && info.pixelFormat == IM_PIXEL_FORMAT_BGRA && info.stride == info.width * 4);
    CHECK(size == info.width * info.height * 4);
    uint8_t* pixels = malloc(size);
    CHECK(copy_bgra(handle, &info, pixels, &size, 0, 0) == IM_RESULT_OK);
    CHECK(pixels[3] == 255);
    /* capacity is both input and output. It goes in as the room in pixels, and after the scaled
       call it holds the smaller size, as the check below shows. */
    uint32_t capacity = size;
    CHECK(copy_bgra(handle, &info, pixels, &capacity, 0, 0) == IM_RESULT_OK);
    CHECK(copy_bgra(handle, &info, pixels, &capacity, 100, 100) == IM_RESULT_OK);
    CHECK(info.width <= 100 && info.height <= 100 && capacity == info.width * info.height * 4);
    free(pixels);

    memset(&info, 0, sizeof info);
    info.size = sizeof info;
    size = 0;
    CHECK(copy_nv12(handle, &info, NULL, &size, 160, 120) == IM_RESULT_BUFFER_TOO_SMALL);
    /* NV12 comes out at exactly the requested size: 19200 luma bytes plus 9600 for the half-height
       chroma plane, 28800 in all. */
    CHECK(size == 160 * 120 * 3 / 2 && info.pixelFormat == IM_PIXEL_FORMAT_NV12);
    uint8_t* nv12 = malloc(size);
    CHECK(copy_nv12(handle, &info, nv12, &size, 160, 120) == IM_RESULT_OK);
    CHECK(copy_nv12(handle, &info, nv12, &size, 641, 120) == IM_RESULT_INVALID_ARGUMENT);
    free(nv12);

    MirrorAbi_AudioPacketInfo audio;
    memset(&audio, 0, sizeof audio);
    audio.size = sizeof audio;
    uint8_t samples[8192];
    uint64_t after = 0;
    /* Two rounds show that passing the last sequence number moves on to a later packet instead of
       repeating the first. */
    for (int packet = 0; packet < 2; ++packet) {
        int32_t result = IM_RESULT_NOTHING_YET;
        for (int attempt = 0; attempt < 200 && result == IM_RESULT_NOTHING_YET; ++attempt) {
            /* Set again for each attempt, because the call can write a size back and the next one
               would then see too little room. The loop waits up to 200 times 5 ms for a packet. */
            size = sizeof samples;
            result = copy_audio(handle, after, &audio, samples, &size);
            if (result == IM_RESULT_NOTHING_YET)
                sleep_ms(5);
        }
        CHECK(result == IM_RESULT_OK);
        CHECK(audio.sequence > after && audio.sampleRate == 48000 && audio.channels == 2);
        after = audio.sequence;
    }
}

static void check_session_road(void)
{
    MirrorAbi_CaptureOptions options = default_options();
    char16_t udid[64];
    utf16_from_ascii(udid, kFirstUdid);
    uint64_t handle = 0;

    options.size = 47;
    CHECK(session_create(udid, &options, &handle) == IM_RESULT_INVALID_ARGUMENT);
    CHECK(equals_ascii(last_error(), "Invalid multi-device session options"));
    options.size = sizeof options;

    CHECK(session_create(udid, &options, &handle) == IM_RESULT_OK);
    CHECK(handle > 0);
    /* The session is switching the phone's USB configuration: the device list waits. */
    uint32_t count = 0;
    /* Has to come straight after the creation and before wait_for_frame; once the phone streams,
       the same call succeeds, as checked further down. */
    CHECK(refresh_devices(NULL, &count, 0) == IM_RESULT_USB_SWITCH_IN_PROGRESS);
    CHECK(session_state(handle) == IM_STATE_ACTIVATING);

    /* The same identifier with lower-case letters. It must count as the same phone, so the second
       session is refused while the first exists. */
    char16_t other_case[64];
    utf16_from_ascii(other_case, "00008110-000a1b2c3d4e");
    uint64_t second = 0;
    CHECK(session_create(other_case, &options, &second) == IM_RESULT_DEVICE_BUSY);
    CHECK(equals_ascii(last_error(), "A wired capture session for this device already exists or is still stopping"));

    MirrorAbi_CaptureStatus status;
    memset(&status, 0, sizeof status);
    /* The three structs below each carry a size the library must refuse, and the session is live,
       so the size is the reason for the refusal. */
    status.size = 463;
    CHECK(session_status(handle, &status) == IM_RESULT_INVALID_ARGUMENT);
    CHECK(equals_ascii(last_error(), "Invalid CaptureStatus"));
    MirrorAbi_VideoFrameInfo info;
    memset(&info, 0, sizeof info);
    info.size = 31;
    uint32_t size = 0;
    CHECK(copy_bgra(handle, &info, NULL, &size, 0, 0) == IM_RESULT_INVALID_ARGUMENT);
    MirrorAbi_AudioPacketInfo audio;
    memset(&audio, 0, sizeof audio);
    audio.size = 25;
    CHECK(copy_audio(handle, 0, &audio, NULL, &size) == IM_RESULT_INVALID_ARGUMENT);

    CHECK(wait_for_frame(handle));
    CHECK(session_state(handle) == IM_STATE_STREAMING);
    CHECK(refresh_devices(NULL, &count, 0) == IM_RESULT_OK && count == 2);
    check_copies(handle);

    CHECK(session_stop(handle) == IM_RESULT_OK);
    CHECK(session_state(handle) == IM_STATE_STOPPED);
    memset(&info, 0, sizeof info);
    info.size = sizeof info;
    /* A stopped session keeps its handle and answers status calls, but it no longer hands out its
       last frame. */
    CHECK(copy_bgra(handle, &info, NULL, &size, 0, 0) == IM_RESULT_NOTHING_YET);
    session_destroy(handle);
    CHECK(session_state(handle) == 99);
    /* Destroying the first session frees the phone, also under the other spelling. The new handle
       must be greater, so an old handle can never reach a newer session. */
    CHECK(session_create(other_case, &options, &second) == IM_RESULT_OK);
    CHECK(second > handle);
    session_destroy(second);
}

/* Eight threads copy frames and audio while one thread stops and destroys the sessions. */
enum { kSessions = 4, kCopiers = 8 };
/* Filled before the copier threads start and not changed afterwards, so they read it without a
   lock, even for sessions that are already destroyed. */
static uint64_t race_handles[kSessions];
static volatile int race_over;

static void* copy_until_over(void* seed_pointer)
{
    /* Each thread gets its own number, 1 to 8, as seed and so follows its own order of sessions
       and calls. */
    unsigned seed = (unsigned)(uintptr_t)seed_pointer;
    uint8_t* buffer = malloc(320 * 240 * 4);
    while (!__atomic_load_n(&race_over, __ATOMIC_ACQUIRE)) {
        seed = seed * 1103515245u + 12345u;
        /* Session and call are picked from different bits, 16 and up here and 8 and up below,
           because the lowest bits of this generator repeat quickly. */
        const uint64_t handle = race_handles[(seed >> 16) % kSessions];
        MirrorAbi_VideoFrameInfo info;
        memset(&info, 0, sizeof info);
        info.size = sizeof info;
        uint32_t size = 320 * 240 * 4;
        int32_t result = 0;
        switch ((seed >> 8) % 4) {
        case 0: result = copy_bgra(handle, &info, buffer, &size, 0, 0); break;
        case 1: result = copy_bgra(handle, &info, buffer, &size, 64, 64); break;
        case 2: result = copy_nv12(handle, &info, buffer, &size, 64, 48); break;
        default: {
            MirrorAbi_AudioPacketInfo audio;
            memset(&audio, 0, sizeof audio);
            audio.size = sizeof audio;
            result = copy_audio(handle, 0, &audio, buffer, &size);
        }
        }
        /* A session may be live, stopped or destroyed at the moment of the call, hence three
           accepted results. BUFFER_TOO_SMALL is not among them, so the synthetic phone's unscaled
           frames must fit 320 by 240. */
        CHECK(result == IM_RESULT_OK || result == IM_RESULT_INVALID_ARGUMENT || result == IM_RESULT_NOTHING_YET);
        (void)session_state(handle);
    }
    free(buffer);
    return NULL;
}

static void check_copies_racing_teardown(void)
{
    static const char* udids[kSessions] = {"race-phone-1", "race-phone-2", "race-phone-3", "race-phone-4"};
    for (int i = 0; i < kSessions; ++i)
        race_handles[i] = create_session(udids[i]);
    /* Every session must be delivering before the race starts; otherwise the copiers could spend
       it on sessions without frames. */
    for (int i = 0; i < kSessions; ++i)
        CHECK(wait_for_frame(race_handles[i]));
    pthread_t copiers[kCopiers];
    for (int i = 0; i < kCopiers; ++i)
        pthread_create(&copiers[i], NULL, copy_until_over, (void*)(uintptr_t)(i + 1));
    /* The sessions end one after another, with 40 ms before each stop and 20 ms between stop and
       destroy. The copiers thus meet live, stopped and destroyed sessions side by side. */
    for (int i = 0; i < kSessions; ++i) {
        sleep_ms(40);
        CHECK(session_stop(race_handles[i]) == IM_RESULT_OK);
        sleep_ms(20);
        session_destroy(race_handles[i]);
    }
    sleep_ms(20);
    /* The release pairs with the acquire load in copy_until_over. The joins below make sure that
       no copier is still inside the library when main shuts it down. */
    __atomic_store_n(&race_over, 1, __ATOMIC_RELEASE);
    for (int i = 0; i < kCopiers; ++i)
        pthread_join(copiers[i], NULL);
}

/* Returns 2 when the setup fails, 1 when any check failed and 0 otherwise. The order matters:
   simulator and log path first, then the library, then the checks before, during and after
   initialisation, and the log last. */
int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: %s <libTavrin.Core.so> <tavrin_sim_usbmuxd> [scripted]\n", argv[0]);
        return 2;
    }
    /* "scripted": the library is a test build whose wired sessions play a synthetic phone. */
    const int scripted = argc > 3 && strcmp(argv[3], "scripted") == 0;
    /* An array and not a pointer to a literal, because mkdtemp writes the final name into it. */
    char folder[] = "/tmp/tavrin-c-harness-mux-XXXXXX";
    if (mkdtemp(folder) == NULL || !start_simulated_usbmuxd(argv[2], folder)) {
        fprintf(stderr, "could not start the simulated usbmuxd\n");
        return 2;
    }
    char log_path[] = "/tmp/tavrin-c-harness-XXXXXX";
    int fd = mkstemp(log_path);
    close(fd);
    setenv("TAVRIN_LOG_FILE", log_path, 1); /* before the library is loaded, as the GUI does */

    /* RTLD_NOW makes unresolved symbols fail here instead of in the middle of a check, and
       RTLD_LOCAL keeps the exports reachable through dlsym only. */
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) {
        fprintf(stderr, "dlopen failed: %s\n", dlerror());
        return 2;
    }
    /* POSIX's way to turn dlsym's object pointer into a function pointer. */
    *(void**)&api_version = require_symbol(library, "im_api_version");
    *(void**)&initialize = require_symbol(library, "im_initialize");
    *(void**)&shutdown_core = require_symbol(library, "im_shutdown");
    *(void**)&last_error = require_symbol(library, "im_last_error");
    *(void**)&log_message = require_symbol(library, "im_log_message");
    *(void**)&session_create = require_symbol(library, "im_session_create");
    *(void**)&session_stop = require_symbol(library, "im_session_stop");
    *(void**)&session_destroy = require_symbol(library, "im_session_destroy");
    *(void**)&session_status = require_symbol(library, "im_session_get_status");
    *(void**)&copy_bgra = require_symbol(library, "im_session_copy_latest_video_frame");
    *(void**)&copy_nv12 = require_symbol(library, "im_session_copy_latest_video_frame_nv12");
    *(void**)&copy_audio = require_symbol(library, "im_session_copy_next_audio_packet");
    *(void**)&refresh_devices = require_symbol(library, "im_refresh_devices_ex");
    *(void**)&get_environment = require_symbol(library, "im_get_environment");

    CHECK(api_version() == 18);
    CHECK(last_error() != NULL && last_error()[0] == 0);

    /* Not initialised yet. */
    CHECK(log_message(u"early") == IM_RESULT_NOT_INITIALIZED);
    CHECK(equals_ascii(last_error(), "Core is not initialized"));

    CHECK(initialize() == IM_RESULT_OK);
    CHECK(last_error()[0] == 0);
    /* Leaves an error behind on purpose, so that the second initialise has something to clear. */
    CHECK(log_message(NULL) == IM_RESULT_INVALID_ARGUMENT);
    CHECK(initialize() == IM_RESULT_OK);
    CHECK(last_error()[0] == 0 && "a second initialise clears the last error");
    CHECK(api_version() == 18);

    /* One text at the limit and one a single unit over it, to pin the boundary from both sides. */
    char16_t* longest = filled_text(4096, u'a');
    char16_t* too_long = filled_text(4097, u'b');
    CHECK(log_message(longest) == IM_RESULT_OK);
    CHECK(log_message(too_long) == IM_RESULT_INVALID_ARGUMENT);
    CHECK(equals_ascii(last_error(), "Log message must contain 1 to 4096 characters"));
    CHECK(log_message(u"") == IM_RESULT_INVALID_ARGUMENT);
    /* The literal is split because a hex escape takes every hex digit that follows: \x01end would
       read the e as part of the number. */
    CHECK(log_message(u"tab\there\x01" u"end") == IM_RESULT_OK);
    CHECK(log_message(u"\x4E2D\x6587 text") == IM_RESULT_OK);

    /* A failure on another thread leaves this thread's text alone. */
    CHECK(log_message(u"") == IM_RESULT_INVALID_ARGUMENT);
    pthread_t other;
    pthread_create(&other, NULL, fail_on_other_thread, NULL);
    pthread_join(other, NULL);
    CHECK(equals_ascii(last_error(), "Log message must contain 1 to 4096 characters"));

    check_device_list();
    uint64_t before_shutdown = 0;
    if (scripted) {
        check_session_road();
        check_copies_racing_teardown();
        /* Left running on purpose, so that the shutdown itself has a live session to end. */
        before_shutdown = create_session("left-running-at-shutdown");
        CHECK(wait_for_frame(before_shutdown));
    }

    shutdown_core();
    CHECK(log_message(u"after shutdown") == IM_RESULT_NOT_INITIALIZED);
    if (scripted) {
        CHECK(session_state(before_shutdown) == 99);
        MirrorAbi_CaptureOptions options = default_options();
        uint64_t refused = 5;
        CHECK(session_create(u"late", &options, &refused) == IM_RESULT_NOT_INITIALIZED);
        CHECK(equals_ascii(last_error(), "Core is not initialized"));
    }
    CHECK(initialize() == IM_RESULT_OK);
    if (scripted) {
        /* The phone left running was stopped and freed by the shutdown; handles keep growing. */
        const uint64_t after = create_session("left-running-at-shutdown");
        CHECK(after > before_shutdown);
        session_destroy(after);
    }
    CHECK(log_message(u"second run") == IM_RESULT_OK);
    shutdown_core();
    shutdown_core(); /* harmless */

    char* log = read_file(log_path);
    CHECK(log != NULL);
    if (log != NULL) {
        CHECK(strstr(log, "[category=ui] [session=") != NULL);
        /* The tab was logged as a space and the control character as a question mark, so a message
           cannot break up its log line. */
        CHECK(strstr(log, "] ui_event tab here?end\n") != NULL);
        /* The UTF-8 bytes of the two characters 4E2D and 6587 that were passed as UTF-16. */
        CHECK(strstr(log, "] ui_event \xE4\xB8\xAD\xE6\x96\x87 text\n") != NULL);
        CHECK(strstr(log, "im_initialize api=18 pid=") != NULL);
        CHECK(strstr(log, "native_core_identity revision=native-usb-diag-v1") != NULL);
        CHECK(strstr(log, "[level=WARN] [category=api]") != NULL);
        CHECK(strstr(log, "api_failure result=-1 message=Log message must contain 1 to 4096 characters") != NULL);
        CHECK(strstr(log, "ui_event second run") != NULL);
        CHECK(strstr(log, "event=refresh count=2 elapsed_ms=") != NULL);
        /* The handle is 1 because the refused attempt with a size of 47 came first and used none
           up. Without "scripted" no session was created, so the check passes unseen. */
        CHECK(!scripted || strstr(log, "multi_session create handle=1 udid_fp=anon-") != NULL);
        CHECK(!scripted || strstr(log, "multi_session destroy handle=") != NULL);
        /* This message was refused between the two runs, so it must not have reached the file
           either. */
        CHECK(strstr(log, "ui_event after shutdown") == NULL);
        const char* header = strstr(log, "=== Tavrin capture session ===");
        /* Searching on from one byte past the first match finds a second header: the run after the
           shutdown writes its own and appends to the same file. */
        CHECK(header != NULL && strstr(header + 1, "=== Tavrin capture session ===") != NULL);
        free(log);
    }
    free(longest);
    free(too_long);
    unlink(log_path);
    dlclose(library);
    stop_simulated_usbmuxd();
    /* rmdir removes only an empty folder, so the fixture file has to go first. */
    char cleanup[600];
    snprintf(cleanup, sizeof cleanup, "%s/phones.json", folder);
    unlink(cleanup);
    rmdir(folder);
    if (failures == 0)
        printf("core C harness: all checks passed\n");
    return failures == 0 ? 0 : 1;
}
