/* Runs commands side by side, taking turns, and prints for every run its wall-clock
 * time, its CPU time (user and system, its children's included) and its peak
 * resident memory:
 *
 *     run_timed [-r] RUNS -- COMMAND [ARGS...] [-- COMMAND [ARGS...] ...]
 *     -> "K elapsed_ns N cpu_ns C maxrss_kib M" per run, K the command's index from 0
 *
 * Each round runs every command once, in order, so that a change in the machine's
 * load hits all of them alike. The first run of a round is slower whatever the
 * command, so with -r the commands take the first place in turn: round R starts
 * with command R modulo their number, and the others follow in order (use it
 * where no command depends on the one before). Standard output of the commands
 * goes to /dev/null.
 * The runner is a small C program because a child's peak memory counts the
 * memory of the process it was forked from: a large parent (a Python harness)
 * would hide the figure being measured. Exits 1 when a run fails or exits
 * non-zero.
 *
 * Compiled by the bench scripts at bench time; not part of the build. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

enum
{
    MAX_COMMANDS = 8
};

static long long now_ns(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

static long long timeval_ns(struct timeval tv)
{
    return (long long)tv.tv_sec * 1000000000LL + (long long)tv.tv_usec * 1000LL;
}

static int run_once(char** command, int devnull, long long* elapsed, long long* cpu, long* maxrss)
{
    const long long start = now_ns();
    const pid_t child = fork();
    if (child < 0)
    {
        perror("run_timed: fork");
        return -1;
    }
    if (child == 0)
    {
        dup2(devnull, STDOUT_FILENO);
        execvp(command[0], command);
        fprintf(stderr, "run_timed: %s: %s\n", command[0], strerror(errno));
        _exit(127);
    }
    int status = 0;
    struct rusage usage;
    pid_t waited;
    do
    {
        waited = wait4(child, &status, 0, &usage);
    } while (waited < 0 && errno == EINTR);
    *elapsed = now_ns() - start;
    *cpu = timeval_ns(usage.ru_utime) + timeval_ns(usage.ru_stime);
    *maxrss = usage.ru_maxrss;
    if (waited < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    {
        fprintf(stderr, "run_timed: %s failed (status 0x%x)\n", command[0], status);
        return -1;
    }
    return 0;
}

int main(int argc, char** argv)
{
    const int rotate = argc > 1 && strcmp(argv[1], "-r") == 0;
    if (rotate)
    {
        --argc;
        ++argv;
    }
    if (argc < 4 || strcmp(argv[2], "--") != 0)
    {
        fprintf(stderr, "usage: run_timed [-r] RUNS -- COMMAND [ARGS...] [-- COMMAND [ARGS...] ...]\n");
        return 2;
    }
    const int runs = atoi(argv[1]);
    char** commands[MAX_COMMANDS];
    int count = 0;
    for (int i = 2; i < argc; ++i)
    {
        if (strcmp(argv[i], "--") == 0)
        {
            argv[i] = NULL;
            if (i + 1 < argc && count < MAX_COMMANDS)
            {
                commands[count++] = argv + i + 1;
            }
        }
    }
    const int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (runs < 1 || count == 0 || devnull < 0)
    {
        fprintf(stderr, "run_timed: bad run count, no command or no /dev/null\n");
        return 2;
    }
    for (int run = 0; run < runs; ++run)
    {
        for (int place = 0; place < count; ++place)
        {
            const int k = rotate ? (run + place) % count : place;
            long long elapsed = 0;
            long long cpu = 0;
            long maxrss = 0;
            if (run_once(commands[k], devnull, &elapsed, &cpu, &maxrss) != 0)
            {
                return 1;
            }
            printf("%d elapsed_ns %lld cpu_ns %lld maxrss_kib %ld\n", k, elapsed, cpu, maxrss);
            fflush(stdout);
        }
    }
    return 0;
}
