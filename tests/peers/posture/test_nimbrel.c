/* A stand-in posture library for the tests. It records every argument it is
 * given, one "key=value" line each, in "/opt/nimbrel-args.txt" (the tests run it
 * inside a private namespace), and behaves by its ticket:
 *   "prelogin-slow"  prelogin returns -503
 *   "prelogin-fail"  prelogin returns 7
 *   "run-fail"       the scan reports an error text and returns 1
 *   anything else    the scan reports its progress and a user text, finishes and returns 0
 * nimbrel_free appends "free" to the record; built with NIMBREL_INCOMPLETE the
 * library lacks it. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

struct nimbrel_state
{
    int32_t state;
    int32_t kind;
    char message[256];
};

/* The two sections a code signer fills in. */
__attribute__((used, section("__timestamp"))) static const unsigned char timestamp[8] = {0};
__attribute__((used, section("__objname"))) static const char objname[256] = {0};

typedef void (*state_callback)(void* context, const struct nimbrel_state* state);

static const char* kRecord = "/opt/nimbrel-args.txt";
static char g_ticket[256];
static void* g_context;
static state_callback g_callback;

static void record(const char* line)
{
    FILE* file = fopen(kRecord, "a");
    if (file != NULL)
    {
        fprintf(file, "%s\n", line);
        fclose(file);
    }
}

static void report(int32_t state, int32_t kind, const char* text)
{
    struct nimbrel_state record_state;
    memset(&record_state, 0, sizeof(record_state));
    record_state.state = state;
    record_state.kind = kind;
    snprintf(record_state.message, sizeof(record_state.message), "%s", text);
    if (g_callback != NULL)
    {
        g_callback(g_context, &record_state);
    }
}

int nimbrel_init(void)
{
    g_ticket[0] = '\0';
    g_context = NULL;
    g_callback = NULL;
    record("init");
    return 0;
}

void nimbrel_setarg(int key, const void* value)
{
    char line[4096];
    if (key == 30)
    {
        g_callback = (state_callback)value;
        snprintf(line, sizeof(line), "%d=<callback>", key);
    }
    else if (key == 45)
    {
        g_context = (void*)value;
        snprintf(line, sizeof(line), "%d=<context>", key);
    }
    else
    {
        if (key == 37)
        {
            snprintf(g_ticket, sizeof(g_ticket), "%s", (const char*)value);
        }
        snprintf(line, sizeof(line), "%d=%s", key, (const char*)value);
    }
    record(line);
}

int nimbrel_prelogin(void)
{
    if (strcmp(g_ticket, "prelogin-slow") == 0)
    {
        return -503;
    }
    return strcmp(g_ticket, "prelogin-fail") == 0 ? 7 : 0;
}

int nimbrel_run(void)
{
    if (strcmp(g_ticket, "run-fail") == 0)
    {
        report(3, 1, "Firewall is not running");
        return 1;
    }
    report(3, 4, "scanning");
    report(3, 16, "Checking your system");
    report(10, 4, "done");
    return 0;
}

#ifndef NIMBREL_INCOMPLETE
void nimbrel_free(void)
{
    record("free");
}
#endif
