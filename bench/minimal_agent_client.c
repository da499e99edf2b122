/* The leanest client of the agent exchange that "example state" makes: connect
 * to the agent's loopback port, register, ask for the state, read frames until
 * the state arrives, say goodbye and close. Prints the state number.
 *
 *     minimal_agent_client [--port N] [--bitmap N] [--name TEXT]
 *
 * A frame is a 38-byte header in host byte order (magic "QKRV", header length,
 * payload length, response handle, 8 reserved bytes, request id, user context,
 * 4 reserved bytes, type with bit 7 set in a reply, message id) and a payload of
 * attributes with big-endian 4-byte heads. TCP_QUICKACK is re-armed before every
 * read, so frames that the agent sends in a row are acknowledged at once.
 *
 * It answers no key exchange: run it against an agent that grants the UI-only
 * registration. Compiled by the bench scripts at bench time; not part of the build. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

enum
{
    HEADER_LEN = 38,
    ID_BITMAP = 0,
    ID_IPC_CLOSING = 13,
    ID_STATE = 15,
    ID_KEY_EXCHANGE = 29,
    TYPE_STATE = 4,
    TYPE_REGISTRATION = 5,
    ATTR_STATE = 1,
};

struct frame
{
    uint8_t header[HEADER_LEN];
    uint8_t payload[65536];
    size_t length;
};

static size_t put_attr(uint8_t* out, uint16_t type, const void* value, uint16_t length)
{
    const uint16_t head[2] = {htons(type), htons(length)};
    memcpy(out, head, sizeof(head));
    memcpy(out + 4, value, length);
    return 4u + length;
}

static int send_frame(int sock, uint8_t id, uint8_t type, uint64_t handle, uint32_t request, const uint8_t* payload,
                      uint16_t length)
{
    uint8_t buffer[HEADER_LEN + 512];
    const uint16_t header_len = HEADER_LEN;
    memset(buffer, 0, HEADER_LEN);
    memcpy(buffer, "QKRV", 4);
    memcpy(buffer + 4, &header_len, 2);
    memcpy(buffer + 6, &length, 2);
    memcpy(buffer + 8, &handle, 8);
    memcpy(buffer + 24, &request, 4);
    buffer[36] = type;
    buffer[37] = id;
    memcpy(buffer + HEADER_LEN, payload, length);
    const size_t total = HEADER_LEN + (size_t)length;
    for (size_t sent = 0; sent < total;)
    {
        const ssize_t n = send(sock, buffer + sent, total - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
        {
            continue;
        }
        if (n <= 0)
        {
            return -1;
        }
        sent += (size_t)n;
    }
    return 0;
}

static int read_exact(int sock, uint8_t* out, size_t count)
{
    for (size_t got = 0; got < count;)
    {
        const int on = 1;
        setsockopt(sock, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof(on));
        const ssize_t n = read(sock, out + got, count - got);
        if (n < 0 && errno == EINTR)
        {
            continue;
        }
        if (n <= 0)
        {
            return -1;
        }
        got += (size_t)n;
    }
    return 0;
}

static int read_frame(int sock, struct frame* frame)
{
    uint16_t header_len = 0;
    uint16_t length = 0;
    if (read_exact(sock, frame->header, HEADER_LEN) != 0)
    {
        return -1;
    }
    memcpy(&header_len, frame->header + 4, 2);
    memcpy(&length, frame->header + 6, 2);
    if (memcmp(frame->header, "QKRV", 4) != 0 || header_len != HEADER_LEN)
    {
        return -1;
    }
    frame->length = length;
    return read_exact(sock, frame->payload, length);
}

/* The value of the first 4-byte attribute of the type, or -1. */
static long long attr_u32(const struct frame* frame, uint16_t wanted)
{
    for (size_t at = 0; at + 4 <= frame->length;)
    {
        uint16_t head[2];
        memcpy(head, frame->payload + at, 4);
        const uint16_t type = ntohs(head[0]);
        const uint16_t second = ntohs(head[1]);
        at += 4;
        if (type & 0x8000)
        {
            continue;
        }
        if (at + second > frame->length)
        {
            return -1;
        }
        if (type == wanted && second >= 4)
        {
            uint32_t value;
            memcpy(&value, frame->payload + at, 4);
            return value;
        }
        at += second;
    }
    return -1;
}

int main(int argc, char** argv)
{
    int port = 29754;
    uint32_t bitmap = 5405;
    const char* name = "cli";
    for (int i = 1; i + 1 < argc; i += 2)
    {
        if (strcmp(argv[i], "--port") == 0)
        {
            port = atoi(argv[i + 1]);
        }
        else if (strcmp(argv[i], "--bitmap") == 0)
        {
            bitmap = (uint32_t)strtoul(argv[i + 1], NULL, 0);
        }
        else if (strcmp(argv[i], "--name") == 0)
        {
            name = argv[i + 1];
        }
    }

    const int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in agent = {.sin_family = AF_INET, .sin_port = htons((uint16_t)port)};
    agent.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (sock < 0 || connect(sock, (struct sockaddr*)&agent, sizeof(agent)) != 0)
    {
        perror("minimal_agent_client: connect");
        return 1;
    }

    uint8_t payload[512];
    size_t length = 0;
    const uint32_t pid = (uint32_t)getpid();
    const uint32_t mode = 0;
    length += put_attr(payload + length, 1, &bitmap, 4);
    length += put_attr(payload + length, 2, name, (uint16_t)(strlen(name) + 1));
    length += put_attr(payload + length, 4, &pid, 4);
    length += put_attr(payload + length, 5, &mode, 4);
    if (send_frame(sock, ID_BITMAP, TYPE_REGISTRATION, 0, 0, payload, (uint16_t)length) != 0)
    {
        perror("minimal_agent_client: registration");
        return 1;
    }

    static struct frame frame;
    int asked = 0;
    for (;;)
    {
        if (read_frame(sock, &frame) != 0)
        {
            fprintf(stderr, "minimal_agent_client: the agent closed or sent a malformed frame\n");
            return 1;
        }
        const uint8_t id = frame.header[37];
        if (id == ID_KEY_EXCHANGE)
        {
            fprintf(stderr, "minimal_agent_client: the agent asks for a key exchange; grant the UI-only bitmap\n");
            return 1;
        }
        if (id == ID_BITMAP && !asked)
        {
            if (send_frame(sock, ID_STATE, TYPE_STATE, UINT64_MAX, 1, NULL, 0) != 0)
            {
                perror("minimal_agent_client: state request");
                return 1;
            }
            asked = 1;
        }
        else if (id == ID_STATE)
        {
            printf("%lld\n", attr_u32(&frame, ATTR_STATE));
            break;
        }
    }
    if (send_frame(sock, ID_IPC_CLOSING, TYPE_REGISTRATION, 0, 0, NULL, 0) != 0)
    {
        perror("minimal_agent_client: closing");
        return 1;
    }
    close(sock);
    return 0;
}
