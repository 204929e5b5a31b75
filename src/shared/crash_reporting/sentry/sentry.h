#ifndef ORVO_SENTRY_H
#define ORVO_SENTRY_H

/*
 * The crash-report SDK interface the crash-reporting module calls. This
 * build links a local stand-in (sentry.cpp): it keeps the options, writes
 * every captured event as one JSON line to "captured-events.jsonl" in the
 * database folder, sends nothing and writes no minidumps.
 *
 * Values are reference-counted handles. Functions documented as taking a
 * value take over the caller's reference. All functions may be called from
 * any thread; the stand-in serialises them with one mutex.
 */

#include <stdint.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum sentry_level_e {
    SENTRY_LEVEL_DEBUG = -1,
    SENTRY_LEVEL_INFO = 0,
    SENTRY_LEVEL_WARNING = 1,
    SENTRY_LEVEL_ERROR = 2,
    SENTRY_LEVEL_FATAL = 3
} sentry_level_t;

typedef struct sentry_options_s sentry_options_t;

typedef struct sentry_value_s {
    void *_node; /* null for the null value */
} sentry_value_t;

typedef struct sentry_uuid_s {
    char bytes[16];
} sentry_uuid_t;

/* Receives the SDK's own diagnostics when debug output is on. */
typedef void (*sentry_logger_function_t)(sentry_level_t level, const char *message, void *userdata);

sentry_options_t *sentry_options_new(void);
void sentry_options_free(sentry_options_t *options);
void sentry_options_set_dsn(sentry_options_t *options, const char *dsn);
void sentry_options_set_handler_path(sentry_options_t *options, const char *path);
void sentry_options_set_database_path(sentry_options_t *options, const char *path);
void sentry_options_add_attachment(sentry_options_t *options, const char *path);
void sentry_options_set_release(sentry_options_t *options, const char *release);
void sentry_options_set_environment(sentry_options_t *options, const char *environment);
void sentry_options_set_debug(sentry_options_t *options, int debug);
void sentry_options_set_logger(sentry_options_t *options, sentry_logger_function_t function, void *userdata);

/* Takes the options. 0 on success. */
int sentry_init(sentry_options_t *options);
/* 0 on success (also when not initialised). */
int sentry_close(void);
/* 0 when everything captured so far is written. */
int sentry_flush(uint64_t timeout_ms);

void sentry_set_tag(const char *key, const char *value);
/* Takes the value (an object). */
void sentry_set_user(sentry_value_t user);
void sentry_remove_user(void);

sentry_value_t sentry_value_new_null(void);
sentry_value_t sentry_value_new_object(void);
sentry_value_t sentry_value_new_string(const char *value);
/* Takes `value`. 0 on success. */
int sentry_value_set_by_key(sentry_value_t object, const char *key, sentry_value_t value);
void sentry_value_incref(sentry_value_t value);
void sentry_value_decref(sentry_value_t value);
int sentry_value_is_null(sentry_value_t value);
sentry_value_t sentry_value_new_message_event(sentry_level_t level, const char *logger, const char *text);

/* Takes the event; the nil id when nothing was captured. */
sentry_uuid_t sentry_capture_event(sentry_value_t event);
/* 36 characters and a terminating NUL. */
void sentry_uuid_as_string(const sentry_uuid_t *uuid, char str[37]);

#ifdef __cplusplus
}
#endif

#endif /* ORVO_SENTRY_H */
