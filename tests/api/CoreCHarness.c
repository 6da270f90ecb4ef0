/* Drives libTavrin.Core.so through dlopen exactly as a C host would. */
#define _GNU_SOURCE
#include "TavrinCore.h"

#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

typedef int32_t (*version_fn)(void);
typedef int32_t (*initialize_fn)(void);
typedef void (*shutdown_fn)(void);
typedef const char16_t* (*last_error_fn)(void);
typedef int32_t (*log_message_fn)(const char16_t*);

static version_fn api_version;
static initialize_fn initialize;
static shutdown_fn shutdown_core;
static last_error_fn last_error;
static log_message_fn log_message;

static int failures;

#define CHECK(condition)                                                                   \
    do {                                                                                   \
        if (!(condition)) {                                                                \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);  \
            ++failures;                                                                    \
        }                                                                                  \
    } while (0)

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
    return text[i] == 0;
}

static char16_t* filled_text(size_t units, char16_t unit)
{
    char16_t* text = calloc(units + 1, sizeof(char16_t));
    for (size_t i = 0; i < units; ++i)
        text[i] = unit;
    return text;
}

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
    char* content = calloc((size_t)size + 1, 1);
    size_t got = fread(content, 1, (size_t)size, file);
    content[got] = '\0';
    fclose(file);
    return content;
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s <libTavrin.Core.so>\n", argv[0]);
        return 2;
    }
    char log_path[] = "/tmp/tavrin-c-harness-XXXXXX";
    int fd = mkstemp(log_path);
    close(fd);
    setenv("TAVRIN_LOG_FILE", log_path, 1); /* before the library is loaded, as the GUI does */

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

    CHECK(api_version() == 18);
    CHECK(last_error() != NULL && last_error()[0] == 0);

    /* Not initialised yet. */
    CHECK(log_message(u"early") == IM_RESULT_NOT_INITIALIZED);
    CHECK(equals_ascii(last_error(), "Core is not initialized"));

    CHECK(initialize() == IM_RESULT_OK);
    CHECK(last_error()[0] == 0);
    CHECK(log_message(NULL) == IM_RESULT_INVALID_ARGUMENT);
    CHECK(initialize() == IM_RESULT_OK);
    CHECK(last_error()[0] == 0 && "a second initialise clears the last error");
    CHECK(api_version() == 18);

    char16_t* longest = filled_text(4096, u'a');
    char16_t* too_long = filled_text(4097, u'b');
    CHECK(log_message(longest) == IM_RESULT_OK);
    CHECK(log_message(too_long) == IM_RESULT_INVALID_ARGUMENT);
    CHECK(equals_ascii(last_error(), "Log message must contain 1 to 4096 characters"));
    CHECK(log_message(u"") == IM_RESULT_INVALID_ARGUMENT);
    CHECK(log_message(u"tab\there\x01" u"end") == IM_RESULT_OK);
    CHECK(log_message(u"\x4E2D\x6587 text") == IM_RESULT_OK);

    /* A failure on another thread leaves this thread's text alone. */
    CHECK(log_message(u"") == IM_RESULT_INVALID_ARGUMENT);
    pthread_t other;
    pthread_create(&other, NULL, fail_on_other_thread, NULL);
    pthread_join(other, NULL);
    CHECK(equals_ascii(last_error(), "Log message must contain 1 to 4096 characters"));

    shutdown_core();
    CHECK(log_message(u"after shutdown") == IM_RESULT_NOT_INITIALIZED);
    CHECK(initialize() == IM_RESULT_OK);
    CHECK(log_message(u"second run") == IM_RESULT_OK);
    shutdown_core();
    shutdown_core(); /* harmless */

    char* log = read_file(log_path);
    CHECK(log != NULL);
    if (log != NULL) {
        CHECK(strstr(log, "[category=ui] [session=") != NULL);
        CHECK(strstr(log, "] ui_event tab here?end\n") != NULL);
        CHECK(strstr(log, "] ui_event \xE4\xB8\xAD\xE6\x96\x87 text\n") != NULL);
        CHECK(strstr(log, "im_initialize api=18 pid=") != NULL);
        CHECK(strstr(log, "native_core_identity revision=native-usb-diag-v1") != NULL);
        CHECK(strstr(log, "[level=WARN] [category=api]") != NULL);
        CHECK(strstr(log, "api_failure result=-1 message=Log message must contain 1 to 4096 characters") != NULL);
        CHECK(strstr(log, "ui_event second run") != NULL);
        CHECK(strstr(log, "ui_event after shutdown") == NULL);
        const char* header = strstr(log, "=== Tavrin capture session ===");
        CHECK(header != NULL && strstr(header + 1, "=== Tavrin capture session ===") != NULL);
        free(log);
    }
    free(longest);
    free(too_long);
    unlink(log_path);
    dlclose(library);
    if (failures == 0)
        printf("core C harness: all checks passed\n");
    return failures == 0 ? 0 : 1;
}
